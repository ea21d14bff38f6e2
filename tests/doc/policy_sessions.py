#!/usr/bin/env python3
"""The orucheck sessions of a manual chapter, checked against orucheck itself,
and the chapter's files written out for other tests.

Usage:
  policy_sessions.py check ORUCHECK DOC.md   every session block runs
  policy_sessions.py files DOC.md DIR        writes the chapter's files to DIR

A session block is a fenced block whose info string is "orucheck". Its
lines that begin "$ orucheck " are commands; the lines after each are what
orucheck prints for it, and its exit status must be 0 when that is nothing
and 1 otherwise. Each block runs in a scratch directory that holds every
file the chapter defined before it: a fenced block whose info string ends
with "file=NAME" is the text of the file NAME.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

SESSION = re.compile(r"^```orucheck\n(.*?)^```\n", re.M | re.S)
FILE = re.compile(r"^```\S* file=(\S+)\n(.*?)^```\n", re.M | re.S)
COMMAND = "$ orucheck "


def files_before(doc, position):
    return [(m.group(1), m.group(2)) for m in FILE.finditer(doc, 0, position)]


def write_files(files, directory):
    for name, content in files:
        with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
            f.write(content)


def commands_of(block):
    """Each command's arguments with the lines expected after it."""
    commands = []
    for line in block.rstrip("\n").split("\n"):
        if line.startswith(COMMAND):
            commands.append((shlex.split(line[len(COMMAND):]), []))
        elif commands:
            commands[-1][1].append(line)
        else:
            raise ValueError(f"output before any command: {line!r}")
    return commands


def run_block(orucheck, block, files):
    """The failures of one block, as messages."""
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        write_files(files, scratch)
        for args, expected in commands_of(block):
            done = subprocess.run([orucheck] + args, cwd=scratch, capture_output=True,
                                  text=True, timeout=60)
            printed = done.stdout.rstrip("\n").split("\n") if done.stdout else []
            status = 1 if expected else 0
            if printed != expected or done.returncode != status or done.stderr:
                failures.append(f"$ orucheck {shlex.join(args)}\n--- expected (status {status})\n"
                                + "\n".join(expected) + f"\n--- actual (status {done.returncode})\n"
                                + done.stdout + done.stderr)
    return failures


def check(orucheck, path):
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    blocks = list(SESSION.finditer(doc))
    failures = []
    for match in blocks:
        for failure in run_block(orucheck, match.group(1), files_before(doc, match.start())):
            line = doc.count("\n", 0, match.start()) + 1
            failures.append(f"FAIL: {os.path.basename(path)}:{line}\n{failure}")
    for failure in failures:
        print(failure)
    print(f"{len(blocks)} session blocks, {len(failures)} failures")
    return not failures and blocks


def main():
    mode = sys.argv[1]
    if mode == "check":
        ok = check(os.path.abspath(sys.argv[2]), sys.argv[3])
    else:
        with open(sys.argv[2], encoding="utf-8") as f:
            doc = f.read()
        write_files(files_before(doc, len(doc)), sys.argv[3])
        ok = True
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

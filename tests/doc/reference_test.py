#!/usr/bin/env python3
"""The reference manual's examples and its list of builtins, checked against
orulisp itself.

Usage:
  reference_test.py examples ORULISP DOC.md...   every transcript block runs
  reference_test.py builtins ORULISP DOC.md...   every builtin is documented
  reference_test.py update ORULISP DOC.md...     rewrites the blocks' output

A transcript block is a fenced block whose info string is "orulisp"
("orulisp init" runs it after examples/init.lsp instead of no start-up
file). Its lines that begin "> " or "NNN> " are forms typed at the prompt,
one form a line; the other lines are what orulisp prints after each, its
diagnostics included. A prompt written without a count matches any count.
Each block runs in a scratch directory of its own, which holds every file
that the document defined before it: a fenced block whose info string ends
with "file=NAME" is the text of the file NAME.

A builtin is documented under a heading of three or four number signs whose
text begins with its name in backquotes.
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FENCE = re.compile(r"^```orulisp( init)?\n(.*?)^```\n", re.M | re.S)
FORM = re.compile(r"^(\d*)> (.*)$")
PROMPT = re.compile(r"\n(\d+)> ")
FILE = re.compile(r"^```\S* file=(\S+)\n(.*?)^```\n", re.M | re.S)
HEADING = re.compile(r"^#{3,4} `([^`]+)`", re.M)

# Prints "builtin NAME <subr:...>" for every symbol whose value is a builtin.
LIST_BUILTINS = """(setq l (oblist))
(do-while l (cond ((boundp (car l)) (write-char 10) (princ "builtin ") (princ (car l))
  (princ " ") (prin1 (symbol-value (car l))))) (setq l (cdr l)))
"""


def run(orulisp, text, init=None, files=()):
    startup = os.path.join(SOURCE, "examples", "init.lsp") if init else os.devnull
    env = dict(os.environ, LISPINIT=startup)
    with tempfile.TemporaryDirectory() as scratch:
        for name, content in files:
            with open(os.path.join(scratch, name), "w", encoding="utf-8") as f:
                f.write(content)
        done = subprocess.run([orulisp], input=text.encode(), env=env, cwd=scratch,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    return done.stdout.decode("latin-1")


def forms_of(block):
    """The block's forms, each with its prompt's count ('' when left out)."""
    forms = []
    for line in block.split("\n"):
        match = FORM.match(line)
        if match:
            forms.append((match.group(1), match.group(2)))
    return forms


def transcript(orulisp, block, init, files):
    """What the block should read, given what orulisp prints for its forms."""
    forms = forms_of(block)
    output = run(orulisp, "".join(form + "\n" for _, form in forms), init, files)
    pieces = PROMPT.split(output)
    counts, segments = pieces[1::2], pieces[2::2]
    # Only a session that ends with exit has no last prompt.
    ends_with_exit = forms and forms[-1][1].startswith("(exit") and len(segments) == len(forms)
    if ends_with_exit:
        segments.append("")
    if len(segments) != len(forms) + 1:
        return f"(orulisp printed {len(segments)} prompts for {len(forms)} forms)\n{output}"
    text = ""
    for (written, form), count, segment in zip(forms, counts, segments):
        text += f"{count if written else ''}> {form}\n{segment}\n"
    return text


def blocks(path):
    with open(path, encoding="utf-8") as f:
        doc = f.read()
    return doc, list(FENCE.finditer(doc))


def files_before(doc, position):
    return [(m.group(1), m.group(2)) for m in FILE.finditer(doc, 0, position)]


def check_examples(orulisp, paths):
    failures = 0
    total = 0
    for path in paths:
        doc, found = blocks(path)
        for match in found:
            total += 1
            expected = match.group(2).rstrip("\n")
            files = files_before(doc, match.start())
            actual = transcript(orulisp, match.group(2), match.group(1), files).rstrip("\n")
            if actual != expected:
                failures += 1
                line = doc.count("\n", 0, match.start()) + 1
                print(f"FAIL: {os.path.basename(path)}:{line}\n--- expected\n{expected}\n--- actual\n{actual}\n")
    print(f"{total - failures} of {total} examples pass")
    return failures == 0 and total > 0


def update(orulisp, paths):
    for path in paths:
        doc, found = blocks(path)
        for match in reversed(found):
            files = files_before(doc, match.start())
            actual = transcript(orulisp, match.group(2), match.group(1), files).rstrip("\n") + "\n"
            doc = doc[:match.start(2)] + actual + doc[match.end(2):]
        with open(path, "w", encoding="utf-8") as f:
            f.write(doc)
    return True


def check_builtins(orulisp, paths):
    registered = set(re.findall(r"^builtin (\S+) <f?subr:", run(orulisp, LIST_BUILTINS), re.M))
    documented = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            documented |= set(HEADING.findall(f.read()))
    undocumented = sorted(registered - documented)
    unknown = sorted(documented - registered)
    if undocumented:
        print("FAIL: registered but not documented:", " ".join(undocumented))
    if unknown:
        print("FAIL: documented but not registered:", " ".join(unknown))
    print(f"{len(registered)} builtins registered, {len(documented)} documented")
    return not undocumented and not unknown and len(registered) > 0


def main():
    mode, orulisp, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    action = {"examples": check_examples, "builtins": check_builtins, "update": update}[mode]
    sys.exit(0 if action(os.path.abspath(orulisp), paths) else 1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Each manual page renders with man -l, and groff has nothing to warn about.

Usage: man_pages_test.py PAGE...
"""
import os
import subprocess
import sys


def main():
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    failed = False
    for page in sys.argv[1:]:
        run = subprocess.run(["man", "--warnings", "-l", page], env=env,
                             capture_output=True, text=True)
        name = os.path.basename(page)
        if run.returncode != 0 or run.stderr or "NAME" not in run.stdout:
            print(f"FAIL: {name}: status {run.returncode}\n{run.stderr}")
            failed = True
    if failed:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()

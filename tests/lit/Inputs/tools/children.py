#!/usr/bin/env python3
"""Runs orulisp on a file of forms and reports the children it leaves.

  children.py ORULISP FORMS

orulisp runs in the working directory with FORMS on its standard input,
which is kept open after them. Once the file "ready" appears there (the
last form makes it), and once no child of orulisp is still running, this
prints "zombies N" with the number of ended children that nothing reaped.
Both waits are bounded (a minute each), so a fault shows as a wrong count,
never as a hang. Then standard input is closed and orulisp's standard
output and standard error follow, with its exit status."""
import os
import subprocess
import sys
import time

LIMIT = 60.0


def children_states(parent):
    """The state letter of every process whose parent is parent."""
    states = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:  # ended meanwhile
            continue
        if int(fields.get("PPid", "0")) == parent:
            states.append(fields["State"].split()[0])
    return states


def wait_until(condition):
    deadline = time.monotonic() + LIMIT
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.02)


orulisp, forms = sys.argv[1], sys.argv[2]
with open(forms, "rb") as f:
    text = f.read()
with open("out", "wb") as out, open("err", "wb") as err:
    process = subprocess.Popen([orulisp], stdin=subprocess.PIPE, stdout=out, stderr=err)
    process.stdin.write(text)
    process.stdin.flush()
    wait_until(lambda: os.path.exists("ready"))
    wait_until(lambda: all(state == "Z" for state in children_states(process.pid)))
    print("zombies", children_states(process.pid).count("Z"))
    process.stdin.close()
    status = process.wait(timeout=LIMIT)
sys.stdout.flush()
for name in ("out", "err"):
    with open(name, "rb") as f:
        sys.stdout.buffer.write(f.read())
print("\nstatus", status)

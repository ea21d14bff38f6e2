#!/usr/bin/env python3
"""Runs a command with a pseudo-terminal as its standard input; standard
output and standard error stay as they are.  Exits with the command's status.

  on_tty.py [--preload LIB] COMMAND [ARG...]

--preload sets LD_PRELOAD for the command only, not for this helper, so a
library of another word size does not have to load here."""
import os
import pty
import subprocess
import sys

args = sys.argv[1:]
env = dict(os.environ)
if args[:1] == ['--preload']:
    env['LD_PRELOAD'] = args[1]
    args = args[2:]
master, slave = pty.openpty()
status = subprocess.call(args, stdin=slave, env=env)
os.close(slave)
os.close(master)
sys.exit(status)

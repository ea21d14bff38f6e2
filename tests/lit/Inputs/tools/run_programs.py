#!/usr/bin/env python3
"""Runs generated programs (programs.py) through orulisp, one process each,
and checks that each ends normally, with status 0 and a prompt for every
form and for the end of input: an error in any form is reported and the
interpreter goes on to the next. Prints one line for each program that
fails, then a summary.

    python3 run_programs.py ORULISP FIRST_SEED COUNT
"""
import os
import re
import subprocess
import sys

from programs import program_forms

PROMPT = re.compile(r'(?:^|\n)\d+> ')


def failure(orulisp, seed):
    forms = program_forms(seed)
    # The sanitizers' leak check stays on: an error gives back what its
    # abandoned evaluation held, so every block is freed by exit.
    env = dict(os.environ, LISPINIT='/dev/null')
    try:
        done = subprocess.run([orulisp], input=''.join(f + '\n' for f in forms).encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    except subprocess.TimeoutExpired:
        return 'did not end'
    if done.returncode != 0:
        last = done.stderr.decode(errors='replace').strip().splitlines()[-1:]
        return f'status {done.returncode} {last}'
    prompts = len(PROMPT.findall(done.stdout.decode(errors='replace')))
    if prompts != len(forms) + 1:
        return f'{prompts} prompts for {len(forms)} forms'
    return None


def main():
    orulisp, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    failed = 0
    for seed in range(first, first + count):
        why = failure(orulisp, seed)
        if why:
            failed += 1
            print(f'program {seed}: {why}')
    print(f'{count} programs, {failed} failed')


if __name__ == '__main__':
    main()

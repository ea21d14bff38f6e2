#!/usr/bin/env python3
"""Runs the shared cases on the user-space build and compares the transcript
with the kernel harness's. Usage: compare.py NATIVE_PROGRAM KERNEL_TRANSCRIPT WORKDIR"""
import difflib
import os
import subprocess
import sys

native, kernel_transcript, workdir = sys.argv[1:4]
user_transcript = os.path.join(workdir, "user_cases.txt")
subprocess.run([native, user_transcript], check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
with open(kernel_transcript, encoding="latin-1") as f:
    kernel = f.read().splitlines()
with open(user_transcript, encoding="latin-1") as f:
    user = f.read().splitlines()
diff = list(difflib.unified_diff(user, kernel, "user space", "kernel", lineterm=""))
print("\n".join(diff) if diff else f"{len(user)} lines of cases match between user space and kernel")
sys.exit(1 if diff or not user else 0)

#!/usr/bin/env python3
"""Checks that kcells.o and kwords.o use the i386 integer instruction set only.

Usage: check_instructions.py OBJDUMP OBJECT...

A kernel of the series the objects are for may run on a 386 and does not save
the FPU state for its own code, so the objects must hold no x87, MMX or SSE
instruction and none that came after the 386. The one exception is the load
that puts cflor's float result where the calling convention wants it.
"""
import re
import subprocess
import sys

# (function, mnemonic): how many the function may hold.
EXCEPTIONS = {("cflor", "flds"): 1}

PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "data16", "addr16",
            "data32", "addr32", "cs", "ds", "es", "fs", "gs", "ss"}

# Instructions of the 486 and later (and the 0F 1F multi-byte nop), by name.
POST_I386 = {
    "bswap", "cmpxchg", "cmpxchg8b", "xadd", "invd", "wbinvd", "invlpg",
    "cpuid", "rdtsc", "rdtscp", "rdmsr", "wrmsr", "rdpmc", "rsm",
    "sysenter", "sysexit", "syscall", "sysret", "ud2", "ud1", "nopl", "nopw",
    "pause", "lfence", "sfence", "mfence", "clflush", "movnti", "popcnt",
    "lzcnt", "tzcnt", "movbe", "crc32", "endbr32", "endbr64", "rdrand", "rdseed",
    "xgetbv", "xsave", "xrstor", "emms", "femms", "ldmxcsr", "stmxcsr", "fxsave",
    "fxrstor", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2", "prefetchw",
}
POST_I386_FAMILIES = re.compile(r"^(cmov|fcomi|fucomi|fcmov|cmpxchg|prefetch|v)")
VECTOR_REGISTER = re.compile(r"%(x|y|z)?mm\d")
FUNCTION = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\s+(.*)$")


def base_name(mnemonic):
    """The mnemonic without an AT&T size suffix, for names that take one."""
    for name in ("cmpxchg", "xadd", "bswap", "popcnt", "lzcnt", "tzcnt", "movbe",
                 "crc32", "movnti", "xsave", "xrstor"):
        if mnemonic.startswith(name):
            return name
    return mnemonic


def why_forbidden(mnemonic, operands):
    if mnemonic.startswith("f") or mnemonic == "wait":
        return "x87"
    if VECTOR_REGISTER.search(operands):
        return "MMX or SSE register"
    if base_name(mnemonic) in POST_I386 or POST_I386_FAMILIES.match(mnemonic):
        return "after the 386"
    return None


def instructions(objdump, obj):
    """(function, mnemonic, operands) for every instruction of the object."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", obj], check=True,
                          capture_output=True, text=True).stdout
    function = "?"
    for line in text.splitlines():
        header = FUNCTION.match(line)
        if header:
            function = header.group(1)
            continue
        insn = INSTRUCTION.match(line)
        if not insn:
            continue
        words = insn.group(1).split()
        while words and words[0] in PREFIXES:
            words.pop(0)
        if words and words[0] != "(bad)":
            yield function, words[0], " ".join(words[1:])
        elif words:
            yield function, "(bad)", ""


def main(argv):
    objdump, objects = argv[1], argv[2:]
    failures, used = [], {}
    for obj in objects:
        for function, mnemonic, operands in instructions(objdump, obj):
            reason = why_forbidden(mnemonic, operands)
            if mnemonic == "(bad)":
                reason = "undecodable bytes"
            if reason is None:
                continue
            key = (function, mnemonic)
            used[key] = used.get(key, 0) + 1
            if used[key] > EXCEPTIONS.get(key, 0):
                failures.append(f"{obj}: {function}: {mnemonic} {operands} ({reason})")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("the kernel objects use the i386 integer instructions only, "
              "beside cflor's float result")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

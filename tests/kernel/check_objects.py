#!/usr/bin/env python3
"""Checks kcells.o and kwords.o as the kernel facility will link them.

Usage: check_objects.py SYMBOLS_FILE NM READELF LD KCELLS KWORDS WORKDIR

Each object must be an ELF32 i386 relocatable file whose global definitions
and undefined references are exactly the listed sets; the only other defined
symbol allowed is the gensym counter, as a local. Linked together with
ld -r they must need exactly the listed set. Kernel code must also carry no
unwind tables, static constructors, GOT or PLT relocations.
"""
import os
import re
import subprocess
import sys

CXX_RUNTIME_LOCAL = re.compile(r"_ZGV|_ZTV|_ZTI|_ZTS|_GLOBAL__sub_I|__cxa")
FORBIDDEN_SECTIONS = (".eh_frame", ".gcc_except_table", ".init_array", ".ctors",
                      ".fini_array", ".dtors", ".got", ".plt", ".tbss", ".tdata")
POSITION_DEPENDENT_RELOCATIONS = {"R_386_32", "R_386_PC32"}


def read_sets(path):
    sets, current = {}, None
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("["):
                current = line.strip("[]")
                sets[current] = set()
            else:
                sets[current].update(line.split())
    return sets


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def symbols(nm, obj):
    """(global defined, undefined, local defined) names of an object."""
    defined, undefined, local = set(), set(), set()
    for line in run(nm, "-P", obj).splitlines():
        fields = line.split()
        name, kind = fields[0], fields[1]
        if kind in "Uvw":
            undefined.add(name)
        elif kind in "ABCDGRSTVW" or kind == "u":
            defined.add(name)
        elif kind != "N":
            local.add(name)
    return defined, undefined, local


class Report:
    def __init__(self):
        self.failures = []

    def same(self, what, got, want):
        if got != want:
            extra, missing = sorted(got - want), sorted(want - got)
            self.failures.append(f"{what}: unexpected {extra}, missing {missing}")

    def check(self, what, ok, detail=""):
        if not ok:
            self.failures.append(f"{what} {detail}".strip())


def check_header(report, readelf, obj):
    header = run(readelf, "-h", obj)
    report.check(f"{obj}: ELF32", re.search(r"Class:\s+ELF32", header) is not None)
    report.check(f"{obj}: relocatable", re.search(r"Type:\s+REL ", header) is not None)
    report.check(f"{obj}: i386", re.search(r"Machine:\s+Intel 80386", header) is not None)


def check_kernel_clean(report, readelf, obj):
    sections = set(re.findall(r"\]\s+(\S+)", run(readelf, "-SW", obj)))
    for bad in FORBIDDEN_SECTIONS:
        report.check(f"{obj}: no {bad} section", not any(s == bad or s.startswith(bad + ".")
                                                         for s in sections))
    relocations = set(re.findall(r"\b(R_386_\w+)", run(readelf, "-rW", obj)))
    report.same(f"{obj}: relocation kinds beyond absolute and PC-relative",
                relocations - POSITION_DEPENDENT_RELOCATIONS, set())


def check_object(report, tools, sets, name, obj):
    nm, readelf = tools
    check_header(report, readelf, obj)
    check_kernel_clean(report, readelf, obj)
    defined, undefined, local = symbols(nm, obj)
    report.same(f"{name}: global definitions", defined, sets[f"{name} defines"])
    report.same(f"{name}: undefined symbols", undefined, sets[f"{name} needs"])
    # Static helpers and the gensym counter may be local; C++ runtime
    # artefacts (guard variables, vtables, type info, static initialisers) not.
    runtime = {s for s in local if CXX_RUNTIME_LOCAL.match(s)}
    report.same(f"{name}: C++ runtime locals", runtime, set())


def main(argv):
    symbols_file, nm, readelf, ld, kcells, kwords, workdir = argv[1:8]
    sets = read_sets(symbols_file)
    report = Report()
    check_object(report, (nm, readelf), sets, "kcells", kcells)
    check_object(report, (nm, readelf), sets, "kwords", kwords)
    os.makedirs(workdir, exist_ok=True)
    together = os.path.join(workdir, "kernel_together.o")
    subprocess.run([ld, "-r", "-m", "elf_i386", "-o", together, kcells, kwords], check=True)
    defined, undefined, _ = symbols(nm, together)
    report.same("kcells.o + kwords.o: undefined symbols", undefined, sets["together need"])
    report.same("kcells.o + kwords.o: global definitions", defined,
                sets["kcells defines"] | sets["kwords defines"])
    for failure in report.failures:
        print("FAIL:", failure)
    if not report.failures:
        print("kcells.o and kwords.o define and need exactly the facility's symbols")
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

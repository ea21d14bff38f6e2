#!/usr/bin/env python3
"""Prints the benchmark tables: median seconds per workload and implementation
over the runs of every round and OruLisp's time over each rival's, for each
set of workloads, then peak memory on the list and deriv workloads and
OruLisp's pool size after them. The -same columns are rivals running the
OruLisp program form for form."""
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile

ORDER = ["orulisp", "picolisp", "newlisp", "tinyscheme", "emacs", "pico-same", "newlisp-same", "c-O2", "c-fnmatch"]
COL = 13  # column width
WORKLOADS = ["fib", "tak", "list", "deriv", "plist", "strings", "streq3", "startup"]
SETS = ["workloads", "workloads2"]  # the second: the same kinds of work in another style


def medians(paths):
    """The median time of each command over the runs of all the files."""
    times = {}
    for path in paths:
        with open(path) as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return {command: statistics.median(t) for command, t in times.items()}


def timing_table(outdir, workload_set):
    head = f"{'workload':<9}" + "".join(f"{n:>{COL}}" for n in ORDER)
    print("median seconds\n" + head)
    ratios = []
    for w in WORKLOADS:
        paths = glob.glob(os.path.join(outdir, f"{workload_set}.{w}.*.json"))
        if not paths:
            continue
        m = medians(paths)
        print(f"{w:<9}" + "".join(f"{m[n]:>{COL}.4f}" if n in m else f"{'-':>{COL}}" for n in ORDER))
        oru = m.get("orulisp")
        ratios.append((w, {n: oru / m[n] for n in m if n != "orulisp" and m[n] > 0}))
    print("\norulisp / rival (below 1.0: orulisp is faster)\n" + head)
    for w, r in ratios:
        print(f"{w:<9}{'':>{COL}}" + "".join(f"{r[n]:>{COL}.2f}" if n in r else f"{'-':>{COL}}" for n in ORDER[1:]))


def measure_peak(argv, stdin_text=None):
    """Runs one command and returns (peak resident KiB, its standard output).
    GNU time starts it: a child forked from this Python process would count
    Python's own pages in its peak."""
    with tempfile.TemporaryDirectory() as tmp:
        peak_file = os.path.join(tmp, "peak")
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv,
                              input=(stdin_text or "").encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        with open(peak_file) as f:
            return int(f.read().split()[-1]), done.stdout.decode(errors="replace")


def memory_table(orulisp, workloads):
    print("\npeak resident KiB (orulisp pool cells after the run)")
    for w in ["list", "deriv"]:
        d = os.path.join(workloads, w)
        with open(os.path.join(d, "oru.lsp")) as f:
            program = f.read() + "\n(eroom)\n"
        os.environ["LISPINIT"] = "/dev/null"
        kib, out = measure_peak([orulisp], program)
        pool = out.split(">")[-2].split()[0] if ">" in out else "?"
        row = [f"orulisp {kib} (pool {pool})"]
        for name, argv in [("picolisp", ["picolisp", os.path.join(d, "pico.l")]),
                           ("newlisp", ["newlisp", "-n", os.path.join(d, "newlisp.lsp")]),
                           ("tinyscheme", ["tinyscheme", os.path.join(d, "scheme.scm")]),
                           ("emacs", ["emacs", "--batch", "-Q", "-l", os.path.join(d, "elisp.el")])]:
            kib, _ = measure_peak(argv)
            row.append(f"{name} {kib}")
        print(f"{w:<9}" + ", ".join(row))


if __name__ == "__main__":
    outdir, orulisp, workloads = sys.argv[1:4]
    print(f"cores: {os.cpu_count()}")
    for i, workload_set in enumerate(SETS):
        if i:
            print(f"\nset {workload_set}")
        timing_table(outdir, workload_set)
    memory_table(orulisp, workloads)

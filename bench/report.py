#!/usr/bin/env python3
"""Prints the benchmark table: median seconds per workload and implementation,
OruLisp's time over each rival's, then peak memory on the list and deriv
workloads and OruLisp's pool size after them."""
import json
import os
import subprocess
import sys

ORDER = ["orulisp", "picolisp", "newlisp", "tinyscheme", "emacs", "c-O2", "c-fnmatch"]
WORKLOADS = ["fib", "tak", "list", "deriv", "plist", "strings", "streq3", "startup"]


def medians(path):
    with open(path) as f:
        results = json.load(f)["results"]
    return {r["command"]: r["median"] for r in results}


def timing_table(outdir):
    print(f"cores: {os.cpu_count()}")
    head = f"{'workload':<9}" + "".join(f"{n:>12}" for n in ORDER)
    print("median seconds\n" + head)
    ratios = []
    for w in WORKLOADS:
        path = os.path.join(outdir, w + ".json")
        if not os.path.exists(path):
            continue
        m = medians(path)
        print(f"{w:<9}" + "".join(f"{m[n]:>12.4f}" if n in m else f"{'-':>12}" for n in ORDER))
        oru = m.get("orulisp")
        ratios.append((w, {n: oru / m[n] for n in m if n != "orulisp" and m[n] > 0}))
    print("\norulisp / rival (below 1.0: orulisp is faster)\n" + head)
    for w, r in ratios:
        print(f"{w:<9}{'':>12}" + "".join(f"{r[n]:>12.2f}" if n in r else f"{'-':>12}" for n in ORDER[1:]))


def measure_peak(argv, stdin_text=None):
    """Runs one command and returns (peak resident KiB, its standard output)."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        if stdin_text is not None:
            os.dup2(r, 0)
        os.close(r)
        os.close(w)
        devnull = os.open(os.devnull, os.O_WRONLY)
        out = os.open(os.path.join(os.environ.get("TMPDIR", "/tmp"), "oru-bench-out"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        os.dup2(out, 1)
        os.dup2(devnull, 2)
        os.execvp(argv[0], argv)
    os.close(r)
    if stdin_text is not None:
        os.write(w, stdin_text.encode())
    os.close(w)
    _, _, usage = os.wait4(pid, 0)
    with open(os.path.join(os.environ.get("TMPDIR", "/tmp"), "oru-bench-out")) as f:
        return usage.ru_maxrss, f.read()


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
    timing_table(outdir)
    memory_table(orulisp, workloads)

#!/usr/bin/env python3
"""Mutation run over the native suite: plants each mutant of scripts/mutants.py
in a scratch copy of the working tree, rebuilds and runs the suite, and says
which test killed it, or that it survived.

    python3 scripts/mutate.py [--only REGEX]... [--workers N] [--jobs J]
    python3 scripts/mutate.py --check     # every pattern still matches once
    python3 scripts/mutate.py --list

Each worker has its own copy of the tree and its own build directory under
--scratch, kept between runs so that rebuilds are incremental. A pattern that
does not match exactly once is stale: an error, so the table follows the code.
A mutant that does not build is an error too. The exit status is 0 when every
mutant run was killed, 2 when some survived, 1 on any error.
"""
import argparse
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutants import MUTANTS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIT = "/usr/lib/llvm-14/build/utils/lit/lit.py"
CONFIGURE = ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORU_TESTS=ON", "-DORU_UNIT_TESTS=ON"]


# ---------------------------------------------------------------- the tree

def tree_files():
    """The working tree as git sees it: tracked files as they are now, and
    untracked ones that are not ignored."""
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         cwd=ROOT, check=True, capture_output=True).stdout
    return sorted(f for f in set(out.decode().split("\0")) if f and os.path.isfile(os.path.join(ROOT, f)))


def sync_tree(files, dest):
    """Makes dest a copy of the working tree. Only files whose content differs
    are written (with a new time stamp), so the build stays incremental."""
    wanted = set(files)
    for name in files:
        src, dst = os.path.join(ROOT, name), os.path.join(dest, name)
        with open(src, "rb") as f:
            data = f.read()
        if os.path.isfile(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(dst, "wb") as f:
            f.write(data)
        shutil.copymode(src, dst)
    for dirpath, _, names in os.walk(dest):
        for n in names:
            rel = os.path.relpath(os.path.join(dirpath, n), dest)
            if rel not in wanted:
                os.remove(os.path.join(dirpath, n))


def stale_reason(mutant, root=ROOT):
    path = os.path.join(root, mutant.file)
    if not os.path.isfile(path):
        return "no file " + mutant.file
    with open(path) as f:
        n = f.read().count(mutant.pattern)
    return None if n == 1 else "pattern matches %d times in %s" % (n, mutant.file)


# ---------------------------------------------------------------- running

def run(cmd, cwd, timeout):
    """Runs cmd in its own process group; returns (status, output), status
    None on time-out (the whole group is killed)."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         start_new_session=True, env=dict(os.environ, LC_ALL="C"))
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
        return None, out.decode(errors="replace")


def unit_failure(out):
    m = re.search(r"^\[  FAILED  \] (\S+)", out, re.M)
    if m:
        return m.group(1)
    runs = re.findall(r"^\[ RUN      \] (\S+)", out, re.M)
    return (runs[-1] + " (crashed)") if runs else "(crashed)"


def lit_failure(out):
    m = re.search(r"^(FAIL|TIMEOUT|UNRESOLVED): OruLisp :: (\S+)", out, re.M)
    if not m:
        return "(no failing test named)"
    # FileCheck names the check prefix that failed: a transcript session
    # (NAME-OUT, NAME-ERR) or a RUN line's own prefix.
    session = re.search(r"error: ([A-Z][A-Z0-9_]*?)(?:-OUT|-ERR)?(?:-NEXT|-EMPTY|-NOT|-SAME)?: ", out)
    return m.group(2) + (" " + session.group(1) if session else "") + ("" if m.group(1) == "FAIL" else " " + m.group(1).lower())


def ctest_failure(out):
    m = re.search(r"^\s*\d+ - (\S+) \(", out, re.M)
    return m.group(1) if m else "(no failing test named)"


class Worker:
    def __init__(self, index, args):
        self.dir = os.path.join(args.scratch, "w%d" % index)
        self.src = os.path.join(self.dir, "src")
        self.build = os.path.join(self.dir, "build")
        self.args = args

    def prepare(self, files):
        os.makedirs(self.src, exist_ok=True)
        sync_tree(files, self.src)
        if not os.path.isfile(os.path.join(self.build, "CMakeCache.txt")):
            status, out = run(["cmake", "-S", self.src, "-B", self.build] + CONFIGURE, self.dir, None)
            if status != 0:
                raise RuntimeError("configure failed:\n" + out[-2000:])

    def suite(self):
        """The native suite, cheapest first, stopping at the first failure:
        None when it passes, else the failing test's name."""
        j, limit = str(self.args.jobs), self.args.timeout
        stages = [
            ("unit", [os.path.join(self.build, "unit_tests"), "--gtest_fail_fast"], unit_failure),
            ("ctest", ["ctest", "--test-dir", self.build, "-R", "^kernel", "--stop-on-failure", "-j", j], ctest_failure),
            ("lit", [self.cache_value("ORU_PYTHON") or sys.executable, LIT, "-sv", "-j", j, "--max-failures=1", "--param", "build_dir=" + self.build,
                     os.path.join(self.src, "tests", "lit")], lit_failure),
        ]
        for kind, cmd, name_failure in stages:
            status, out = run(cmd, self.dir, limit)
            if status is None:
                return "%s (timed out after %ds)" % (kind, limit)
            if status != 0:
                return "%s %s" % (kind, name_failure(out))
        return None

    def cache_value(self, name):
        """A CMake cache entry of the build: lit runs under the Python that the
        build chose, which has psutil for lit's own per-test time limit."""
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
        return None

    def build_tree(self):
        status, out = run(["cmake", "--build", self.build, "--", "-j", str(self.args.jobs)], self.dir, None)
        return status == 0, out

    def try_mutant(self, m):
        path = os.path.join(self.src, m.file)
        with open(path) as f:
            original = f.read()
        if original.count(m.pattern) != 1:
            return "stale", stale_reason(m, self.src)
        try:
            with open(path, "w") as f:
                f.write(original.replace(m.pattern, m.replacement))
            built, out = self.build_tree()
            if not built:
                errors = [l for l in out.splitlines() if "error" in l]
                return "error", "does not build: " + (errors[0] if errors else out[-300:])
            killer = self.suite()
            return ("killed", killer) if killer else ("survived", "")
        finally:
            with open(path, "w") as f:
                f.write(original)

    def baseline(self):
        built, out = self.build_tree()
        if not built:
            return "the tree does not build:\n" + out[-2000:]
        failure = self.suite()
        return "the unmutated tree fails: " + failure if failure else None


# ---------------------------------------------------------------- the run

def select(args):
    chosen = [m for m in MUTANTS if not args.only or any(re.search(p, m.name) for p in args.only)]
    if not chosen:
        sys.exit("no mutant matches " + " ".join(args.only))
    return chosen


def check_table(mutants):
    names = [m.name for m in MUTANTS]
    dupes = sorted({n for n in names if names.count(n) > 1})
    stale = [(m, stale_reason(m)) for m in mutants if stale_reason(m)]
    for n in dupes:
        print("duplicate name: " + n)
    for m, why in stale:
        print("stale %-28s %s" % (m.name, why))
    return not dupes and not stale


def report(results, elapsed):
    counts = {}
    for m, (status, detail, secs) in results:
        counts[status] = counts.get(status, 0) + 1
    print("\n%-28s %-10s %s" % ("mutant", "result", "by / why"))
    for m, (status, detail, secs) in results:
        print("%-28s %-10s %s" % (m.name, status, detail))
    killed, survived = counts.get("killed", 0), counts.get("survived", 0)
    print("\n" + ", ".join("%d %s" % (n, s) for s, n in sorted(counts.items())) + " in %.0f min" % (elapsed / 60))
    if killed + survived:
        print("kill rate: %d of %d = %.0f%%" % (killed, killed + survived, 100.0 * killed / (killed + survived)))
    for m, (status, detail, secs) in results:
        if status == "survived":
            print("survived: %s (%s: %s)" % (m.name, m.file, m.description))
    if counts.get("stale") or counts.get("error"):
        return 1
    return 2 if survived else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--only", action="append", metavar="REGEX", help="run the mutants whose name matches (repeatable)")
    ap.add_argument("--workers", type=int, default=2, help="parallel scratch builds (default 2)")
    ap.add_argument("--jobs", type=int, default=3, help="build and lit jobs per worker (default 3)")
    ap.add_argument("--timeout", type=int, default=900, help="seconds for each stage of the suite (default 900)")
    ap.add_argument("--scratch", default=os.path.join("/tmp", "orulisp-mutate-" + str(os.getuid())))
    ap.add_argument("--run-equivalent", action="store_true", help="run the mutants marked equivalent too")
    ap.add_argument("--no-baseline", action="store_true", help="skip the run of the unmutated tree")
    ap.add_argument("--check", action="store_true", help="only check that every pattern matches once")
    ap.add_argument("--list", action="store_true", help="print the table")
    args = ap.parse_args()

    mutants = select(args)
    if args.list:
        for m in mutants:
            print("%-28s %-18s %s%s" % (m.name, m.file, m.description, " [equivalent: %s]" % m.equivalent if m.equivalent else ""))
        return 0
    table_ok = check_table(mutants)
    if args.check:
        print("%d mutants, %s" % (len(mutants), "all match once" if table_ok else "table needs work"))
        return 0 if table_ok else 1

    start = time.time()
    files = tree_files()
    workers = [Worker(i, args) for i in range(max(1, min(args.workers, len(mutants))))]
    print("preparing %d scratch build(s) under %s" % (len(workers), args.scratch), flush=True)
    for w in workers:
        w.prepare(files)

    results = {}
    jobs = queue.Queue()
    if not args.no_baseline:
        jobs.put(None)
    for m in mutants:
        if m.equivalent and not args.run_equivalent:
            results[m.name] = ("equivalent", m.equivalent, 0)
        elif stale_reason(m):
            results[m.name] = ("stale", stale_reason(m), 0)
        else:
            jobs.put(m)
    total = jobs.qsize()
    done = [0]
    abort = []
    lock = threading.Lock()

    def work(w):
        while not abort:
            try:
                m = jobs.get_nowait()
            except queue.Empty:
                return
            t0 = time.time()
            if m is None:
                failure = w.baseline()
                with lock:
                    done[0] += 1
                    if failure:
                        abort.append(failure)
                    print("[%d/%d] baseline: %s (%.0fs)" % (done[0], total, failure or "passes", time.time() - t0),
                          flush=True)
                continue
            status, detail = w.try_mutant(m)
            secs = time.time() - t0
            if m.equivalent and status == "survived":
                status, detail = "equivalent", m.equivalent
            elif m.equivalent and status == "killed":
                status, detail = "error", "marked equivalent, but killed by " + detail
            with lock:
                results[m.name] = (status, detail, secs)
                done[0] += 1
                print("[%d/%d] %s: %s %s (%.0fs)" % (done[0], total, m.name, status, detail, secs), flush=True)

    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if abort:
        print(abort[0])
        return 1
    ordered = [(m, results[m.name]) for m in mutants if m.name in results]
    status = report(ordered, time.time() - start)
    return status if table_ok else 1


if __name__ == "__main__":
    sys.exit(main())

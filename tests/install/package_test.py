#!/usr/bin/env python3
"""cpack -G DEB builds a package that lintian passes without errors or
warnings. It holds every program with its manual page, compressed as Debian
wants, the documentation, a changelog of its own version, a copyright file,
the start-up file and the examples, and every path a manual page names.
Unpacked into a scratch root with dpkg -x, its orulisp runs the packaged demo
program with the packaged start-up file as the build's orulisp runs the
source tree's.

Usage: package_test.py BUILD_DIR SOURCE_DIR
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The programs the package must ship. A program the build adds goes here;
# whatever is in usr/bin is checked alike.
PROGRAMS = ["orulisp", "oruscript", "oru", "orud", "orucheck"]

DOCUMENTS = [
    "usr/share/doc/orulisp/reference.md",
    "usr/share/doc/orulisp/copyright",
    "usr/share/doc/orulisp/changelog.gz",
    "usr/share/doc/orulisp/examples/demo.lsp",
    "usr/share/doc/orulisp/examples/init.lsp",
    "usr/share/orulisp/init.lsp",
]


class Failures(list):
    def check(self, ok, message):
        if not ok:
            self.append(message)


def build_package(build, scratch):
    subprocess.run(["cpack", "-G", "DEB", "-B", scratch, "--config",
                    os.path.join(build, "CPackConfig.cmake")],
                   check=True, capture_output=True)
    packages = glob.glob(os.path.join(scratch, "*.deb"))
    if len(packages) != 1:
        sys.exit(f"FAIL: cpack made {packages}")
    return packages[0]


def check_lintian(package, failures):
    if not shutil.which("lintian"):
        failures.append("lintian is not installed (scripts/setup.sh installs it)")
        return
    run = subprocess.run(["lintian", "--fail-on", "error,warning", package],
                         capture_output=True, text=True)
    tags = [line for line in run.stdout.splitlines() if line[:2] in ("E:", "W:")]
    failures.check(run.returncode == 0 and not tags,
                   f"lintian (status {run.returncode}):\n{run.stdout}{run.stderr}")


def gzip_is_reproducible(path):
    """gzip -n: no file name (flag bit 3) and a zero time stamp."""
    with open(path, "rb") as f:
        header = f.read(8)
    return header[:2] == b"\x1f\x8b" and not header[3] & 0x08 and header[4:8] == bytes(4)


def check_manual_pages(root, failures):
    """Compressed with gzip -9n, one for each program, and every absolute
    path a page names is in the package."""
    pages = glob.glob(os.path.join(root, "usr/share/man/**/*"), recursive=True)
    pages = [p for p in pages if os.path.isfile(p)]
    for page in pages:
        name = os.path.relpath(page, root)
        if not page.endswith(".gz") or not gzip_is_reproducible(page):
            failures.append(f"{name} is not compressed with gzip -9n")
            continue
        text = gzip.decompress(open(page, "rb").read()).decode()
        for path in sorted(set(re.findall(r"/usr/share/[\w./-]*\w", text))):
            failures.check(os.path.exists(os.path.join(root, path.lstrip("/"))),
                           f"{name} names {path}, which the package lacks")
    for program in os.listdir(os.path.join(root, "usr/bin")):
        failures.check(os.path.isfile(os.path.join(root, f"usr/share/man/man1/{program}.1.gz")),
                       f"usr/bin/{program} has no manual page")


def check_changelog(package, root, failures):
    version = subprocess.run(["dpkg-deb", "-f", package, "Version"], check=True,
                             capture_output=True, text=True).stdout.strip()
    path = os.path.join(root, "usr/share/doc/orulisp/changelog.gz")
    failures.check(gzip_is_reproducible(path), "changelog.gz is not compressed with gzip -9n")
    latest = gzip.decompress(open(path, "rb").read()).decode().split("\n", 1)[0]
    failures.check(latest.startswith(f"orulisp ({version}) "),
                   f"the changelog's latest entry is {latest!r}, the package's version {version}")


def run_demo(orulisp, init, demo):
    env = dict(os.environ, LISPINIT=init)
    with open(demo, "rb") as program:
        run = subprocess.run([orulisp], stdin=program, env=env, capture_output=True)
    return run.returncode, run.stdout


def check_demo(root, build, source, failures):
    installed = run_demo(os.path.join(root, "usr/bin/orulisp"),
                         os.path.join(root, "usr/share/orulisp/init.lsp"),
                         os.path.join(root, "usr/share/doc/orulisp/examples/demo.lsp"))
    built = run_demo(os.path.join(build, "orulisp"),
                     os.path.join(source, "examples/init.lsp"),
                     os.path.join(source, "examples/demo.lsp"))
    failures.check(installed == built and installed[0] == 0 and b"3628800" in installed[1],
                   f"the installed orulisp printed {installed!r}, the build's {built!r}")


def main():
    build, source = sys.argv[1], sys.argv[2]
    failures = Failures()
    with tempfile.TemporaryDirectory() as scratch:
        package = build_package(build, scratch)
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg", "-x", package, root], check=True)
        expected = [f"usr/bin/{p}" for p in PROGRAMS] + DOCUMENTS
        missing = [f for f in expected if not os.path.isfile(os.path.join(root, f))]
        if missing:
            sys.exit(f"FAIL: the package lacks {missing}")
        check_lintian(package, failures)
        check_manual_pages(root, failures)
        check_changelog(package, root, failures)
        check_demo(root, build, source, failures)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()

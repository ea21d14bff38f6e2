#!/usr/bin/env python3
"""cpack -G DEB builds a package of the programs, their manual pages and the
reference manual; unpacked into a scratch root with dpkg -x, its orulisp runs
the demo program as the build's orulisp does.

Usage: package_test.py BUILD_DIR SOURCE_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile

EXPECTED = [
    "usr/bin/orulisp", "usr/bin/oru", "usr/bin/orud", "usr/bin/orucheck",
    "usr/share/man/man1/orulisp.1", "usr/share/man/man1/oru.1", "usr/share/man/man1/orud.1",
    "usr/share/man/man1/orucheck.1",
    "usr/share/doc/orulisp/reference.md",
]


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def run_demo(orulisp, source):
    examples = os.path.join(source, "examples")
    env = dict(os.environ, LISPINIT=os.path.join(examples, "init.lsp"))
    with open(os.path.join(examples, "demo.lsp"), "rb") as demo:
        run = subprocess.run([orulisp], stdin=demo, env=env, capture_output=True)
    return run.returncode, run.stdout


def main():
    build, source = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["cpack", "-G", "DEB", "-B", scratch, "--config",
                        os.path.join(build, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        packages = glob.glob(os.path.join(scratch, "*.deb"))
        if len(packages) != 1:
            fail(f"cpack made {packages}")
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg", "-x", packages[0], root], check=True)
        missing = [f for f in EXPECTED if not os.path.isfile(os.path.join(root, f))]
        if missing:
            fail(f"the package lacks {missing}")
        installed = run_demo(os.path.join(root, "usr/bin/orulisp"), source)
        built = run_demo(os.path.join(build, "orulisp"), source)
        if installed != built or installed[0] != 0 or b"3628800" not in installed[1]:
            fail(f"the installed orulisp printed {installed!r}, the build's {built!r}")
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Builds orulisp as the benchmarks measure it (Release: link-time
# optimisation), and oruscript beside it, and runs orulisp on the example
# start-up file and demo program.
# Its own build tree keeps it apart from the test build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORU_TESTS=OFF >/dev/null
cmake --build build-release --target orulisp oruscript
LISPINIT=examples/init.lsp ./build-release/orulisp < examples/demo.lsp

#!/usr/bin/env bash
# Builds orulisp and runs it on the example start-up file and demo program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_TESTS=OFF >/dev/null
cmake --build build
LISPINIT=examples/init.lsp ./build/orulisp < examples/demo.lsp

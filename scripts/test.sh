#!/usr/bin/env bash
# Installs what is missing, then builds and tests every configuration:
# native and i386 (unit tests, and transcripts of the programs built for each),
# AddressSanitizer + UndefinedBehaviorSanitizer (every test), and
# a bounded fuzzing run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

configure_build_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs"
}

configure_build_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORU_TESTS=ON -DORU_UNIT_TESTS=ON
configure_build_test build-i386 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DORU_TESTS=ON -DORU_UNIT_TESTS=ON
configure_build_test build-asan -DCMAKE_BUILD_TYPE=Debug -DORU_SANITIZE=ON -DORU_TESTS=ON -DORU_UNIT_TESTS=ON
if [[ -f tests/fuzz/run.sh ]]; then
  bash tests/fuzz/run.sh "${ORU_FUZZ_SECONDS:-120}"
fi

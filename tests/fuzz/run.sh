#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang into build-fuzz/ and runs each
# for a bounded time from its seed corpus; any crash, hang, leak or failed
# check fails the run.
#   bash tests/fuzz/run.sh [SECONDS]   (default 60 per target)
# New inputs found go to build-fuzz/corpus/<target>/; a failing input is left
# in build-fuzz/ as crash-*, timeout-*, leak-* or oom-*.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz
clang=${CLANGXX:-clang++-14}
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -Wpedantic
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -Iinterp -I.)
mkdir -p "$out"

interp_sources=()
for m in lisp commn gc symtab symindex lex parse eval print math unix ipc; do
  interp_sources+=("interp/$m.cpp")
done

build() {
  local target=$1
  shift
  echo "fuzz: building $target"
  "$clang" "${flags[@]}" "$@" -o "$out/$target" -lm
}

build reader_fuzz tests/fuzz/reader_fuzz.cpp "${interp_sources[@]}"
build orud_fuzz -D_FILE_OFFSET_BITS=64 tests/fuzz/orud_fuzz.cpp

# Runs one target over a working corpus seeded from the repository's; the
# target's own standard output and error (the interpreter's diagnostics, the
# tool's refusals) are closed so that the log shows only libFuzzer's reports.
run() {
  local target=$1 seeds=tests/fuzz/corpus/$2
  local corpus=$out/corpus/$target
  mkdir -p "$corpus"
  echo "fuzz: running $target for ${seconds}s"
  local status=0
  (cd "$out" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 "corpus/$target" "../$seeds") >"$out/$target.log" 2>&1 ||
    status=$?
  grep -E '^(#[0-9]+ +DONE|stat::(number_of_executed_units|peak_rss_mb)|==[0-9]+==|SUMMARY)' \
    "$out/$target.log" || true
  [[ $status -eq 0 ]] || { echo "fuzz: $target failed (status $status), see $out/$target.log"; return 1; }
}

passed=0 failed=0
for target in reader_fuzz:reader orud_fuzz:orud; do
  if run "${target%%:*}" "${target#*:}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]

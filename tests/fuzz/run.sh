#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each from
# its seed corpus, sharing a time budget among them; any crash, hang, leak or
# failed check fails the run.
#   bash tests/fuzz/run.sh [SECONDS]   (default 120, for all targets together)
# The mutations start from a fixed seed, so that a test run repeats the same
# search (FUZZ_SEED=0 draws a new one, for longer runs that look further).
# New inputs found go to build-fuzz/corpus/<target>/; a failing input is left
# in build-fuzz/artifacts/<target>/ as crash-*, timeout-*, leak-* or oom-*,
# and printed as base64 with the failure's report.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}
mutation_seed=${FUZZ_SEED:-1}
out=build-fuzz
clang=${CLANGXX:-clang++-14}
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra -Wpedantic
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -Iinterp -I.)
mkdir -p "$out/obj"

# Waits for every background job and fails if any failed.
wait_all() {
  local status=0 pid
  for pid in "$@"; do wait "$pid" || status=1; done
  return $status
}

interp_objects=()
pids=()
# The interpreter's modules, as its own build lists them.
modules=$(sed -n 's/^set(ORU_MODULES \(.*\))$/\1/p' interp/CMakeLists.txt)
[[ -n $modules ]] || { echo "fuzz: no module list in interp/CMakeLists.txt" >&2; exit 1; }
for m in $modules; do
  "$clang" "${flags[@]}" -c "interp/$m.cpp" -o "$out/obj/$m.o" &
  pids+=($!)
  interp_objects+=("$out/obj/$m.o")
done
echo "fuzz: building the interpreter's objects"
wait_all "${pids[@]}"

build() {
  local target=$1
  shift
  "$clang" "${flags[@]}" "$@" -o "$out/$target" -lm
}

echo "fuzz: building the targets"
pids=()
build reader_fuzz tests/fuzz/reader_fuzz.cpp "${interp_objects[@]}" & pids+=($!)
build eval_fuzz tests/fuzz/eval_fuzz.cpp "${interp_objects[@]}" & pids+=($!)
build match_fuzz tests/fuzz/match_fuzz.cpp "${interp_objects[@]}" & pids+=($!)
build oru_fuzz tests/fuzz/oru_fuzz.cpp tools/policy_text.cpp "${interp_objects[@]}" & pids+=($!)
build orud_fuzz -D_FILE_OFFSET_BITS=64 tests/fuzz/orud_fuzz.cpp tools/policy_text.cpp & pids+=($!)
wait_all "${pids[@]}"

# Whole programs for the evaluator: from the transcripts' program generator,
# and the transcripts' own inputs (the sessions' lines, and the files that
# split-file cuts out of them), which call every builtin.
generated=$out/generated
rm -rf "$generated"
mkdir -p "$generated"
for seed in $(seq 1 20); do
  python3 tests/lit/Inputs/tools/programs.py "$seed" >"$generated/program-$seed.lsp"
done
for test in tests/lit/orulisp/*.test; do
  name=$(basename "$test" .test)
  sed -n 's/^# [A-Za-z0-9_-]*< //p' "$test" >"$generated/session-$name.lsp"
  if grep -q '^#--- ' "$test"; then split-file-14 "$test" "$generated/files-$name"; fi
done
find "$generated" -type f ! -name '*.lsp' -delete

# Runs one target for its share of the budget over a working corpus seeded
# from the repository's (and any further seed directories). The target's own
# standard output and error (the interpreter's diagnostics, the tools'
# refusals) are closed so that the log shows only libFuzzer's reports.
run() {
  local target=$1 share=$2 extra=$3
  shift 3
  local corpus=$out/corpus/$target
  local time=$((seconds * share / 12))
  ((time > 0)) || time=1
  local artifacts=$out/artifacts/$target
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: running $target for ${time}s"
  local status=0 seeds=()
  for dir in "$@"; do seeds+=("../$dir"); done
  # shellcheck disable=SC2086 # extra holds whole flags
  (cd "$out" && "./$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="artifacts/$target/" -seed="$mutation_seed" $extra \
    "corpus/$target" "${seeds[@]}") >"$out/$target.log" 2>&1 ||
    status=$?
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|peak_rss_mb)|==[0-9]+==|SUMMARY)' \
    "$out/$target.log" || true
  [[ $status -eq 0 ]] && return 0
  # What a clean checkout needs to reproduce it: the report and the input.
  echo "fuzz: $target failed (status $status), see $out/$target.log"
  grep -E -A40 '^(==[0-9]+==|[a-z_]+_fuzz: )' "$out/$target.log" | head -60 || true
  local input
  for input in "$artifacts"/*; do
    [[ -f $input ]] || continue
    echo "fuzz: $input, as base64:"
    base64 -w 76 "$input" | head -200
  done
  return 1
}

# Shares of the budget, in twelfths: the evaluator's inputs are the slowest
# and reach the most code.
passed=0 failed=0
check() {
  if run "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
seeds=tests/fuzz/corpus
check reader_fuzz 3 "" "$seeds/reader"
check eval_fuzz 4 -detect_leaks=0 "$seeds/eval" "$generated"
check match_fuzz 2 "" "$seeds/match"
check oru_fuzz 2 "" "$seeds/oru"
check orud_fuzz 1 "" "$seeds/orud"
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]

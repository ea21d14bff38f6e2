#!/usr/bin/env bash
# The benchmark suite: OruLisp against rival interpreters, each workload timed
# with hyperfine (medians), then a table of medians and ratios, peak memory and
# the Google Benchmark micro-benchmarks of the hot paths. There are two sets of
# workloads: bench/workloads and bench/workloads2, the same kinds of work in
# a second OruLisp style; each gets its own table.
#   bash bench/run.sh [runs] [rounds]   (default 10 runs in 3 rounds)
# The runs are spread over rounds, each of which times every workload after
# the last: the machines are shared, and a slow spell then falls on all the
# implementations of a workload alike instead of on one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
rounds=${2:-3}
root=$PWD
out=$root/bench/results
mkdir -p "$out"

need=()
for p in picolisp:picolisp newlisp:newlisp tinyscheme:tinyscheme emacs:emacs-nox hyperfine:hyperfine; do
  command -v "${p%%:*}" >/dev/null || need+=("${p#*:}")
done
[[ -x /usr/bin/time ]] || need+=(time)  # GNU time measures peak memory
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

# Profile-guided: an instrumented orulisp runs every workload of the first set
# once, then the same tree is rebuilt with that profile. The second set, the
# same kinds of work in another style, stays out of the profile: it shows
# whether a speed-up holds for programs the build was not trained on.
w=$root/bench/workloads
configure() { cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORU_TESTS=OFF -DORU_BENCH=ON "$@" >/dev/null; }
configure -DORU_PGO=generate
rm -rf build-bench/pgo
cmake --build build-bench --target orulisp
for name in fib tak list deriv plist strings streq3 startup; do
  LISPINIT=/dev/null build-bench/orulisp < "$w/$name/oru.lsp" >/dev/null 2>&1
done
configure -DORU_PGO=use
cmake --build build-bench
gcc -O2 -o "$out/fib_tak" bench/floor/fib_tak.c
gcc -O2 -o "$out/streq_fnmatch" bench/floor/streq_fnmatch.c

# The setting is a shell assignment, not env: every command then starts one
# process, the interpreter itself.
oru="LISPINIT=/dev/null $root/build-bench/orulisp"
time_workload() {  # time_workload SET NAME ROUND
  local set=$1 name=$2 round=$3
  local w=$root/bench/$set
  local cmds=(-n orulisp "$oru < $w/$name/oru.lsp")
  if [[ $name == startup ]]; then
    # A few milliseconds each: no shell in between, whose own start-up
    # hyperfine would have to subtract with about as much noise again.
    cmds=(-N -n orulisp "$root/build-bench/orulisp $w/$name/oru.lsp"
          -n picolisp "picolisp $w/$name/pico.l"
          -n newlisp "newlisp -n $w/$name/newlisp.lsp"
          -n tinyscheme "tinyscheme $w/$name/scheme.scm"
          -n emacs "emacs --batch -Q -l $w/$name/elisp.el")
  elif [[ $name == streq3 ]]; then
    cmds+=(-n c-fnmatch "$out/streq_fnmatch")
  else
    cmds+=(-n picolisp "picolisp $w/$name/pico.l"
           -n newlisp "newlisp -n $w/$name/newlisp.lsp"
           -n tinyscheme "tinyscheme $w/$name/scheme.scm"
           -n emacs "emacs --batch -Q -l $w/$name/elisp.el")
  fi
  # Where OruLisp lacks a rival's native form (list, for, join's separator),
  # the rival also runs the OruLisp program form for form: the same steps.
  [[ -f $w/$name/pico-same.l ]] && cmds+=(-n pico-same "picolisp $w/$name/pico-same.l")
  [[ -f $w/$name/newlisp-same.lsp ]] && cmds+=(-n newlisp-same "newlisp -n $w/$name/newlisp-same.lsp")
  # The native floor does the first set's rounds.
  [[ $set/$name == workloads/fib ]] && cmds+=(-n c-O2 "$out/fib_tak fib")
  [[ $set/$name == workloads/tak ]] && cmds+=(-n c-O2 "$out/fib_tak tak")
  local r=$(((runs + rounds - 1) / rounds))
  [[ $name == startup ]] && r=$((r * 5))
  local warmup=0
  ((round == 1)) && warmup=1  # later rounds find the caches filled
  # Otherwise shell mode: hyperfine subtracts the shell's own start-up.
  LISPINIT=/dev/null hyperfine --warmup "$warmup" --runs "$r" --export-json "$out/$set.$name.$round.json" "${cmds[@]}"
}
rm -f "$out"/*.json
for ((round = 1; round <= rounds; round++)); do
  for set in workloads workloads2; do
    for name in fib tak list deriv plist strings streq3 startup; do
      [[ -d $root/bench/$set/$name ]] || continue  # streq3 and startup: first set only
      time_workload "$set" "$name" "$round"
    done
  done
done

python3 bench/report.py "$out" "$root/build-bench/orulisp" "$w"
build-bench/micro_bench --benchmark_min_time=0.2

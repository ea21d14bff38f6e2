#!/usr/bin/env bash
# Instructions per unit of work, counted by callgrind on a Release build:
# each program in bench/units runs with its loop at N and at 3N rounds, and
# the difference, divided by the units in 2N rounds, leaves start-up and
# set-up out. Counts are repeatable whatever else the machine is doing.
#   bash bench/callgrind.sh [BUILD_DIR] [NAME...]   (default build-callgrind, all)
# BENCH_SET=2 counts the units of the second set, bench/units2: the same kinds
# of work written in another style.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-callgrind}
shift || true
names=("$@")
((${#names[@]})) || names=(tak fib deriv plist list strings)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORU_TESTS=OFF >/dev/null
cmake --build "$build" --target orulisp >/dev/null
if [[ ${BENCH_SET:-1} == 2 ]]; then
  units=bench/units2
  declare -A rounds=([tak]=2 [fib]=4 [deriv]=200 [plist]=20 [list]=4 [strings]=400)
  declare -A per_round=([tak]=50204 [fib]=21891 [deriv]=1 [plist]=2000 [list]=1 [strings]=1)
else
  units=bench/units
  declare -A rounds=([tak]=2 [fib]=4 [deriv]=200 [plist]=4 [list]=4 [strings]=400)
  declare -A per_round=([tak]=63609 [fib]=21891 [deriv]=1 [plist]=10000 [list]=1 [strings]=1)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
instructions() {  # instructions NAME N
  sed "s/@N@/$2/" "$units/$1.lsp" >"$work/$1.$2.lsp"
  LISPINIT=/dev/null valgrind --tool=callgrind --callgrind-out-file="$work/out" \
    "$build/orulisp" <"$work/$1.$2.lsp" >/dev/null 2>"$work/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}
printf '%-8s %12s\n' unit instructions
for name in "${names[@]}"; do
  n=${rounds[$name]}
  one=$(instructions "$name" "$n")
  three=$(instructions "$name" $((3 * n)))
  printf '%-8s %12.1f\n' "$name" "$(echo "($three - $one) / (2 * $n * ${per_round[$name]})" | bc -l)"
done

#!/usr/bin/env bash
# Checks that a change to the interpreter (an optimisation, above all) keeps
# its behaviour: orulisp built at BASE and from the working tree run every
# transcript session, every example and COUNT generated programs, and their
# standard output, standard error and exit status must match.
#   bash bench/compare/compare.sh [BASE] [COUNT]   (default HEAD, 1000)
# Two differences are allowed: room's pool figures and eroom, since the
# pool's peak may shrink, and how deep recursion gets before the stack
# guard stops it, which depends on frame sizes: a case in which both builds
# reach the guard is listed apart.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
base=${1:-HEAD}
count=${2:-1000}
work=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$work/base" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

build() {  # build SOURCE DIR
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORU_TESTS=OFF >/dev/null
  cmake --build "$2" --target orulisp >/dev/null
}
git worktree add --detach "$work/base" "$base" >/dev/null 2>&1
build "$work/base" "$work/build-base"
build "$root" "$root/build-compare"
# Both at paths of the same length, which the program may print.
mkdir -p "$work/old" "$work/new"
cp "$work/build-base/orulisp" "$work/old/orulisp"
cp "$root/build-compare/orulisp" "$work/new/orulisp"
old=$work/old/orulisp
new=$work/new/orulisp

cases=$work/cases
mkdir -p "$cases"
for t in tests/lit/orulisp/*.test; do
  for name in $(sed -n 's/^# \([A-Z0-9_]*\)< .*/\1/p' "$t" | sort -u); do
    sed -n "s/^# $name< //p" "$t" >"$cases/$(basename "$t" .test)-$name.lsp"
  done
done
for f in examples/*.lsp; do cp "$f" "$cases/example-$(basename "$f")"; done
# One interpreter for all the programs: starting one per program costs more
# than running them.
python3 - "$cases" "$count" <<'EOF'
import sys
sys.path.insert(0, 'tests/lit/Inputs/tools')
from programs import program_forms
cases, count = sys.argv[1], int(sys.argv[2])
for seed in range(1, count + 1):
    with open(f'{cases}/program-{seed}.lsp', 'w') as f:
        f.write(''.join(form + '\n' for form in program_forms(seed)))
EOF

# Sessions that touch files, processes or the machine's limits.
skip='soak|valgrind|hostile-BIG|os-|ipc-|streams-FILES'

# Addresses are printed as numbers; room's pool lines and the clock may differ.
normalise() {
  sed -E -e "s#$work/(old|new)/#BIN/#g" -e 's/:[0-9]{6,}/:ADDR/g' -e '/Cell Pool has|free cells|Universal time/d' "$1"
}

run() {  # run BINARY CASE DIR
  mkdir -p "$3"
  (cd "$3" && LISPINIT=/dev/null setarch -R timeout 60 "$1" <"$2" >out 2>err; echo "status $?" >>out) || true
}

guard='nesting too deep for the stack'
n=0
differ=0
for c in "$cases"/*.lsp; do
  name=$(basename "$c" .lsp)
  [[ $name =~ $skip ]] && continue
  grep -q '(eroom)' "$c" && continue
  n=$((n + 1))
  run "$old" "$c" "$work/old/run"
  run "$new" "$c" "$work/new/run"
  for f in out err; do
    if ! diff <(normalise "$work/old/run/$f") <(normalise "$work/new/run/$f") >"$work/diff"; then
      if grep -q "$guard" "$work/old/run/err" && grep -q "$guard" "$work/new/run/err"; then
        echo "both reach the stack guard, at depths of their own: $name ($f)"
        continue
      fi
      echo "differs: $name ($f)"
      head -8 "$work/diff"
      differ=$((differ + 1))
    fi
  done
  rm -rf "$work/old/run" "$work/new/run"
done
echo "compare: $n cases, $differ differences against $base"
((differ == 0))

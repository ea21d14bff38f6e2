#!/usr/bin/env bash
# The most a change to the evaluator could gain, before building it. Each
# patch here either removes work outright or tries a cheaper way to do it,
# and is measured with callgrind (bench/callgrind.sh, both sets of units)
# against the commit it is applied to.
#   bash bench/ceiling/run.sh [COMMIT [PATCH...]]   (default HEAD, every patch)
# The code-holds patches drop holds that the interpreter needs once code is
# rewritten or a running function is redefined: they show what frame records
# in place of those holds could win at best, with the records free. They are
# for measuring only and must never land. holds-on-stack is the opposite: a
# whole, sound build in which every frame keeps what it holds on the hold
# stack and no frame releases anything when an unwind passes; it passes every
# test, and is measured here until it costs no more than the frames'
# catch-and-release blocks it replaces.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
commit=${1:-HEAD}
shift || true
patches=("$@")
((${#patches[@]})) || patches=(bench/ceiling/*.patch)
units=(tak fib deriv plist)
work=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$work/tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

measure() {  # measure LABEL: instructions per unit of the tree in $work/tree
  local label=$1 line set
  for set in 1 2; do
    while read -r line; do
      printf '%s %s %s\n' "$label" "$set" "$line"
    done < <(BENCH_SET=$set bash "$work/tree/bench/callgrind.sh" build-ceiling "${units[@]}" | tail -n +2)
  done
}

git worktree add --detach "$work/tree" "$commit" >/dev/null 2>&1
measure base >"$work/results"
for patch in "${patches[@]}"; do
  git -C "$work/tree" checkout -q -- .
  if ! git -C "$work/tree" apply "$root/$patch"; then
    echo "ceiling: $patch no longer applies to $commit" >&2
    exit 1
  fi
  measure "$(basename "$patch" .patch)" >>"$work/results"
done

# One row a build, one column a unit and set: the base's instructions, then
# each patch's change from them.
python3 - "$work/results" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    label, s, unit, value = line.split()
    rows.setdefault(label, {})[f'{unit} ({s})'] = float(value)
base = rows.pop('base')
columns = list(base)
print(f'{"build":<32}' + ''.join(f'{c:>13}' for c in columns))
print(f'{"base":<32}' + ''.join(f'{base[c]:>13.1f}' for c in columns))
for label, values in rows.items():
    print(f'{label:<32}' + ''.join(f'{100 * (values[c] / base[c] - 1):>+12.1f}%' for c in columns))
PY

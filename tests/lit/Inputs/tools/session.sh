# Runs one orulisp session written in a transcript test and checks it exactly.
#   sh session.sh ORULISP TEST-FILE NAME [STATUS [ARGS...]]
# The session's standard input is every line of TEST-FILE that begins with
# "# NAME< " (the rest of the line, as written). It runs in an empty directory
# (no init.lsp), or in SESSION_DIR when that is set; standard output is checked
# against the NAME-OUT lines, standard error against the NAME-ERR lines, and
# the exit status against STATUS (default 0). ARGS are passed to orulisp.
set -u
orulisp=$1 test_file=$2 name=$3 status=${4:-0}
shift 3; [ $# -gt 0 ] && shift
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
sed -n "s/^# $name< //p" "$test_file" >"$dir/in"
(cd "${SESSION_DIR:-$dir}" && "$orulisp" "$@" <"$dir/in" >"$dir/out" 2>"$dir/err")
got=$?
check() {
  FileCheck-14 --strict-whitespace --match-full-lines --allow-empty \
    --check-prefix="$name-$1" --input-file="$dir/$2" "$test_file" || exit 1
}
check OUT out
check ERR err
[ "$got" -eq "$status" ] || { echo "$name: exit status $got, expected $status"; exit 1; }

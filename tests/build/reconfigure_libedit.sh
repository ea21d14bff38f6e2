#!/usr/bin/env bash
# A build directory configured while libedit could not be found says so, and
# finds the library on the next configure once it is there.
#   reconfigure_libedit.sh SOURCE-DIR SCRATCH-DIR
set -euo pipefail
src=$1 dir=$2
rm -rf "$dir"
configure() { cmake -S "$src" -B "$dir" -G Ninja -DORU_TESTS=OFF "$@" 2>&1 >/dev/null; }
have_libedit() { grep -q '^ORU_HAVE_LIBEDIT:INTERNAL=1$' "$dir/CMakeCache.txt"; }

# The check fails as it does without the library: a forced include that is missing.
said=$(configure "-DCMAKE_REQUIRED_FLAGS=-include /nonexistent/libedit-missing.h")
grep -q 'libedit was not found' <<<"$said" || { echo "no word that line editing is left out"; exit 1; }
! have_libedit || { echo "the failing check found libedit"; exit 1; }

configure -UCMAKE_REQUIRED_FLAGS >/dev/null
have_libedit || { echo "the second configure kept the failed check"; exit 1; }
echo "the check ran again and found libedit"

# Sourced by the oru and orud transcript tests:
#   . %inputs/tools/harness.sh %facility %t
# $1 is the stand-in facility library, $2 the test's temporary path prefix.
# Each test starts with an empty request log and an empty queue.
FACILITY_LIB=$1
T=$2
HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$T.log" "$T.queue" "$T.d"
mkdir -p "$T.d"

# Runs a command with the stand-in facility preloaded.  In a sanitizer
# build the preloaded library comes before the sanitizer's runtime, which
# the runtime would otherwise refuse.
FACILITY_ENV=(ORU_FACILITY_LOG="$T.log" ORU_FACILITY_STATE="$T.queue"
              ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
fac() {
  env LD_PRELOAD="$FACILITY_LIB" "${FACILITY_ENV[@]}" "$@"
}

# Runs a command and prints its exit status, then its standard output and
# its standard error as separate sections.
tx() {
  "$@" >"$T.out" 2>"$T.err"
  echo "exit=$?"
  echo "stdout:"
  cat "$T.out"
  echo "stderr:"
  cat "$T.err"
  echo "end"
}

# The same on one line, line feeds shown as "|": for tables of cases.
tx1() {
  "$@" >"$T.out" 2>"$T.err"
  local status=$?
  printf 'exit=%d stdout=[%s] stderr=[%s]\n' "$status" \
    "$(tr '\n' '|' < "$T.out")" "$(tr '\n' '|' < "$T.err")"
}

# The requests the facility received, and its queue, in readable form.
requests() { python3 "$HARNESS_DIR/../../../facility/facility_dump.py" "$@" --log "$T.log"; }
queue() { python3 "$HARNESS_DIR/../../../facility/facility_dump.py" "$@" --queue "$T.queue"; }
sent_text() { python3 "$HARNESS_DIR/../../../facility/facility_dump.py" --text "$T.log"; }

# Forgets the requests recorded so far; the queue stays.
new_log() { rm -f "$T.log"; }

# Runs a command with the facility preloaded and a pseudo-terminal as its
# standard input (the facility is not loaded into the helper itself).
fac_tty() {
  env "${FACILITY_ENV[@]}" python3 "$HARNESS_DIR/on_tty.py" --preload "$FACILITY_LIB" "$@"
}

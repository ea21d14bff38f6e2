// reader_fuzz.cpp: libFuzzer target for the reader and the printer.
// The input's bytes become a string read through a stropen stream: every
// datum up to end of input is read, printed in prin1 mode and released. The
// cells in use and the string bytes must come back to where they were after
// each datum and after the stream is closed, or the target aborts.
//
// A reader error (unexpected EOF or ")", a bad dot pair, nesting too deep)
// unwinds as in the interpreter; the harness receives the unwind and ends the
// input there. The unwind gives back the structure built for the failed
// datum, so that datum is checked too. The identifiers the inputs intern
// pile up (and slow the symbol table down), so the interpreter is started
// afresh every so often.
#include <stdio.h>
#include <stdlib.h>

#include "cell.h"
#include "interpreter.h"
#include "parse.h"
#include "print.h"

namespace {

using fuzz::in_use;
using fuzz::lcb;

FILE* sink = nullptr;
int baseline_in_use = 0;

constexpr int RESTART_AFTER_CELLS = 20000;  // cells in use beyond the start

struct Usage {
  int cells;
  size_t string_bytes;
  bool operator==(const Usage&) const = default;
};

Usage usage() { return {in_use(), lcb->string_bytes}; }

void check_same(const Usage& before, const char* where) {
  Usage after = usage();
  if (after == before) return;
  fprintf(stderr, "reader_fuzz: %s: cells in use %d -> %d, string bytes %zu -> %zu\n", where, before.cells,
          after.cells, before.string_bytes, after.string_bytes);
  abort();
}

void start_interpreter() {
  fuzz::start_interpreter("reader_fuzz");
  baseline_in_use = in_use();
}

// Reads, prints and releases the data of one stream. With check set, each
// datum, whether it reads whole or fails, must leave the pool and the string
// bytes as they were. Ends at end of input (true) or at the first reader
// error (false).
bool read_all(void* stream, bool check) {
  Usage before = usage();
  try {
    for (;;) {
      before = usage();
      Cell* datum = reads(stream);
      if (datum == lcb->eof) return true;
      reference(datum);
      fprints(sink, datum, PRIN1);
      purge(datum);
      if (check) check_same(before, "datum released");
    }
  } catch (const Unwind&) {
    fuzz::rearm_toplevel();
    if (check) check_same(before, "failed datum released");
    return false;
  }
}

// One pass over the text through a stream of its own, closed afterwards.
bool read_pass(Cell* text, bool check) {
  Cell* stream = reference(fuzz::call1("stropen", text));
  bool whole = read_all(cor(stream), check);
  fuzz::call1("close", stream);
  purge(stream);
  return whole;
}

// Reads the text twice: the first pass interns every identifier it names,
// so that the second pass can check that each datum, and the stream, give
// back their cells and string bytes.
void read_text(const uint8_t* data, size_t size) {
  Cell* text = reference(newscell(reinterpret_cast<const char*>(data), static_cast<int32_t>(size)));
  read_pass(text, false);
  Usage before = usage();
  read_pass(text, true);
  check_same(before, "stream closed");
  purge(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sink = fopen("/dev/null", "w");
  if (sink == nullptr) abort();
  start_interpreter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  read_text(data, size);
  if (in_use() - baseline_in_use > RESTART_AFTER_CELLS) {
    fuzz::stop_interpreter();
    start_interpreter();
  }
  return 0;
}

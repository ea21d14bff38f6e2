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
//
// On the first pass each datum is also printed in prin1 mode into memory and
// read back: it must give one datum equal to it, and then end of input. Only
// data that the lexer and printer rules promise to read back are checked:
// no floats (printed in six digits), no strings with a zero byte (printed up
// to it), no #' forms (a number sign opening a scan starts a comment), no
// comma before an identifier that begins with an at-sign, and only
// identifiers whose printed name reads as the same name (see
// prints_as_itself).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cell.h"
#include "commn.h"
#include "gc.h"
#include "interpreter.h"
#include "lex.h"
#include "parse.h"
#include "print.h"
#include "symtab.h"
#include "unwind.h"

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

[[noreturn]] void check_failed(const char* what, Cell* datum) {
  fprintf(stderr, "reader_fuzz: %s: ", what);
  fprints(stderr, datum, PRIN1);
  fprintf(stderr, "\n");
  abort();
}

bool is_punctuation(Cell* ident) {
  const Cell* slots[] = {lcb->eof,        lcb->lpar,          lcb->rpar,          lcb->period,
                         lcb->quote_prefix, lcb->backquote_prefix, lcb->comma_prefix, lcb->comma_at_prefix,
                         lcb->quser1_prefix, lcb->quser2_prefix,    lcb->function_prefix};
  for (const Cell* slot : slots)
    if (ident == slot) return true;
  return false;
}

// Whether the name, printed in name mode, reads back as itself. A first
// byte that cannot continue an identifier is escaped and so read into the
// name; any other must begin a plain identifier token (not a number, a
// prefix, a comment, a full stop, an escape or an illegal character). No
// byte may be a capital (folded on reading) or a backslash (printed bare,
// read as an escape).
bool prints_as_itself(const char* name, size_t length) {
  if (length == 0 || strlen(name) != length) return false;
  unsigned char first = name[0];
  bool escaped = !ident_char_p(first);
  if (!escaped && (first < 33 || first > 126 || strchr("#,.", first) != nullptr)) return false;
  if ((first >= '0' && first <= '9') || (first == '-' && name[1] >= '0' && name[1] <= '9')) return false;
  for (size_t i = 0; i < length; i++)
    if ((name[i] >= 'A' && name[i] <= 'Z') || name[i] == '\\') return false;
  return true;
}

// A comma form whose datum prints beginning with an at-sign reads back as
// a comma-at form.
bool begins_with_at(Cell* x) { return is_symbol(x) && csr(nameof(x))[0] == '@'; }

bool reads_back(Cell* x) {
  if (x == nil()) return true;
  switch (x->type) {
    case FIXNUM:
      return true;
    case STRING:
    case BIGSTRING:
      return strlen(csr(x)) == static_cast<size_t>(string_length(x));
    case IDENT:
    case CONSTANT: {
      Cell* name = nameof(x);
      return !is_punctuation(x) && x != lcb->pname_key &&
             prints_as_itself(csr(name), static_cast<size_t>(string_length(name)));
    }
    case PAIR:
      if (single_form(x) != nil() && (car_(x) == lcb->function || (car_(x) == lcb->comma && begins_with_at(second(x)))))
        return false;
      return reads_back(car_(x)) && reads_back(cdr_(x));
    default:
      return false;
  }
}

bool same_datum(Cell* a, Cell* b) {
  if (a == b) return true;
  if (a->type != b->type) return false;
  switch (a->type) {
    case FIXNUM:
      return fixnum_of(a) == fixnum_of(b);
    case STRING:
    case BIGSTRING:
      return string_length(a) == string_length(b) &&
             memcmp(csr(a), csr(b), static_cast<size_t>(string_length(a))) == 0;
    case PAIR:
      return same_datum(car_(a), car_(b)) && same_datum(cdr_(a), cdr_(b));
    default:
      return false;
  }
}

// The datum's prin1 text, and a blank so that a trailing identifier or
// number ends before the end of the data.
Cell* printed(Cell* datum) {
  char* text = nullptr;
  size_t length = 0;
  FILE* f = open_memstream(&text, &length);
  if (f == nullptr) abort();
  fprints(f, datum, PRIN1);
  fputc(' ', f);
  fclose(f);
  Cell* cell = newscell(text, static_cast<int32_t>(length));
  free(text);
  return cell;
}

void check_reads_back(Cell* datum) {
  if (!reads_back(datum)) return;
  Cell* text = reference(printed(datum));
  Cell* stream = reference(fuzz::call1("stropen", text));
  try {
    Cell* again = reference(reads(cor(stream)));
    if (!same_datum(datum, again)) check_failed("printed datum reads back as another", again);
    purge(again);
    if (reads(cor(stream)) != lcb->eof) check_failed("printed datum reads back as more than one", datum);
  } catch (const Unwind&) {
    check_failed("printed datum does not read back", datum);
  }
  fuzz::call1("close", stream);
  purge(stream);
  purge(text);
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
      if (!check) check_reads_back(datum);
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

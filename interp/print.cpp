// print.cpp: diagnostics; the printer (fprints) and the
// output builtins princ, prin1, write, write-char, force-output and wrs.
#include "print.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "lex.h"
#include "parse.h"
#include "symtab.h"
#include "unwind.h"

void* output = nullptr;

// ================================================================ diagnostics

bool diagnostics_say_where = false;

// Where diagnostics say where, what the program wrote on standard output
// goes out before the report, so that the two come in order.
static void flush_output_first() {
  if (diagnostics_say_where) fflush(stdout);
}

// " at line n", and where diagnostics say where, the file being read.
static void write_place(FILE* f) {
  fprintf(f, " at line %d", current_lcb()->line);
  if (diagnostics_say_where && source_name != nullptr) fprintf(f, " of %s", source_name);
}

extern "C" void c_warn_header(const char* msg) {
  flush_output_first();
  fprintf(stderr, "OruLisp: ***** ");
  fprintf(stderr, " %s", msg);
  write_place(stderr);
  fputs(": ", stderr);
}

extern "C" void c_warning(const char* msg, Cell* cell) {
  c_warn_header(msg);
  fprints_bounded(stderr, cell, PRIN1, DIAGNOSTIC_BOUND);
  fputc('\n', stderr);
  fflush(stderr);
}

// The cell is held as the thrown value before it is printed: printing may
// run short of stack or be interrupted, and a fresh cell would be lost.
[[noreturn]] static void report_to_error_tag(const char* msg, Cell* cell) {
  set_thrown(cell);
  c_warning(msg, cell);
  unwind_to(error_target(), 1);
}

extern "C" void c_error(const char* msg, Cell* cell) { report_to_error_tag(msg, cell); }

extern "C" void c_error_func(const char* msg, Cell* cell) { report_to_error_tag(msg, cell); }

[[noreturn]] static void report_to_toplevel(const char* msg, int code) {
  flush_output_first();
  fprintf(stderr, "OruLisp: ***** %s", msg);
  write_place(stderr);
  fputc('\n', stderr);
  unwind_to(&current_lcb()->toplevel, code);
}

extern "C" void serr(const char* msg) { report_to_toplevel(msg, 2); }

void report_interrupt() { report_to_toplevel("interrupted", UNWIND_INTERRUPT); }

extern "C" void fatal_err(const char* msg) { fatal_err_detail(msg, nullptr); }

void fatal_err_detail(const char* msg, const char* detail) {
  flush_output_first();
  fprintf(stderr, "OruLisp: %s", msg);
  write_place(stderr);
  if (detail != nullptr) fprintf(stderr, ": %s", detail);
  fputc('\n', stderr);
  unwind_to(&current_lcb()->toplevel, 3);
}

// ================================================================ the call chain

constexpr int CHAIN_LINES = 5;     // lines of the chain shown, at most
constexpr size_t CHAIN_NAME = 48;  // bytes of a name kept, its zero included

// Consecutive calls through one identifier (a recursion) share a line.
struct ChainLine {
  const Cell* ident;  // compared, never read
  char name[CHAIN_NAME];
  long calls;
};

static struct {
  const Cell* body = nullptr;  // the body the unwind left last, until a call claims it
  ChainLine lines[CHAIN_LINES];
  int used = 0;
  long calls_left_out = 0;  // calls beyond the lines kept
} chain;

void forget_call_chain() {
  chain.body = nullptr;
  chain.used = 0;
  chain.calls_left_out = 0;
}

void note_body_unwound(const Cell* body) { chain.body = body; }

// The print name of an identifier, read without a check that could report
// (an unwind is in flight): null when it has none to hand.
static const char* name_text(Cell* ident) {
  if (!is_symbol(ident)) return nullptr;
  Cell* pname_key = current_lcb()->pname_key;
  for (Cell* p = cdr_(ident); is_pair(p); p = cdr_(p)) {
    Cell* entry = car_(p);
    if (is_pair(entry) && car_(entry) == pname_key) return is_string(cdr_(entry)) ? string_bytes(cdr_(entry)) : nullptr;
  }
  return nullptr;
}

static void add_to_chain(const Cell* ident, const char* name) {
  if (chain.calls_left_out == 0 && chain.used > 0 && chain.lines[chain.used - 1].ident == ident) {
    chain.lines[chain.used - 1].calls++;
  } else if (chain.used < CHAIN_LINES) {
    ChainLine& line = chain.lines[chain.used++];
    line.ident = ident;
    snprintf(line.name, sizeof line.name, "%s", name);
    line.calls = 1;
  } else {
    chain.calls_left_out++;
  }
}

void note_call_unwound(Cell* name, const Cell* body) {
  if (body == nullptr || body != chain.body) return;
  chain.body = nullptr;
  if (const char* text = name_text(name)) add_to_chain(name, text);
}

void write_call_chain() {
  if (!diagnostics_say_where) return;
  for (int i = 0; i < chain.used; i++) {
    const ChainLine& line = chain.lines[i];
    if (line.calls == 1) fprintf(stderr, "; in %s\n", line.name);
    else fprintf(stderr, "; in %s (%ld calls deep)\n", line.name, line.calls);
  }
  if (chain.calls_left_out > 0)
    fprintf(stderr, "; and %ld more call%s\n", chain.calls_left_out, chain.calls_left_out == 1 ? "" : "s");
  fflush(stderr);
  forget_call_chain();
}

// ================================================================ the printer

static FILE* as_file(void* stream) { return static_cast<FILE*>(stream); }

// An identifier whose name is being printed, and the one outside it.
struct Naming {
  Cell* ident;
  const Naming* outer;
};

// One call of the printer: its stream, how many more bytes of the text of
// atoms it may show before it shows only a prefix of what is left (no limit
// but for diagnostics), and the identifiers whose names it is printing.
struct PrintJob {
  FILE* f;
  long left;
  const Naming* naming;
};

static constexpr long UNLIMITED = LONG_MAX;

static bool exhausted(const PrintJob& job) { return job.left <= 0; }

static void spend(PrintJob& job, size_t n) {
  if (job.left != UNLIMITED) job.left -= static_cast<long>(n);
}

static void emit(PrintJob& job, const char* bytes, size_t n) { fwrite(bytes, 1, n, job.f); }

static void emit(PrintJob& job, const char* text) { emit(job, text, strlen(text)); }

static void emit(PrintJob& job, char ch) { fputc(ch, job.f); }

// The text of an atom other than a string, which counts whole.
static void emit_atom_text(PrintJob& job, const char* text) {
  emit(job, text);
  spend(job, strlen(text));
}

static void print_cell(PrintJob& job, Cell* x, int mode);
static long print_rest(PrintJob& job, Cell* rest, int mode);

Cell* single_form(Cell* form) {
  Cell* rest = cdr_(form);
  return truth(is_pair(rest) && cdr_(rest) == nil());
}

static bool is_escaped_in_prin1(char ch) { return ch == '\n' || ch == '\r' || ch == '"' || ch == '\\'; }

static bool has_escaped_byte(const char* text, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (is_escaped_in_prin1(text[i])) return true;
  return false;
}

int specsym(const char* text) { return has_escaped_byte(text, strlen(text)) ? 1 : 0; }

static void print_name_bytes(PrintJob& job, const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (!ident_char_p(static_cast<unsigned char>(text[i]))) emit(job, '\\');
    emit(job, text[i]);
  }
}

void fprin1_ident(void* stream, const char* text) {
  PrintJob job{as_file(stream), UNLIMITED, nullptr};
  print_name_bytes(job, text, strlen(text));
}

// The bytes of a string in prin1 mode; the escapes are those the reader
// undoes, and every other byte (a zero byte too) is written as it is.
static void print_escaped_bytes(PrintJob& job, const char* text, size_t n) {
  if (!has_escaped_byte(text, n)) return emit(job, text, n);
  for (size_t i = 0; i < n; i++) {
    switch (text[i]) {
      case '\n': emit(job, "\\n"); break;
      case '\r': emit(job, "\\r"); break;
      case '\\': emit(job, "\\\\"); break;
      case '"': emit(job, "\\\""); break;
      default: emit(job, text[i]);
    }
  }
}

static void print_bytes(PrintJob& job, const char* text, size_t n, int mode) {
  if (mode == PRIN1) print_escaped_bytes(job, text, n);
  else if (mode == NAME_MODE) print_name_bytes(job, text, n);
  else emit(job, text, n);
}

// "[N bytes]" or "[N elements]": the full size of what a bounded print cut.
static void print_full_size(PrintJob& job, long size, const char* unit) {
  char text[48];
  snprintf(text, sizeof text, "[%ld %s]", size, unit);
  emit(job, text);
}

// Every byte of the string, a zero byte included; a bounded print shows as
// many as it may still write, then an ellipsis and the full length.
static void print_string(PrintJob& job, Cell* s, int mode) {
  size_t length = static_cast<size_t>(string_length(s));
  size_t shown = exhausted(job) ? 0 : std::min(length, static_cast<size_t>(job.left));
  if (mode == PRIN1) emit(job, '"');
  print_bytes(job, string_bytes(s), shown, mode);
  spend(job, shown);
  if (shown < length) emit(job, "...");
  if (mode == PRIN1) emit(job, '"');
  if (shown < length) print_full_size(job, static_cast<long>(length), "bytes");
}

// How many of the innermost names being printed a name is looked for among.
// A longer cycle through structured names is reported as nesting too deep,
// as a list nested too deep is; the window keeps each look short.
static constexpr int NAME_CYCLE_WINDOW = 64;

static bool is_being_named(const PrintJob& job, Cell* ident) {
  int looked = 0;
  for (const Naming* n = job.naming; n != nullptr && looked < NAME_CYCLE_WINDOW; n = n->outer, looked++)
    if (n->ident == ident) return true;
  return false;
}

// An identifier whose print name is an identifier prints as that one does.
// nil and the pname key print as themselves.
static bool names_through(Cell* name) {
  return is_symbol(name) && name != nil() && name != current_lcb()->pname_key;
}

// The first name along the chain of identifiers naming identifiers that is
// not one, or null when the chain runs in a circle. The chain is walked in
// a loop with Brent's cycle test: no stack, no marks, any length.
static Cell* end_of_name_chain(Cell* ident) {
  Cell* anchor = ident;
  Cell* at = nameof(ident);
  for (long steps = 1, limit = 1; names_through(at); steps++) {
    if (at == anchor) return nullptr;
    if (steps == limit) {
      anchor = at;
      limit *= 2;
      steps = 0;
    }
    at = nameof(at);
  }
  return at;
}

// An identifier prints its name. A name that is not a string (an
// identifier, or a structured key such as a list) is printed in turn; a name
// that leads back to an identifier whose name is being printed would never
// end, so that identifier shows as "<cyclic name>".
static void print_symbol(PrintJob& job, Cell* x, int mode) {
  int name_mode = mode != PRINC ? NAME_MODE : PRINC;
  Cell* name = nameof(x);
  if (is_string(name)) return print_string(job, name, name_mode);
  Cell* end = end_of_name_chain(x);
  if (end == nullptr || is_being_named(job, x)) return emit_atom_text(job, "<cyclic name>");
  Naming naming{x, job.naming};
  job.naming = &naming;
  print_cell(job, end, name_mode);
  job.naming = naming.outer;
}

// A stream or a builtin shows the address in its car word, unsigned: the
// same digits whether or not the address lies above 2 GiB.
static void print_address(PrintJob& job, const char* kind, Cell* x) {
  char text[64];
  snprintf(text, sizeof text, "<%s:%lu>", kind, static_cast<unsigned long>(x->car));
  emit_atom_text(job, text);
}

static void print_number(PrintJob& job, Cell* x) {
  char text[64];
  if (x->type == FIXNUM) snprintf(text, sizeof text, "%d", fixnum_of(x));
  else snprintf(text, sizeof text, "%g", static_cast<double>(float_of(x)));
  emit_atom_text(job, text);
}

static void print_atom(PrintJob& job, Cell* x, int mode) {
  Lcb* lcb = current_lcb();
  if (x == nil()) {
    emit_atom_text(job, " nil ");
  } else if (x == lcb->pname_key) {
    emit_atom_text(job, "PNAME");
  } else if (is_string(x)) {
    print_string(job, x, mode);
  } else if (is_symbol(x)) {
    print_symbol(job, x, mode);
  } else if (x->type == FIXNUM || x->type == FLOAT) {
    print_number(job, x);
  } else if (x->type == STREAM) {
    print_address(job, "file", x);
  } else if (x->type == SUBR) {
    print_address(job, "subr", x);
  } else if (x->type == FSUBR) {
    print_address(job, "fsubr", x);
  } else {
    emit_atom_text(job, " something else");
  }
}

// The prefix that abbreviates a one-argument quote form in prin1 mode, or null.
static const char* prefix_of(Cell* form) {
  Lcb* lcb = current_lcb();
  const struct {
    Cell* head;
    const char* prefix;
  } prefixes[] = {
      {lcb->quote, "'"},     {lcb->backquote, "`"},   {lcb->comma, ","},
      {lcb->comma_at, ",@"}, {lcb->function, "#'"},
  };
  Cell* head = car_(form);
  for (const auto& p : prefixes)
    if (head == p.head) return single_form(form) == t() ? p.prefix : nullptr;
  return nullptr;
}

// Lists recurse only into the car; the rest is a loop, so long lists cost no
// stack. Deep car nesting is bounded by the machine stack check.
static void print_list(PrintJob& job, Cell* x, int mode) {
  check_stack_depth();
  emit(job, '(');
  print_cell(job, car_(x), mode);
  long cut_length = print_rest(job, cdr_(x), mode);
  emit(job, ')');
  if (cut_length > 0) print_full_size(job, cut_length, "elements");
}

static void print_cell(PrintJob& job, Cell* x, int mode) {
  for (;;) {
    if (!is_pair(x)) return print_atom(job, x, mode);
    const char* prefix = mode == PRIN1 ? prefix_of(x) : nullptr;
    if (prefix == nullptr) return print_list(job, x, mode);
    emit(job, prefix);
    x = car_(cdr_(x));
  }
}

// The pairs of a list from the given one on.
static long pairs_from(Cell* rest) {
  long n = 0;
  for (; is_pair(rest); rest = cdr_(rest)) n++;
  return n;
}

// The elements after the first. A bounded print that may write no more
// stops before an element with an ellipsis; the result is then the list's
// full length, else 0.
static long print_rest(PrintJob& job, Cell* rest, int mode) {
  for (long shown = 1; rest != nil(); rest = cdr_(rest), shown++) {
    if (!is_pair(rest)) {
      emit(job, " . ");
      print_cell(job, rest, mode);
      return 0;
    }
    if (exhausted(job)) {
      emit(job, " ...");
      return shown + pairs_from(rest);
    }
    emit(job, ' ');
    print_cell(job, car_(rest), mode);
  }
  return 0;
}

void fprints(void* stream, Cell* x, int mode) {
  PrintJob job{as_file(stream), UNLIMITED, nullptr};
  print_cell(job, x, mode);
}

void fprints_bounded(void* stream, Cell* x, int mode, long bound) {
  PrintJob job{as_file(stream), bound, nullptr};
  print_cell(job, x, mode);
}

void fprintd(void* stream, Cell* rest, int mode) {
  PrintJob job{as_file(stream), UNLIMITED, nullptr};
  print_rest(job, rest, mode);
}

extern "C" void c_prints(Cell* cell) { fprints(stdout, cell, PRINC); }

// ================================================================ output builtins

// Output never goes through a closed stream or an input-only StringStream.
static FILE* writable(Cell* stream_cell, void* stream) {
  if (stream == nullptr) c_error("output to a closed stream", stream_cell);
  if (is_string_stream(stream)) c_error("output to a string stream", stream_cell);
  return as_file(stream);
}

// The stdio stream of a STREAM cell; any other cell is reported by serr.
static FILE* writable_or_serr(Cell* stream_cell, const char* non_file_msg) {
  if (stream_cell->type != STREAM) serr(non_file_msg);
  return writable(stream_cell, cor(stream_cell));
}

// The current output; null once close has closed the stream it was.
static FILE* current_output() {
  if (output == nullptr) serr("output to a closed stream");
  return as_file(output);
}

// A write that failed (a full disk, a pipe without a reader) is an error like
// any other, reported with the stream: the cell that named it, or a new one
// for the current or standard output. The indicator is cleared, so that each
// failure is reported once.
static void check_written(FILE* f, Cell* stream_cell, const char* msg) {
  if (!ferror(f)) return;
  clearerr(f);
  if (stream_cell == nullptr) stream_cell = newocell(f);
  c_error(msg, stream_cell);
}

Cell* bprinc1(Cell* args, int mode) {
  Cell* x = car(args);
  Cell* rest = cdr_(args);
  Cell* stream_cell = rest == nil() ? nullptr : car_(rest);
  FILE* f = stream_cell == nullptr ? current_output() : writable(stream_cell, cor(stream_cell));
  fprints(f, x, mode);
  check_written(f, stream_cell, "write failed");
  return x;
}

static Cell* bprinc(Cell* args) { return bprinc1(args, PRINC); }

static Cell* bprin1(Cell* args) { return bprinc1(args, PRIN1); }

static Cell* bwrite(Cell* args) {
  Cell* stream_cell = car(args);
  if (stream_cell->type != STREAM) c_error("non-file in write", stream_cell);
  FILE* f = writable(stream_cell, cor(stream_cell));
  for (Cell* rest = cdr_(args); is_pair(rest); rest = cdr_(rest)) fprints(f, car_(rest), PRINC);
  check_written(f, stream_cell, "write failed");
  return t();
}

static Cell* bputcs(Cell* args) {
  Cell* rest = cdr(args);
  Cell* stream_cell = rest == nil() ? nullptr : car(rest);
  FILE* f = stream_cell == nullptr ? stdout : writable_or_serr(stream_cell, "non-file passed to putc");
  fputc(cir(car_(args)) & 0x7f, f);
  check_written(f, stream_cell, "write failed");
  return t();
}

static Cell* bflush(Cell* args) {
  Cell* stream_cell = args == nil() ? nullptr : car(args);
  FILE* f = stream_cell == nullptr ? stdout : writable_or_serr(stream_cell, "non-file passed to flush");
  fflush(f);
  check_written(f, stream_cell, "flush failed");
  return t();
}

static Cell* bwrs(Cell* args) {
  if (current_lcb()->trace) {
    fputs("bwrs: ", stdout);
    fflush(stdout);
    fprints(stdout, args, PRINC);
  }
  Cell* stream_cell = car(args);
  FILE* f = writable(stream_cell, cor(stream_cell));
  Cell* previous = newocell(output);
  output = f;
  return previous;
}

int flush_standard_output(int status) {
  if (fflush(stdout) == 0 && !ferror(stdout)) return status;
  fputs("OruLisp: write to standard output failed\n", stderr);
  return status == 0 ? 1 : status;
}

// *standard-output* and its kin: ordinary identifiers that programs may rebind.
static void bind_standard_streams() {
  set(lookup("*standard-output*"), newocell(stdout));
  set(lookup("*standard-input*"), newocell(stdin));
  set(lookup("*error-output*"), newocell(stderr));
}

// Registration order is visible through oblist: force-output, the three
// stream identifiers, then the rest.
static const Builtin FLUSH_BUILTINS[] = {
    {"force-output", bflush, false},
};
static const Builtin OUTPUT_BUILTINS[] = {
    {"write-char", bputcs, false}, {"prin1", bprin1, false}, {"princ", bprinc, false},
    {"write", bwrite, false},      {"wrs", bwrs, false},
};

void InitPrint() {
  output = stdout;
  register_builtins(FLUSH_BUILTINS, ORU_COUNT_OF(FLUSH_BUILTINS));
  bind_standard_streams();
  register_builtins(OUTPUT_BUILTINS, ORU_COUNT_OF(OUTPUT_BUILTINS));
}

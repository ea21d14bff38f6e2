// print.cpp: diagnostics and error recovery; the printer (fprints) and the
// output builtins princ, prin1, write, write-char, force-output and wrs.
#include "print.h"

#include <stdio.h>

#include "eval.h"
#include "lex.h"
#include "parse.h"

void* output = nullptr;

// ================================================================ recovery

// The top level is always live: it is the outermost receiver of every run.
static bool is_live(const RecoveryPoint* target) {
  Lcb* lcb = current_lcb();
  if (target == &lcb->toplevel) return true;
  for (const RecoveryPoint* p = lcb->recovery; p != nullptr; p = p->outer)
    if (p == target) return true;
  return false;
}

// The catch point that ordinary errors go to: the value of error-tag. A value
// that is not a POINTER makes cvoidr report and go to the top level.
static RecoveryPoint* error_target() {
  return static_cast<RecoveryPoint*>(cvoidr(value(lookup("error-tag"))));
}

// A point that has ended (or a copy of one) is never resumed. The report goes
// where ordinary errors go, unless error-tag is itself such a point.
[[noreturn]] static void report_ended_target(const RecoveryPoint* target) {
  if (target == error_target()) serr("error-tag holds a catch that has ended");
  c_error("throw to a catch that has ended", current_lcb()->thrown);
}

void set_thrown(Cell* cell) {
  Lcb* lcb = current_lcb();
  Cell* previous = lcb->thrown;
  lcb->thrown = reference(cell);
  purge(previous);
}

[[noreturn]] void unwind_to(RecoveryPoint* target, int code) {
  if (is_live(target)) throw Unwind{code, target};
  report_ended_target(target);
}

// ================================================================ diagnostics

void AbortGraph() {}

extern "C" void c_warn_header(const char* msg) {
  fprintf(stderr, "OruLisp: ***** ");
  fprintf(stderr, " %s at line %d: ", msg, current_lcb()->line);
}

extern "C" void c_warning(const char* msg, Cell* cell) {
  c_warn_header(msg);
  fprints(stderr, cell, PRIN1);
  fputc('\n', stderr);
  fflush(stderr);
}

// The cell is held as the thrown value before it is printed: printing may
// run short of stack or be interrupted, and a fresh cell would be lost.
[[noreturn]] static void report_to_error_tag(const char* msg, Cell* cell) {
  AbortGraph();
  set_thrown(cell);
  c_warning(msg, cell);
  unwind_to(error_target(), 1);
}

extern "C" void c_error(const char* msg, Cell* cell) { report_to_error_tag(msg, cell); }

extern "C" void c_error_func(const char* msg, Cell* cell) { report_to_error_tag(msg, cell); }

[[noreturn]] static void report_to_toplevel(const char* msg, int code) {
  AbortGraph();
  fprintf(stderr, "OruLisp: ***** %s at line %d\n", msg, current_lcb()->line);
  unwind_to(&current_lcb()->toplevel, code);
}

extern "C" void serr(const char* msg) { report_to_toplevel(msg, 2); }

void report_interrupt() { report_to_toplevel("interrupted", UNWIND_INTERRUPT); }

extern "C" void fatal_err(const char* msg) {
  AbortGraph();
  fprintf(stderr, "OruLisp: %s at line %d\n", msg, current_lcb()->line);
  unwind_to(&current_lcb()->toplevel, 3);
}

// ================================================================ the printer

static FILE* as_file(void* stream) { return static_cast<FILE*>(stream); }

Cell* single_form(Cell* form) {
  Cell* rest = cdr_(form);
  return truth(is_pair(rest) && cdr_(rest) == nil());
}

int specsym(const char* text) {
  for (; *text != '\0'; text++)
    if (*text == '\n' || *text == '\r' || *text == '"' || *text == '\\') return 1;
  return 0;
}

void fprin1_ident(void* stream, const char* text) {
  for (; *text != '\0'; text++) {
    int ch = static_cast<unsigned char>(*text);
    if (!ident_char_p(ch)) fputc('\\', as_file(stream));
    fputc(ch, as_file(stream));
  }
}

// A string in double quotes; the escapes are those the reader undoes.
static void print_quoted(FILE* f, const char* text) {
  fputc('"', f);
  if (!specsym(text)) {
    fputs(text, f);
  } else {
    for (; *text != '\0'; text++) {
      switch (*text) {
        case '\n': fputs("\\n", f); break;
        case '\r': fputs("\\r", f); break;
        case '\\': fputs("\\\\", f); break;
        case '"': fputs("\\\"", f); break;
        default: fputc(*text, f);
      }
    }
  }
  fputc('"', f);
}

static void print_string(FILE* f, Cell* s, int mode) {
  const char* text = string_bytes(s);
  if (mode == PRIN1) print_quoted(f, text);
  else if (mode == NAME_MODE) fprin1_ident(f, text);
  else fputs(text, f);
}

// A stream or a builtin shows the address in its car word, unsigned: the
// same digits whether or not the address lies above 2 GiB.
static void print_address(FILE* f, const char* kind, Cell* x) {
  fprintf(f, "<%s:%lu>", kind, static_cast<unsigned long>(x->car));
}

static void print_atom(FILE* f, Cell* x, int mode) {
  Lcb* lcb = current_lcb();
  if (x == nil()) {
    fputs(" nil ", f);
  } else if (x == lcb->pname_key) {
    fputs("PNAME", f);
  } else if (is_string(x)) {
    print_string(f, x, mode);
  } else if (is_symbol(x)) {
    fprints(f, nameof(x), mode != PRINC ? NAME_MODE : PRINC);
  } else if (x->type == FIXNUM) {
    fprintf(f, "%d", fixnum_of(x));
  } else if (x->type == FLOAT) {
    fprintf(f, "%g", static_cast<double>(float_of(x)));
  } else if (x->type == STREAM) {
    print_address(f, "file", x);
  } else if (x->type == SUBR) {
    print_address(f, "subr", x);
  } else if (x->type == FSUBR) {
    print_address(f, "fsubr", x);
  } else {
    fputs(" something else", f);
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
static void print_list(FILE* f, Cell* x, int mode) {
  check_stack_depth();
  fputc('(', f);
  fprints(f, car_(x), mode);
  fprintd(f, cdr_(x), mode);
  fputc(')', f);
}

void fprints(void* stream, Cell* x, int mode) {
  FILE* f = as_file(stream);
  for (;;) {
    if (!is_pair(x)) return print_atom(f, x, mode);
    const char* prefix = mode == PRIN1 ? prefix_of(x) : nullptr;
    if (prefix == nullptr) return print_list(f, x, mode);
    fputs(prefix, f);
    x = car_(cdr_(x));
  }
}

void fprintd(void* stream, Cell* rest, int mode) {
  FILE* f = as_file(stream);
  for (; rest != nil(); rest = cdr_(rest)) {
    if (!is_pair(rest)) {
      fputs(" . ", f);
      fprints(f, rest, mode);
      return;
    }
    fputc(' ', f);
    fprints(f, car_(rest), mode);
  }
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
static const Builtin flush_builtin[] = {
    {"force-output", bflush, false},
};
static const Builtin output_builtins[] = {
    {"write-char", bputcs, false}, {"prin1", bprin1, false}, {"princ", bprinc, false},
    {"write", bwrite, false},      {"wrs", bwrs, false},
};

void InitPrint() {
  output = stdout;
  register_builtins(flush_builtin, ORU_COUNT_OF(flush_builtin));
  bind_standard_streams();
  register_builtins(output_builtins, ORU_COUNT_OF(output_builtins));
}

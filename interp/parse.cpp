// parse.cpp: tokens to cells (the parser), reverse, append and backquote;
// the stream builtins, load and the read-eval-print loop.
#include "parse.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <exception>
#include <new>
#include <string>
#include <unordered_map>

#include "eval.h"
#include "gc.h"
#include "lex.h"
#include "lisp.h"
#include "lispmath.h"
#include "print.h"
#include "symtab.h"
#include "term.h"
#include "unwind.h"
#include "walk.h"

// ---------------------------------------------------------------- parser

// Lists of the datum being read that are open: after an error, the rest of
// the datum is read up to the close of its outermost list.
static long open_lists = 0;
static int outer_list_line = 0;  // the line the outermost open list began on

// The next token, counting the lists it opens and closes.
static void scan() {
  nextsym();
  Lcb* lcb = current_lcb();
  if (lcb->token == lcb->lpar) {
    if (open_lists++ == 0) outer_list_line = lcb->line;
  } else if (lcb->token == lcb->rpar && open_lists > 0) {
    open_lists--;
  }
}

// The input ended inside a datum. Where diagnostics say where, the report
// names the line on which the datum's outermost unclosed list began.
[[noreturn]] static void unexpected_eof() {
  if (!diagnostics_say_where || open_lists == 0) fatal_err("unexpected EOF");
  char detail[64];
  snprintf(detail, sizeof detail, "the list opened at line %d is not closed", outer_list_line);
  fatal_err_detail("unexpected EOF", detail);
}

// The head a prefix token stands for, or null for any other token.
static Cell* prefix_head(Cell* token) {
  Lcb* lcb = current_lcb();
  if (token == lcb->quote_prefix) return lcb->quote;
  if (token == lcb->backquote_prefix) return lcb->backquote;
  if (token == lcb->comma_prefix) return lcb->comma;
  if (token == lcb->comma_at_prefix) return lcb->comma_at;
  if (token == lcb->function_prefix) return lcb->function;
  if (token == lcb->quser1_prefix) return lcb->quser1;
  if (token == lcb->quser2_prefix) return lcb->quser2;
  return nullptr;
}

// The token read last belongs to no structure yet: when the stack runs
// short (or an interrupt is taken) before it is placed, it is given back.
Cell* c_s_exp() {
  Lcb* lcb = current_lcb();
  Cell* token = lcb->token;
  try {
    check_stack_depth();
  } catch (...) {
    erase(token);
    throw;
  }
  if (token == lcb->eof) unexpected_eof();
  if (token == lcb->rpar) serr("unexpected )");
  if (Cell* head = prefix_head(token)) {
    scan();
    Cell* datum = c_s_exp();
    return cons(head, cons(datum, nil()));
  }
  if (token == lcb->lpar) return c_m_list();
  return token;
}

// After the datum that follows a dot, only a close parenthesis may come. A
// token refused here belongs to no structure: it is released, not lost.
static void expect_close() {
  scan();
  Cell* token = current_lcb()->token;
  if (token == current_lcb()->rpar) return;
  purge(reference(token));
  fatal_err("no close parentsize in dot pair");
}

// The datum after a dot ends the list: it becomes the cdr of the last pair
// before the close parenthesis is checked, so that a string token is held by
// the abandoned structure, not lost, when that check fails. With no pair to
// attach to, as in "( . x)", the datum is released and the whole text
// consumed first, so that reading goes on after it.
static Cell* dotted_tail(Cell* first, Cell* last) {
  scan();
  Cell* tail = c_s_exp();
  if (last != nil()) set_cdr(last, tail);
  else purge(reference(tail));
  expect_close();
  if (last == nil()) fatal_err("unexpected . at start of list");
  return first;
}

// A list that fails to read gives back the structure built for it so far:
// temporaries all, but for the identifiers, which the symbol table holds.
Cell* c_m_list() {
  Lcb* lcb = current_lcb();
  Cell* first = nil();
  Cell* last = nil();
  try {
    for (;;) {
      scan();
      if (lcb->token == lcb->rpar) return first;
      if (lcb->token == lcb->period) return dotted_tail(first, last);
      Cell* pair = cons(c_s_exp(), nil());
      if (last == nil()) first = pair;
      else set_cdr(last, pair);
      last = pair;
    }
  } catch (...) {
    erase(first);
    throw;
  }
}

// ---------------------------------------------------------------- lists

// A list that ends in an atom is reported, and the copy begun is given back.
Cell* reverse(Cell* list) {
  Cell* reversed = nil();
  try {
    for (Cell* p = list; p != nil(); p = cdr_(p)) reversed = cons(car(p), reversed);
  } catch (...) {
    erase(reversed);
    throw;
  }
  return reversed;
}

// The pairs consed ahead of tail given back; their cars are held elsewhere.
static void give_back_pairs(Cell* pairs, Cell* tail) {
  while (pairs != tail) {
    Cell* next = cdr_(pairs);
    c_release(pairs);
    pairs = next;
  }
}

// Whether the general append below, with bappend's hold on its result,
// leaves c's count as it found it: it counts each car and the tail up and
// down again, which a count at the ceiling or close to it would not survive,
// adopts a temporary pair (and so its parts) and gives it up again, and
// purges a car, which passes over a constant.
static bool count_round_trip_neutral(Cell* c) {
  if (c->count == COUNT_MAX) return true;
  if (c->type == CONSTANT || c->count > COUNT_MAX - 3) return false;
  return is_pair(c) ? c->count > 0 : c->count >= 0;
}

// append's copy in one pass, front to back, for a proper list a whose cars
// and tail b are all count_round_trip_neutral: then the general way's
// counting changes nothing and is left out. Null, with nothing left behind,
// when a does not qualify.
static Cell* append_quick(Cell* a, Cell* b) {
  if (!count_round_trip_neutral(b)) return nullptr;
  Cell* first = nil();
  Cell* last = nullptr;
  Cell* p = a;
  try {
    for (; is_pair(p) && count_round_trip_neutral(car_(p)); p = cdr_(p)) {
      Cell* pair = cons(car_(p), b);
      if (last) set_cdr(last, pair);
      else first = pair;
      last = pair;
    }
  } catch (...) {
    if (last) give_back_pairs(first, b);
    throw;
  }
  if (p == nil()) return first;
  if (last) give_back_pairs(first, b);
  return nullptr;
}

// A copy of the pairs of a ending in b; b is shared. Returned unowned. A
// refused pair gives back the copy begun.
Cell* append(Cell* a, Cell* b) {
  if (a == nil()) return b;
  if (Cell* joined = append_quick(a, b)) return joined;
  Cell* reversed = reference(reverse(a));
  Cell* joined = b;
  try {
    for (Cell* p = reversed; p != nil(); p = cdr_(p)) joined = cons(car_(p), joined);
  } catch (...) {
    give_back_pairs(joined, b);
    purge(reversed);
    throw;
  }
  reference(joined);
  purge(reversed);
  dereference(joined);
  return joined;
}

static Cell* breverse(Cell* args) { return reverse(car(args)); }

static Cell* bappend(Cell* args) {
  Cell* second = car(cdr(args));
  if (car_(args) != nil() && cdr_(cdr_(args)) == nil())
    if (Cell* joined = append_quick(car_(args), second)) return joined;
  Cell* joined = reference(append(car_(args), second));
  try {
    for (Cell* p = cdr_(cdr_(args)); p != nil(); p = cdr(p)) {
      Cell* longer = reference(append(joined, car(p)));
      purge(joined);
      joined = longer;
    }
  } catch (...) {
    purge(joined);
    throw;
  }
  dereference(joined);
  return joined;
}

// ---------------------------------------------------------------- backquote

// (... ,@e rest): the value of e copied one level, then the expanded rest.
// What is held is given back if e, the rest or the copy fails.
static Cell* splice(Cell* form, Cell* rest) {
  Cell* expr = reference(car(cdr(form)));
  Cell* spliced = nil();
  Cell* tail = nil();
  Walk walk(rest);
  try {
    spliced = reference(eval(expr));
    tail = reference(backquote_fn(rest));
    Cell* joined = reference(append(spliced, tail));
    purge(tail);
    purge(spliced);
    dereference(joined);
    dereference(expr);
    return walk.finish(joined);
  } catch (...) {
    purge(tail);
    purge(spliced);
    purge(expr);
    throw;
  }
}

// Tail first, then head. The expanded tail is held while the head is
// expanded, so that code run by the head cannot free a value the tail shares.
// A refused pair gives back both halves.
static Cell* expand_pair(Cell* tmpl) {
  Walk walk(tmpl);
  Cell* tail = reference(backquote_fn(cdr_(tmpl)));
  Cell* head = nil();
  Cell* pair;
  try {
    head = backquote_fn(car(tmpl));
    pair = cons(head, tail);
  } catch (...) {
    erase(head);
    purge(tail);
    throw;
  }
  dereference(tail);
  return walk.finish(pair);
}

Cell* backquote_fn(Cell* tmpl) {
  if (!is_pair(tmpl)) return tmpl;  // nil and every other atom
  check_stack_depth();
  Lcb* lcb = current_lcb();
  Cell* head = car_(tmpl);
  if (head == lcb->comma) return eval(car(cdr(tmpl)));
  if (is_pair(head) && car_(head) == lcb->comma_at) return splice(head, cdr_(tmpl));
  return expand_pair(tmpl);
}

static Cell* back(Cell* args) { return backquote_fn(car(args)); }

// ---------------------------------------------------------------- streams

static Cell* bstropen(Cell* args) {
  oru_check_args("stropen", "s", 1, 1, args);
  Cell* source = car_(args);
  // The record lives in the text of a string block sized to it.
  Cell* holder = newscell(nullptr, static_cast<int32_t>(sizeof(StringStream)));
  auto* record = new (string_bytes(holder))
      StringStream{STRING_STREAM_MAGIC, string_length(source), 0, string_bytes(source), source, holder};
  reference(source);
  return newocell(record);
}

static void close_string_stream(StringStream* record) {
  purge(record->source);
  purge(record->holder);  // frees the record itself
}

// How many STREAM cells hold each open stream: rds and wrs make a second
// cell for a stream, move copies one. Closing a stream must reach every cell
// that holds it, and a stream that no cell holds any more is closed.
static std::unordered_map<void*, long> stream_holders;

// A holder that cannot be counted would let the stream be closed under it.
void oru_stream_held(void* stream) {
  if (!stream) return;
  try {
    stream_holders[stream]++;
  } catch (const std::bad_alloc&) {
    serr("no more free memory");
  }
}

// One cell less holds the stream; true when none is left.
static bool drop_holder(void* stream) {
  auto held = stream_holders.find(stream);
  if (held == stream_holders.end() || --held->second > 0) return false;
  stream_holders.erase(held);
  return true;
}

// Every cell that holds the stream becomes a closed stream cell, and neither
// the reader nor the printer is left on it.
static void forget_stream(void* stream) {
  if (input == stream) input = nullptr;
  if (output == stream) output = nullptr;
  auto held = stream_holders.find(stream);
  if (held == stream_holders.end()) return;
  stream_holders.erase(held);
  Lcb* lcb = current_lcb();
  int fill = lcb->block_fill;
  for (CellBlock* b = lcb->blocks; b; b = b->older, fill = CELLS_PER_BLOCK)
    for (Cell* c = b->cells; c < b->cells + fill; c++)
      if (c->type == STREAM && reinterpret_cast<void*>(c->car) == stream) c->car = 0;
}

// 0, or EOF when closing failed: output still buffered for the stream could
// not be written, for one.
static int close_stream(void* stream) {
  forget_stream(stream);
  if (!is_string_stream(stream)) return fclose(static_cast<FILE*>(stream));
  close_string_stream(static_cast<StringStream*>(stream));
  return 0;
}

// The streams that read-eval-print loops are reading, innermost first. Such a
// loop reads on from its stream after each form, so no form may close it.
struct ReadingLoop {
  void* stream;
  ReadingLoop* outer;
};
static ReadingLoop* reading_loops = nullptr;

class ReadingGuard {
 public:
  explicit ReadingGuard(void* stream) : loop_{stream, reading_loops} { reading_loops = &loop_; }
  ~ReadingGuard() { reading_loops = loop_.outer; }
  ReadingGuard(const ReadingGuard&) = delete;
  ReadingGuard& operator=(const ReadingGuard&) = delete;

 private:
  ReadingLoop loop_;
};

static bool being_read(void* stream) {
  for (ReadingLoop* loop = reading_loops; loop; loop = loop->outer)
    if (loop->stream == stream) return true;
  return false;
}

static bool is_standard(void* stream) { return stream == stdin || stream == stdout || stream == stderr; }

// A stream that no cell holds can never be named again: it is closed, unless
// the reader or the printer is still on it (then it goes once they have left
// it) or it is a standard stream.
static void close_if_unheld(void* stream) {
  if (!stream || is_standard(stream) || stream == input || stream == output || being_read(stream)) return;
  if (stream_holders.count(stream) == 0) close_stream(stream);
}

void oru_stream_dropped(void* stream) {
  if (stream && drop_holder(stream)) close_if_unheld(stream);
}

// Closing leaves a null stream in the cell; a second close has nothing to
// close and is refused. The standard streams stay open: the top level
// reads, prompts and reports through them.
static Cell* bclose(Cell* args) {
  Cell* cell = car(args);
  if (cell->type != STREAM) serr("non-file passed to close");
  void* stream = cor(cell);
  if (!stream) serr("close of an already closed stream");
  if (is_standard(stream)) c_error("close of a standard stream", cell);
  if (being_read(stream)) c_error("close of a stream being loaded", cell);
  cell->car = 0;
  drop_holder(stream);
  if (close_stream(stream) != 0) c_error("close failed", cell);
  return t();
}

// The stream a reader builtin reads: standard input without argument.
static void* reader_stream(Cell* args, const char* msg) {
  if (args == nil()) return stdin;
  Cell* cell = car_(args);
  if (cell->type != STREAM) serr(msg);
  return cor(cell);
}

// The line counter as it was, back however the scope ends.
class LineKept {
 public:
  LineKept() : line_(current_lcb()->line) {}
  ~LineKept() { current_lcb()->line = line_; }
  LineKept(const LineKept&) = delete;
  LineKept& operator=(const LineKept&) = delete;

 private:
  int line_;
};

// Where diagnostics say where, reading a stream other than the one the
// innermost loop runs (the data a script reads) leaves the loop's line
// counter as it was, so that later reports still say where in the file.
static Cell* breads(Cell* args) {
  void* stream = reader_stream(args, "non-file passed to read");
  if (!diagnostics_say_where || (reading_loops != nullptr && reading_loops->stream == stream)) return reads(stream);
  LineKept kept;
  return reads(stream);
}

static Cell* bgetcs(Cell* args) {
  int ch = getc1(reader_stream(args, "non-file passed to getc"));
  return ch == EOF ? current_lcb()->eof : newicell(ch);
}

static Cell* brds(Cell* args) {
  if (current_lcb()->trace) {
    traceaux("brds: ");
    trace_exp_aux(args);
  }
  void* next = cor(car(args));
  Cell* previous = newocell(input);
  input = next;
  return previous;
}

// ---------------------------------------------------------------- reading

void prompt() {
  arm_cell_reserve();
  Lcb* lcb = current_lcb();
  long used = static_cast<long>(lcb->pool_size - lcb->free_count);
  if (on_terminal) return term_prompt(used);
  printf("\n%ld> ", used);
  fflush(stdout);
}

// The rest of a datum that failed is read and dropped, so that reading goes
// on after it and nothing of it is evaluated. A token the lexer refuses on
// the way is dropped too; input that has ended is not read again. The
// interrupt key stops the skipping too.
static void skip_rest_of_datum() {
  Lcb* lcb = current_lcb();
  while (open_lists > 0 && lcb->token != lcb->eof && lcb->ch != EOF && !input_ended()) {
    try {
      scan();
    } catch (const Unwind& unwind) {
      if (unwind.code == UNWIND_INTERRUPT) throw;
      continue;  // reported; the token read before it is already dropped
    }
    erase(lcb->token);  // a number or string token; identifiers stay filed
  }
}

// The reader leaving a stream may leave it to no one: it is closed then.
Cell* reads(void* stream) {
  void* left = input;
  input = stream;
  if (left != stream) close_if_unheld(left);
  open_lists = 0;
  scan();
  Lcb* lcb = current_lcb();
  if (lcb->token == lcb->eof) return lcb->eof;
  try {
    return c_s_exp();
  } catch (const Unwind& unwind) {
    if (unwind.code != UNWIND_INTERRUPT) skip_rest_of_datum();  // an interrupt abandons the datum
    throw;
  } catch (...) {
    skip_rest_of_datum();
    throw;
  }
}

// Evaluates one datum and prints its value when asked. An error in either
// step gives back the datum and the value.
static void eval_datum(Cell* datum, void* out, int print) {
  reference(datum);
  Cell* value = nil();
  try {
    value = reference(eval(datum));
    if (print) fprints(out, value, PRIN1);
  } catch (...) {
    purge(value);
    purge(datum);
    throw;
  }
  purge(value);
  purge(datum);
}

const char* source_name = nullptr;

// A reading loop's place: the name of the file it reads, and its line
// counter from 1. The caller's name is back however the loop ends (the name
// may not outlive the loop); the caller's line when it ends normally, and
// also after an unwind where diagnostics say where.
class ReadingPlace {
 public:
  explicit ReadingPlace(const char* name) : name_(source_name), line_(current_lcb()->line) {
    source_name = name;
    current_lcb()->line = 1;
  }
  ~ReadingPlace() {
    source_name = name_;
    if (diagnostics_say_where || std::uncaught_exceptions() == 0) current_lcb()->line = line_;
  }
  ReadingPlace(const ReadingPlace&) = delete;
  ReadingPlace& operator=(const ReadingPlace&) = delete;

 private:
  const char* name_;
  int line_;
};

void readfile(void* in, void* out, int print, const char* name) {
  Lcb* lcb = current_lcb();
  ReadingPlace place(name);
  bool interactive = in == stdin;
  ReadingGuard reading(in);
  if (interactive) prompt();
  for (Cell* datum = reads(in); datum != lcb->eof; datum = reads(in)) {
    if (interactive && on_terminal) term_form_read();
    eval_datum(datum, out, print);
    if (interactive) prompt();
    else if (print) fputc('\n', static_cast<FILE*>(out));
  }
}

// A directory opens for reading but yields no text: it counts as a file that
// cannot be opened, and errno tells why.
static FILE* open_for_reading(const char* name) {
  FILE* file = fopen(name, "r");
  struct stat status;
  if (file && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

// The file a load reads, closed however the load ends: an error in its text
// unwinds through here, and would otherwise leave the file open for good.
class LoadedFile {
 public:
  explicit LoadedFile(FILE* file) : file_(file) {}
  ~LoadedFile() {
    int error = errno;
    close_stream(file_);
    errno = error;
  }
  LoadedFile(const LoadedFile&) = delete;
  LoadedFile& operator=(const LoadedFile&) = delete;

 private:
  FILE* file_;
};

int runfile(FILE* file, int print, const char* name) {
  LoadedFile loaded(file);
  readfile(file, stdout, print, name);
  return !ferror(file);
}

// Returns 0 when the file cannot be opened, or when reading it failed
// (stopped by an error, not by its end).
int rawread(const char* name, int print, int verbose) {
  FILE* file = open_for_reading(name);
  if (!file) return 0;
  if (verbose) fprintf(stderr, "; reading %s \n", name);
  return runfile(file, print, name);
}

// The :verbose and :print options of load; the last of each wins.
struct LoadFlags {
  int verbose = 1;
  int print = 0;
};

static LoadFlags load_flags(Cell* options) {
  LoadFlags flags;
  Cell* verbose_key = lookup(":verbose");
  Cell* print_key = lookup(":print");
  for (Cell* p = options; p != nil(); p = cdr(p)) {
    Cell* key = car(p);
    if (key != verbose_key && key != print_key) continue;
    p = cdr(p);
    int on = car(p) == t();
    if (key == verbose_key) flags.verbose = on;
    else flags.print = on;
  }
  return flags;
}

static Cell* rdf(Cell* args) {
  if (args == nil()) return nil();
  Cell* source = car_(args);
  if (!is_string(source) && source->type != STREAM) return nil();
  LoadFlags flags = load_flags(cdr_(args));
  if (source->type == STREAM) {
    readfile(cor(source), stdout, flags.print);
    return t();
  }
  std::string name(csr_whole(source));
  return truth(rawread(name.c_str(), flags.print, flags.verbose));
}

// ---------------------------------------------------------------- start-up

static const Builtin PARSE_BUILTINS[] = {
    {"backquote", back, true},  {"reverse", breverse, false}, {"append", bappend, false},
    {"close", bclose, false},   {"stropen", bstropen, false}, {"read", breads, false},
    {"load", rdf, false},       {"rds", brds, false},         {"read-char", bgetcs, false},
};

void InitParse() {
  // A new control block reads no stream yet: one left by an earlier control
  // block in the same process was freed with it.
  input = nullptr;
  stream_holders.clear();
  register_builtins(PARSE_BUILTINS, ORU_COUNT_OF(PARSE_BUILTINS));
  set(lookup("*eof*"), current_lcb()->eof);
  for (const char* keyword : {":verbose", ":print"}) {
    Cell* ident = lookup(keyword);
    set(ident, ident);
  }
}

// eval_fuzz.cpp: libFuzzer target for whole programs through the evaluator.
// Each input is a program for a fresh interpreter: read from a string stream
// and evaluated form by form, each value printed, as the interactive loop
// does it, starting again after an error as that loop does. Afterwards every
// count is audited (below): the free list holds exactly the free count of
// cells, and every cell in use, and every string block, is held exactly as
// often as its count says, by cells in use, the control block, open string
// streams and the harness. Errors give back what their frames held, so a
// count too high is a leak and one too low a corruption; either aborts with
// the cell (leaks are not looked for after a program its budget stopped).
// Then the interpreter is freed.
//
// The harness keeps a program inside the process and bounded, without
// changing the interpreter:
// - The builtins that act outside the process become a stub that reports an
//   error: system, exit and fork (processes; exit would end the fuzzer),
//   pipe (descriptors whose reads block), semget, semctl and semop (System V
//   semaphores outlive the process, and semop can block), open (creates and
//   truncates files). load still loads streams, but not files by name, which
//   may be anything from /dev/zero to a terminal.
// - Standard input is /dev/null, so that read and read-char without a stream
//   meet end of file.
// - Each input gets 50 ms of CPU time. When they run out, a signal handler
//   does what the interrupt key does on a terminal: the next stack check of
//   the evaluator, which every eval and every call of a function through a
//   symbol makes, reports "interrupted" with serr, which unwinds to the top
//   level, and the harness drops the rest of the program. A loop need not
//   call eval, so do-while and do-until evaluate their test through a form
//   that does.
// - A program has half a megabyte of stack, as if the stack were that small:
//   unwinding from the deepest recursion then takes a few milliseconds, not
//   the best part of a second.
// - The heap refuses a block over 64 MB, as a machine with little memory
//   would: a string that long (ftoa with a width of a billion) is reported
//   as "no more free memory", not formatted for seconds out of reach of the
//   budget until it runs the fuzzer out of memory.
// The audit replaces libFuzzer's leak check, which run.sh turns off: the
// pool's blocks live until the interpreter is freed whatever they hold. A
// fresh interpreter for every input keeps the runs reproducible; a small
// quarantine of freed blocks keeps that affordable.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cell.h"
#include "commn.h"
#include "gc.h"
#include "interpreter.h"
#include "lex.h"
#include "lisp.h"
#include "parse.h"
#include "print.h"
#include "symtab.h"
#include "unwind.h"

namespace {

using fuzz::lcb;

// CPU time, user and system, for one program; EVAL_FUZZ_BUDGET_USEC sets
// another (a small one takes the interrupt path in most programs).
long budget_usec = 50000;
constexpr uintptr_t PROGRAM_STACK = 512 * 1024;
constexpr size_t MAX_PROGRAM = 1 << 16;

FILE* sink = nullptr;
// The harness's own reports: libFuzzer's -close_fd_mask closes standard
// error, which the interpreter's diagnostics go to, but not this copy.
FILE* report = stderr;

// ---------------------------------------------------------------- the budget

uintptr_t usual_stack_floor = 0;
volatile sig_atomic_t budget_spent = 0;

// As the interrupt key does on a terminal: the next stack check of the
// evaluator unwinds, and a reference or dereference under way goes on.
void on_budget_spent(int) {
  budget_spent = 1;
  interrupt_requested = 1;
  stack_floor = UINTPTR_MAX;
}

void set_budget_timer(long usec) {
  itimerval timer{};
  timer.it_value.tv_usec = usec;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

// The stack floor leaves a program PROGRAM_STACK bytes of stack from here.
[[gnu::noinline]] void start_budget() {
  uintptr_t floor = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - PROGRAM_STACK;
  if (floor > usual_stack_floor) stack_floor = floor;
  budget_spent = 0;
  set_budget_timer(budget_usec);
}

// The timer is stopped first: no signal can arrive after the floor is back.
void end_budget() {
  set_budget_timer(0);
  interrupt_requested = 0;
  stack_floor_known = true;
  stack_floor = usual_stack_floor;
}

// ---------------------------------------------------------------- the stubs

[[noreturn]] Cell* refused(Cell* args) { c_error("eval_fuzz: builtin left out of fuzzing", args); }

Native original_load = nullptr;
Native original_while = nullptr;
Native original_until = nullptr;

Cell* load_streams_only(Cell* args) {
  if (args != nil() && car(args)->type != STREAM) refused(args);
  return original_load(args);
}

// (eval form) as an FSUBR: a form headed by it goes through eval.
Cell* through_eval(Cell* args) { return eval(car(args)); }

// The list (test . rest) with the test wrapped: ((through_eval test) . rest).
Cell* with_checked_test(Cell* test, Cell* rest) {
  return cons(cons(newffcell(through_eval), cons(test, nil())), rest);
}

// Calls a builtin with a list of the harness's making, released afterwards,
// on the way out of an unwind too.
Cell* call_then_purge(Native fn, Cell* args) {
  reference(args);
  Cell* result;
  try {
    result = reference(fn(args));
  } catch (...) {
    purge(args);
    throw;
  }
  purge(args);
  dereference(result);
  return result;
}

Cell* checked_while(Cell* args) {
  if (args == nil()) return original_while(args);
  return call_then_purge(original_while, with_checked_test(car(args), cdr(args)));
}

Cell* checked_until(Cell* args) {
  if (args == nil() || car(args)->type != PAIR) return original_until(args);
  Cell* clause = car(args);
  return call_then_purge(original_until, cons(with_checked_test(car(clause), cdr(clause)), cdr(args)));
}

void rebind(const char* name, Native fn, bool special) {
  set(lookup(name), special ? newffcell(fn) : newfcell(fn));
}

void confine_interpreter() {
  for (const char* name : {"system", "exit", "fork", "pipe", "semget", "semctl", "semop", "open"})
    rebind(name, refused, false);
  original_load = cfr(value(lookup("load")));
  rebind("load", load_streams_only, false);
  original_while = cfr(value(lookup("do-while")));
  rebind("do-while", checked_while, true);
  original_until = cfr(value(lookup("do-until")));
  rebind("do-until", checked_until, true);
}

// ---------------------------------------------------------------- the count audit
// Once a program has ended nothing but the interpreter's own state holds a
// cell, so every count can be explained: a cell in use has exactly as many
// references as the cells in use, the control block, the open string streams
// and the harness hold on it. A count too high is a leak, one too low a
// corruption; a cycle that counting cannot free is explained by itself and
// passes. Constants, whose counts purge never lowers, and saturated counts
// are not checked, but what they hold is counted.

[[noreturn]] void unsound(const char* what, Cell* c) {
  fprintf(report, "eval_fuzz: %s: cell %p type %d count %d\n", what, static_cast<void*>(c), c->type, c->count);
  abort();
}

[[noreturn]] void miscounted(const char* what, Cell* c, long references) {
  fprintf(report, "eval_fuzz: count audit: %s: cell %p type %d count %d, references counted %ld\n", what,
          static_cast<void*>(c), c->type, c->count, references);
  abort();
}

// The pool's cells by address: every block, the newest up to its fill.
class Pool {
 public:
  Pool() {
    int fill = lcb->block_fill;
    for (CellBlock* b = lcb->blocks; b; b = b->older, fill = CELLS_PER_BLOCK) {
      spans_.push_back({b->cells, fill, size_});
      size_ += static_cast<size_t>(fill);
    }
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  }

  size_t size() const { return size_; }

  // The cell's place in the pool, or -1 for a cell outside it.
  long index_of(const Cell* c) const {
    auto after = std::upper_bound(spans_.begin(), spans_.end(), c,
                                  [](const Cell* x, const Span& s) { return x < s.first; });
    if (after == spans_.begin()) return -1;
    const Span& span = *(after - 1);
    if (c >= span.first + span.fill) return -1;
    return static_cast<long>(span.base + static_cast<size_t>(c - span.first));
  }

  template <class Visit>
  void for_each(Visit visit) const {
    for (const Span& s : spans_)
      for (int i = 0; i < s.fill; i++) visit(&s.first[i], s.base + static_cast<size_t>(i));
  }

 private:
  struct Span {
    Cell* first;
    int fill;
    size_t base;
  };
  std::vector<Span> spans_;
  size_t size_ = 0;
};

class CountAudit {
 public:
  // A program that its budget interrupted is audited for corruption only:
  // an interrupt can still land where a hold is not given back, which leaves
  // a string block, rarely, unreachable with its count above zero.
  explicit CountAudit(bool interrupted) : leaks_checked_(!interrupted) {}

  // held: the cells that the harness and the start-up hold a reference on.
  void run(std::initializer_list<Cell*> held) {
    mark_free_list();
    mark_reserve();
    count_holds_of_cells();
    count_roots(held);
    check_pool_counts();
    check_string_counts();
  }

 private:
  enum class Use : uint8_t { IN_USE, FREE, RESERVE };

  bool leaks_checked_;

  Pool pool_;
  std::vector<Use> use_ = std::vector<Use>(pool_.size(), Use::IN_USE);
  std::vector<long> references_ = std::vector<long>(pool_.size(), 0);
  std::unordered_map<Cell*, long> string_references_;  // BIGSTRING blocks
  std::unordered_set<const void*> streams_seen_;

  // Marks a chain of cells through the cdr, ending at nil, as one use.
  long mark_chain(Cell* c, Use use, long limit, const char* what) {
    long n = 0;
    for (; c != nil() && n <= limit; c = cdr_(c), n++) {
      long i = pool_.index_of(c);
      if (i < 0 || use_[static_cast<size_t>(i)] != Use::IN_USE) unsound(what, c);
      if (c->type != PAIR || c->count != 0 || car_(c) != nil()) unsound(what, c);
      use_[static_cast<size_t>(i)] = use;
    }
    return n;
  }

  void mark_free_list() {
    long n = mark_chain(lcb->free_list, Use::FREE, lcb->free_count, "free list holds a cell not free");
    if (n != lcb->free_count) {
      fprintf(report, "eval_fuzz: free list of %ld cells, free count %d\n", n, lcb->free_count);
      abort();
    }
  }

  void mark_reserve() {
    Cell* reserve = held_cell_reserve();
    if (reserve) mark_chain(reserve, Use::RESERVE, CELLS_PER_BLOCK, "cell reserve holds a cell not spare");
  }

  bool is_embedded(const Cell* c) const {
    return c == &lcb->nil_cell || c == &lcb->unbound_cell || c == &lcb->t_cell || c == &lcb->pname_cell;
  }

  // One reference held on c, from `from` (for the report).
  void count_reference(Cell* c, Cell* from) {
    if (is_embedded(c)) return;
    long i = pool_.index_of(c);
    if (i >= 0) {
      if (use_[static_cast<size_t>(i)] != Use::IN_USE) unsound("a cell in use refers to a free cell", from);
      references_[static_cast<size_t>(i)]++;
      return;
    }
    if (c->type != BIGSTRING) unsound("a cell refers to no cell", from);
    string_references_[c]++;
  }

  // What a cell in use holds, by its type: a held pair its car and cdr (a
  // temporary one nothing), an identifier or constant its value and property
  // list, a string its own bytes, any other atom its property list.
  void count_holds(Cell* c) {
    switch (c->type) {
      case PAIR:
        if (c->count <= 0) return;
        [[fallthrough]];
      case IDENT:
      case CONSTANT:
        count_reference(car_(c), c);
        count_reference(cdr_(c), c);
        return;
      case STRING:
        return;
      case STREAM:
        count_stream(reinterpret_cast<void*>(c->car), c);
        count_reference(cdr_(c), c);
        return;
      default:
        count_reference(cdr_(c), c);
        return;
    }
  }

  void count_holds_of_cells() {
    pool_.for_each([&](Cell* c, size_t i) {
      if (use_[i] == Use::IN_USE) count_holds(c);
    });
  }

  // An open string stream holds its source string, once however many cells
  // name it, and the block of its record, which nothing else knows of and
  // which keeps the count of a temporary until the stream is closed.
  void count_stream(void* stream, Cell* from) {
    if (!stream || !is_string_stream(stream) || !streams_seen_.insert(stream).second) return;
    auto* record = static_cast<StringStream*>(stream);
    count_reference(record->source, from);
    string_references_.try_emplace(record->holder, 0);
  }

  void count_roots(std::initializer_list<Cell*> held) {
    for (Cell& head : lcb->symtab) count_reference(cdr_(&head), &head);  // the head's count says nothing
    for (Cell* constant : {&lcb->nil_cell, &lcb->unbound_cell, &lcb->t_cell, &lcb->pname_cell})
      count_holds(constant);
    Cell* held_fields[] = {
        lcb->eof,      lcb->lpar,      lcb->rpar,           lcb->quote_prefix,    lcb->quote,
        lcb->backquote_prefix,         lcb->backquote,      lcb->comma_prefix,    lcb->comma,
        lcb->comma_at_prefix,          lcb->comma_at,       lcb->quser1_prefix,   lcb->quser1,
        lcb->quser2_prefix,            lcb->quser2,         lcb->function_prefix, lcb->function,
        lcb->period,   lcb->lambda,    lcb->macro,          lcb->lambdaq,         lcb->rest,
        lcb->optional, lcb->wildcard,  lcb->thrown,         lcb->class_key,
    };
    for (Cell* field : held_fields) count_reference(field, field);
    count_stream(input, nil());
    count_stream(output, nil());
    for (Cell* c : held) count_reference(c, c);
  }

  static bool checked(const Cell* c) { return c->type != CONSTANT && c->count != COUNT_MAX; }

  void check_pool_counts() {
    long in_use = 0;
    pool_.for_each([&](Cell* c, size_t i) {
      if (use_[i] != Use::IN_USE) return;
      in_use++;
      long references = references_[i];
      if (!checked(c)) return;
      if (c->count < references) miscounted("count below its references", c, references);
      if (!leaks_checked_) return;
      if (c->count == 0 && references == 0) miscounted("temporary left behind", c, references);
      if (c->count > references) miscounted("leak: count above its references", c, references);
    });
    if (in_use != fuzz::in_use()) {
      fprintf(report, "eval_fuzz: %ld cells in use, pool size less free count %d\n", in_use, fuzz::in_use());
      abort();
    }
  }

  // Every live string block is held by something counted: their lengths
  // add up to the control block's string bytes.
  void check_string_counts() {
    size_t bytes = 0;
    for (auto [string, references] : string_references_) {
      bytes += static_cast<size_t>(string_length(string));
      if (string->count != COUNT_MAX && string->count < references)
        miscounted("string block held more often than its count", string, references);
      if (leaks_checked_ && string->count != COUNT_MAX && string->count > references)
        miscounted("leak: string block count above its references", string, references);
    }
    if (bytes > lcb->string_bytes || (leaks_checked_ && bytes != lcb->string_bytes)) {
      fprintf(report, "eval_fuzz: count audit: held string blocks hold %zu bytes, string bytes %zu\n", bytes,
              lcb->string_bytes);
      abort();
    }
  }
};

// ---------------------------------------------------------------- one program

bool stream_at_end(Cell* stream) {
  auto* record = static_cast<StringStream*>(cor(stream));
  return record == nullptr || record->position < 0;
}

// The interactive loop's way: an error abandons the form and reading goes
// on after it, until end of input or the end of the budget.
void run(Cell* stream) {
  start_budget();
  for (;;) {
    fuzz::rearm_toplevel();
    try {
      readfile(cor(stream), sink, 1);
      break;
    } catch (const Unwind&) {
      if (budget_spent || stream_at_end(stream)) break;
    }
  }
  end_budget();
  fuzz::rearm_toplevel();
}

void run_program(const uint8_t* data, size_t size) {
  fuzz::start_interpreter("eval_fuzz");
  // The start-up takes a reference of its own on the list it binds, besides
  // the binding's: the list stays held whatever the program binds.
  Cell* command_line = value(lookup("command-line-args"));
  confine_interpreter();
  srand(1);
  Cell* text = reference(newscell(reinterpret_cast<const char*>(data), static_cast<int32_t>(size)));
  Cell* stream = reference(fuzz::call1("stropen", text));
  run(stream);
  CountAudit(budget_spent).run({text, stream, command_line});
  fuzz::stop_interpreter();
}

}  // namespace

extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:quarantine_size_mb=16:max_allocation_size_mb=64:allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sink = fopen("/dev/null", "w");
  if (sink == nullptr || freopen("/dev/null", "r", stdin) == nullptr) abort();
  if (FILE* copy = fdopen(dup(2), "w")) {
    setvbuf(copy, nullptr, _IONBF, 0);
    report = copy;
  }
  if (const char* usec = getenv("EVAL_FUZZ_BUDGET_USEC")) budget_usec = std::clamp(atol(usec), 1000L, 999999L);
  stack_floor_provisional = true;  // no provisional floor: this check finds the stack's extent
  stack_exhausted();
  usual_stack_floor = stack_floor;
  struct sigaction action {};
  action.sa_handler = on_budget_spent;
  sigaction(SIGPROF, &action, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MAX_PROGRAM) return 0;
  run_program(data, size);
  return 0;
}

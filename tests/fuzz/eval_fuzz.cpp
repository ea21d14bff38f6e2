// eval_fuzz.cpp: libFuzzer target for whole programs through the evaluator.
// Each input is a program for a fresh interpreter: read from a string stream
// and evaluated form by form, each value printed, as the interactive loop
// does it, starting again after an error as that loop does. Afterwards the
// cell pool must still be sound: the free list holds exactly the free count
// of cells, and no cell that a symbol reaches (by values, property lists and
// structure) is free or has a count below one. Then the interpreter is freed.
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
//   puts the stack floor out of reach: the next stack check, which every
//   eval and every call of a function through a symbol makes, reports
//   "nesting too deep" with serr, which unwinds to the top level, and the
//   harness drops the rest of the program. A loop need not call eval, so
//   do-while and do-until evaluate their test through a form that does.
// - A program has half a megabyte of stack, as if the stack were that small:
//   unwinding from the deepest recursion then takes a few milliseconds, not
//   the best part of a second.
// Errors abandon the cells their frames held, by design, so leaks are not
// looked for (run.sh also tells libFuzzer so). A fresh interpreter for every
// input keeps the runs reproducible; a small quarantine of freed blocks
// keeps that affordable.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <unordered_set>
#include <vector>

#include "cell.h"
#include "interpreter.h"
#include "lex.h"
#include "parse.h"
#include "print.h"

namespace {

using fuzz::lcb;

constexpr long BUDGET_USEC = 50000;  // CPU time, user and system, for one program
constexpr uintptr_t PROGRAM_STACK = 512 * 1024;
constexpr size_t MAX_PROGRAM = 1 << 16;

FILE* sink = nullptr;

// ---------------------------------------------------------------- the budget

uintptr_t usual_stack_floor = 0;
volatile sig_atomic_t budget_spent = 0;

void on_budget_spent(int) {
  budget_spent = 1;
  stack_floor_known = true;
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
  set_budget_timer(BUDGET_USEC);
}

// The timer is stopped first: no signal can arrive after the floor is back.
void end_budget() {
  set_budget_timer(0);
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

// Calls a builtin with a list of the harness's making, released afterwards.
Cell* call_then_purge(Native fn, Cell* args) {
  reference(args);
  Cell* result = reference(fn(args));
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

// ---------------------------------------------------------------- soundness

[[noreturn]] void unsound(const char* what, Cell* c) {
  fprintf(stderr, "eval_fuzz: %s: cell %p type %d count %d\n", what, static_cast<void*>(c), c->type, c->count);
  abort();
}

std::unordered_set<Cell*> free_cells() {
  std::unordered_set<Cell*> cells;
  Cell* c = lcb->free_list;
  for (int n = 0; n < lcb->free_count; n++) {
    if (c == nil()) unsound("free list shorter than the free count", c);
    if (!cells.insert(c).second) unsound("cell twice on the free list", c);
    c = cdr_(c);
  }
  if (c != nil()) unsound("free list longer than the free count", c);
  return cells;
}

// The cells that a cell's car and cdr words hold, by its type.
void push_parts(Cell* c, std::vector<Cell*>& todo) {
  switch (c->type) {
    case PAIR:
    case IDENT:
    case CONSTANT:
      todo.push_back(car_(c));
      todo.push_back(cdr_(c));
      return;
    default:
      return;
  }
}

void check_reachable_cells() {
  std::unordered_set<Cell*> free = free_cells();
  std::unordered_set<Cell*> seen;
  std::vector<Cell*> todo;
  for (Cell& bucket : lcb->symtab) todo.push_back(cdr_(&bucket));
  while (!todo.empty()) {
    Cell* c = todo.back();
    todo.pop_back();
    if (c == nil() || !seen.insert(c).second) continue;
    if (free.count(c)) unsound("free cell reachable from a symbol", c);
    if (c->count < 1) unsound("cell reachable from a symbol with a count below one", c);
    push_parts(c, todo);
  }
}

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
  confine_interpreter();
  srand(1);
  Cell* text = reference(newscell(reinterpret_cast<const char*>(data), static_cast<int32_t>(size)));
  Cell* stream = reference(fuzz::call1("stropen", text));
  run(stream);
  check_reachable_cells();
  fuzz::stop_interpreter();
}

}  // namespace

extern "C" const char* __asan_default_options() { return "detect_leaks=0:quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sink = fopen("/dev/null", "w");
  if (sink == nullptr || freopen("/dev/null", "r", stdin) == nullptr) abort();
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

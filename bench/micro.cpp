// micro.cpp: the interpreter's hot paths, one benchmark each, so that a change
// to the core shows its effect: taking and releasing a cell, reference and
// purge of a list, lookup of an existing name, reading many distinct names,
// reading a datum, streq3, and evaluating calls of a lambda and of builtins.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eval.h"
#include "ipc.h"
#include "lispmath.h"
#include "parse.h"
#include "print.h"
#include "unix.h"

namespace {

// A new interpreter, started as orulisp starts, made the current one.
void open_interpreter() {
  lcbptr = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
  InitLcb(lcbptr);
  InitCells();
  InitSymtab();
  InitParse();
  InitPrint();
  InitEval();
  InitOS();
  InitIPC();
  InitMath();
  set(lookup("error-tag"), newvoidcell(&lcbptr->toplevel));
}

// One interpreter for the whole run.
void start_interpreter() {
  if (!lcbptr) open_interpreter();
}

Cell* list_of_integers(int n) {
  Cell* list = nil();
  for (int i = 0; i < n; i++) list = cons(newicell(i), list);
  return list;
}

void BM_TakeAndReleaseCell(benchmark::State& state) {
  start_interpreter();
  for (auto _ : state) {
    Cell* c = get_cell();
    benchmark::DoNotOptimize(c);
    c_release(c);
  }
}
BENCHMARK(BM_TakeAndReleaseCell);

void BM_ReferencePurgeList(benchmark::State& state) {
  start_interpreter();
  Cell* held = reference(list_of_integers(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // The first reference adopts a fresh copy; purge gives every cell back.
    Cell* copy = reference(append(held, nil()));
    purge(copy);
  }
  purge(held);
}
BENCHMARK(BM_ReferencePurgeList)->Arg(100);

void BM_LookupExisting(benchmark::State& state) {
  start_interpreter();
  for (auto _ : state) benchmark::DoNotOptimize(lookup("do-while"));
}
BENCHMARK(BM_LookupExisting);

// Reading n distinct names into the symbol table of a new interpreter: the
// time per name stays the same however many names the table holds.
void BM_ReadDistinctNames(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); i++) text += "name" + std::to_string(i) + " ";
  Lcb* shared = lcbptr;
  for (auto _ : state) {
    state.PauseTiming();
    open_interpreter();
    FILE* names = fmemopen(text.data(), text.size(), "r");
    state.ResumeTiming();
    while (reads(names) != lcbptr->eof) {
    }
    state.PauseTiming();
    fclose(names);
    FreeLcb(lcbptr);
    state.ResumeTiming();
  }
  lcbptr = shared;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadDistinctNames)
    ->Arg(20000)->Arg(40000)->Arg(80000)->Arg(160000)->Arg(320000)->Arg(640000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// One datum read from a string cell through a string stream, held.
Cell* read_held(Cell* text) {
  static const Native stropen = cfr(value(lookup("stropen")));
  static const Native close = cfr(value(lookup("close")));
  Cell* args = reference(cons(text, nil()));
  Cell* stream = reference(stropen(args));
  Cell* datum = reference(reads(cor(stream)));
  Cell* close_args = reference(cons(stream, nil()));
  close(close_args);
  purge(close_args);
  purge(stream);
  purge(args);
  return datum;
}

Cell* held_string(const char* text) { return reference(newscell(text, static_cast<int32_t>(strlen(text)))); }

Cell* read_held(const char* text) {
  Cell* string = held_string(text);
  Cell* datum = read_held(string);
  purge(string);
  return datum;
}

void BM_ReadDatum(benchmark::State& state) {
  start_interpreter();
  Cell* text = held_string("(defun fib (n) (cond ((< n 2) n) (t (+ (fib (- n 1)) (fib (- n 2))))))");
  for (auto _ : state) purge(read_held(text));
  purge(text);
}
BENCHMARK(BM_ReadDatum);

// A form evaluated again and again, its value given back each time.
void evaluate_repeatedly(benchmark::State& state, Cell* form) {
  for (auto _ : state) purge(reference(eval(form)));
}

void BM_EvalLambdaCall(benchmark::State& state) {
  start_interpreter();
  Cell* definition = read_held("(defun bm-add (a b) (cond ((< a b) (+ a b)) (t (- a b))))");
  purge(reference(eval(definition)));
  Cell* call = read_held("(bm-add 3 4)");
  evaluate_repeatedly(state, call);
  purge(call);
  purge(definition);
}
BENCHMARK(BM_EvalLambdaCall);

void BM_EvalBuiltinCalls(benchmark::State& state) {
  start_interpreter();
  Cell* call = read_held("(cons (car (quote (1 2))) (cdr (quote (3 4))))");
  evaluate_repeatedly(state, call);
  purge(call);
}
BENCHMARK(BM_EvalBuiltinCalls);

void BM_Streq3(benchmark::State& state) {
  start_interpreter();
  Native streq3 = cfr(value(lookup("streq3")));
  Cell* args = reference(cons(newscell("/home/+/.ssh/*", 14), cons(newscell("/home/ann/.ssh/id_rsa", 21), nil())));
  for (auto _ : state) benchmark::DoNotOptimize(streq3(args));
  purge(args);
}
BENCHMARK(BM_Streq3);

}  // namespace

BENCHMARK_MAIN();

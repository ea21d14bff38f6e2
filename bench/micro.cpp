// micro.cpp: the interpreter's hot paths, one benchmark each, so that a change
// to the core shows its effect: taking and releasing a cell, reference and
// purge of a list, lookup of an existing name, reading many distinct names,
// reading a datum, streq3 (alone and over a table, beside the C library's
// fnmatch), and evaluating calls of a lambda and of builtins.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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
    // A const cell pointer: DoNotOptimize on a writable one lets GCC treat
    // it as rewritten by the asm, and it came back as garbage.
    Cell* const c = get_cell();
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
// time per name stays the same however many names the table holds. The
// reader's state (the stream it is on, the streams cells hold) belongs to the
// process, so one interpreter lives at a time: the shared one goes first, and
// the next benchmark starts its own.
void BM_ReadDistinctNames(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); i++) text += "name" + std::to_string(i) + " ";
  if (lcbptr) FreeLcb(lcbptr);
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
  lcbptr = nullptr;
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

// The path-matching workload's table: every pattern against every path, 100
// tries and 11 matches a round. Beside each streq3 pattern, the fnmatch
// pattern and flags of the same meaning: "+" is "*" under FNM_PATHNAME, "*"
// is "*" without it. "/home/+/.ssh/*" needs both: FNM_LEADING_DIR lets the
// last "*", which stops at a slash, leave any "/..." after it unmatched.
struct PathPattern {
  const char* streq3;
  const char* fnmatch;
  int flags;
};

constexpr PathPattern path_patterns[] = {
    {"/usr/*", "/usr/*", 0},
    {"/usr/+/lib", "/usr/*/lib", FNM_PATHNAME},
    {"/usr/*/lib", "/usr/*/lib", 0},
    {"/tmp/+", "/tmp/*", FNM_PATHNAME},
    {"/home/+/.ssh/*", "/home/*/.ssh/*", FNM_PATHNAME | FNM_LEADING_DIR},
    {"lib+.so", "lib*.so", FNM_PATHNAME},
    {"/etc/pass\\*", "/etc/pass\\*", 0},
    {"/var/log/+.log", "/var/log/*.log", FNM_PATHNAME},
    {"/proc/+/status", "/proc/*/status", FNM_PATHNAME},
    {"*.conf", "*.conf", 0},
};

constexpr const char* table_paths[] = {
    "/usr/local/lib", "/usr/a/b/lib", "/tmp/a/b", "/tmp/x", "/home/ann/.ssh/id_rsa",
    "libc.so", "/etc/passwd", "/var/log/syslog.log", "/proc/1234/status", "/etc/app.conf"};

constexpr int64_t table_tries = std::size(path_patterns) * std::size(table_paths);

int32_t length_of(const char* text) { return static_cast<int32_t>(strlen(text)); }

bool table_matches(const PathPattern& pattern, const char* path) {
  return path_match(pattern.streq3, length_of(pattern.streq3), path, length_of(path));
}

bool table_fnmatches(const PathPattern& pattern, const char* path) {
  return fnmatch(pattern.fnmatch, path, pattern.flags) == 0;
}

// Both languages must give the same 100 answers, else the comparison means
// nothing: every disagreement is shown and the run stops.
void check_table_agrees() {
  int disagreements = 0;
  for (const PathPattern& pattern : path_patterns)
    for (const char* path : table_paths)
      if (table_matches(pattern, path) != table_fnmatches(pattern, path)) {
        fprintf(stderr, "micro_bench: streq3 \"%s\" and fnmatch \"%s\" disagree on \"%s\"\n", pattern.streq3,
                pattern.fnmatch, path);
        disagreements++;
      }
  if (disagreements > 0) exit(1);
}

// The like-for-like pair: the bare matcher against fnmatch, each given what it
// needs (the matcher takes byte counts, as a string cell holds them; fnmatch
// takes NUL-terminated text and finds its own ends).
struct CountedText {
  const char* bytes;
  int32_t length;
};

void BM_Streq3Table(benchmark::State& state) {
  check_table_agrees();
  std::vector<CountedText> patterns, paths;
  for (const PathPattern& pattern : path_patterns) patterns.push_back({pattern.streq3, length_of(pattern.streq3)});
  for (const char* path : table_paths) paths.push_back({path, length_of(path)});
  for (auto _ : state)
    for (const CountedText& pattern : patterns)
      for (const CountedText& path : paths)
        benchmark::DoNotOptimize(path_match(pattern.bytes, pattern.length, path.bytes, path.length));
  state.SetItemsProcessed(state.iterations() * table_tries);
}
BENCHMARK(BM_Streq3Table);

void BM_FnmatchTable(benchmark::State& state) {
  check_table_agrees();
  for (auto _ : state)
    for (const PathPattern& pattern : path_patterns)
      for (const char* path : table_paths) benchmark::DoNotOptimize(fnmatch(pattern.fnmatch, path, pattern.flags));
  state.SetItemsProcessed(state.iterations() * table_tries);
}
BENCHMARK(BM_FnmatchTable);

// The same table through the builtin, argument lists made beforehand: the
// matcher plus the call, the argument check and the reading of the string
// cells, which fnmatch does not pay.
void BM_Streq3BuiltinTable(benchmark::State& state) {
  start_interpreter();
  Native streq3 = cfr(value(lookup("streq3")));
  std::vector<Cell*> calls;
  for (const PathPattern& pattern : path_patterns)
    for (const char* path : table_paths)
      calls.push_back(reference(cons(newscell(pattern.streq3, length_of(pattern.streq3)),
                                     cons(newscell(path, length_of(path)), nil()))));
  for (auto _ : state)
    for (Cell* args : calls) benchmark::DoNotOptimize(streq3(args));
  for (Cell* args : calls) purge(args);
  state.SetItemsProcessed(state.iterations() * table_tries);
}
BENCHMARK(BM_Streq3BuiltinTable);

}  // namespace

BENCHMARK_MAIN();

// kernel_harness.cpp: runs the kernel objects as the facility would: two
// tasks, each with its own kernel stack, task record and control block.
// Checks what only the kernel build does, and writes the transcript of the
// shared cases (argv[1]) for comparison with the user-space build.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "commn.h"
#include "gc.h"
#include "harness.h"
#include "symtab.h"

int failures = 0;

void check(bool ok, const std::string& what, const std::string& detail) {
  std::string one_line = detail;
  for (char& ch : one_line)
    if (ch == '\n') ch = '|';
  printf("%s: %s%s%s\n", ok ? "PASS" : "FAIL", what.c_str(), detail.empty() ? "" : " -- ", one_line.c_str());
  if (!ok) failures++;
}

Lcb* new_block() {
  // Garbage first: InitLcb must set every byte that matters.
  Lcb* block = static_cast<Lcb*>(kmalloc(sizeof(Lcb), GFP_KERNEL));
  memset(static_cast<void*>(block), 0xcc, sizeof(Lcb));
  return block;
}

HarnessTask* task_a;
HarnessTask* task_b;

void guarded_step(Guarded* g) {
  Transcript out;
  size_t mark = running_task()->diagnostics.size();
  g->completed = run_guarded(g->body, out);
  g->diagnostics = running_task()->diagnostics.substr(mark);
  g->thrown = current_lcb()->thrown;
}

Guarded guarded(HarnessTask* task, void (*body)(Transcript&)) {
  Guarded g{body, false, "", nullptr};
  on(task, guarded_step, &g);
  return g;
}

void start_step(Start* s) { start_interpreter(s->block); }
void free_step(Freed*) { FreeLcb(current_lcb()); }

namespace {

// ---------------------------------------------------------------- steps

struct Cases { std::string transcript; };
void cases_step(Cases* c) { c->transcript = run_cases(); }

struct Interned { const char* name; Cell* ident; Cell* found_again; };
void intern_step(Interned* i) {
  i->ident = lookup(i->name);
  i->found_again = rdsym(newscell(i->name, static_cast<int32_t>(strlen(i->name))));
}

struct Generated { std::string name; };
void gensym_step(Generated* g) {
  char buffer[32];
  c_tostr(buffer, bgensym(nil()));
  g->name = buffer;
}


// ---------------------------------------------------------------- checks

bool semaphore_free(const Lcb* l) {
  const auto& sem = l->kernel_sem;
  const auto* list = &sem.wait.task_list;
  return sem.count == 1 && sem.sleepers == 0 && sem.wait.lock == 1 && list->next == list &&
         list->prev == list;
}

void check_extension(const char* task, const Lcb* l) {
  std::string who = std::string(" (") + task + ")";
  check(semaphore_free(l), ("InitLcb leaves the semaphore free: count 1, no sleepers, empty wait queue" + who).c_str());
  check(l->kernel_word == 0, ("InitLcb leaves the extension word 0" + who).c_str());
  check(l->area_cursor == l->area, ("InitLcb points the pointer at the area's first byte" + who).c_str());
  bool zero = true;
  for (char byte : l->area) zero = zero && byte == 0;
  check(zero, ("InitLcb leaves the area zero" + who).c_str());
}

void check_separate_tables() {
  Interned a{"shared-name", nullptr, nullptr};
  Interned b{"shared-name", nullptr, nullptr};
  Interned only_a{"only-in-a", nullptr, nullptr};
  on(task_a, intern_step, &a);
  on(task_b, intern_step, &b);
  on(task_a, intern_step, &only_a);
  Interned again_a{"shared-name", nullptr, nullptr};
  on(task_a, intern_step, &again_a);
  check(a.ident != b.ident, "the same name interned in two tasks gives two identifiers");
  check(again_a.ident == a.ident && a.found_again == a.ident,
        "each task finds its own identifier again");
  struct Probe { bool unknown; };
  Probe probe{};
  on(task_b, +[](Probe* p) { p->unknown = rdsym(newscell("only-in-a", 9)) == nil(); }, &probe);
  check(probe.unknown, "a name interned only in one task is unknown to the other");
}

int number_of(const std::string& gensym_name) { return atoi(gensym_name.c_str() + 1); }

void check_shared_gensym() {
  Generated first, second, third;
  on(task_a, gensym_step, &first);
  on(task_b, gensym_step, &second);
  on(task_a, gensym_step, &third);
  int n = number_of(first.name);
  check(first.name[0] == 'G' && number_of(second.name) == n + 1 && number_of(third.name) == n + 2,
        "gensym in either task draws from the one shared counter",
        first.name + " " + second.name + " " + third.name);
}

void check_unwinding() {
  Guarded csr_b = guarded(task_b, [](Transcript& o) { o << csr(newicell(5)); });
  check(!csr_b.completed && csr_b.diagnostics == "c_error: not STRING for CSR\n" &&
            csr_b.thrown->type == FIXNUM,
        "csr of a number reports through c_error and unwinds within its task", csr_b.diagnostics);
  Guarded cor_a = guarded(task_a, [](Transcript& o) { o << long(cor(newicell(5)) != nullptr); });
  check(!cor_a.completed && cor_a.diagnostics == "serr:non-file passed to cor\n",
        "cor of a number reports through serr", cor_a.diagnostics);
  Guarded car_a = guarded(task_a, [](Transcript& o) { o << car(nil()); });
  check(!car_a.completed && car_a.diagnostics == "c_error_func:not PAIR for CAR\n",
        "checked car of nil reports through c_error_func", car_a.diagnostics);
  Guarded fixp_b = guarded(task_b, [](Transcript& o) { o << fixp(nil()); });
  check(fixp_b.completed && fixp_b.diagnostics == "warning:nil passed to fixp\n",
        "fixp of nil warns through c_warn_header and goes on", fixp_b.diagnostics);
}

// A structure nested deeper than the kernel stack allows: the recursion must
// stop with a report before it reaches the task structure.
void check_deep_nesting() {
  Guarded deep = guarded(task_a, [](Transcript&) {
    Cell* a = nil();
    Cell* b = nil();
    for (int i = 0; i < 3000; i++) {
      a = cons(a, nil());
      b = cons(b, nil());
    }
    equal(a, b);
  });
  check(!deep.completed && deep.diagnostics.rfind("serr:", 0) == 0,
        "equal of deeply nested lists stops with a report", deep.diagnostics);
}

void check_allocation_failure() {
  Guarded exhausted = guarded(task_b, [](Transcript&) {
    Lcb* l = current_lcb();
    while (l->free_count > 0 || l->block_fill < CELLS_PER_BLOCK) get_cell();
    allocator.fail_after = 0;
    get_cell();
  });
  check(!exhausted.completed && exhausted.diagnostics == "serr:no more free memory\n",
        "get_cell without memory for a block reports no more free memory",
        exhausted.diagnostics);
}

// A block the facility initialises on one task takes the constants' addresses
// from the current task's block, as the user-space build takes them from lcbptr.
void check_init_of_other_block() {
  struct Other { Lcb* block; Lcb* current; };
  Other other{new_block(), nullptr};
  on(task_a, +[](Other* o) {
    o->current = current_lcb();
    InitLcb(o->block);
  }, &other);
  check(other.block->free_list == &other.current->nil_cell && other.block->blocks == nullptr &&
            other.block->block_fill == CELLS_PER_BLOCK && semaphore_free(other.block) &&
            other.block->area_cursor == other.block->area,
        "InitLcb of an unattached block stores the current task's nil and sets its extension");
  kfree(other.block);
}

long live_bigstring_bytes(HarnessTask* task, bool* only_strings) {
  long bytes = 0;
  *only_strings = true;
  for (const Block& b : allocator.live) {
    if (b.owner != task) continue;
    const Cell* header = static_cast<const Cell*>(b.address);
    if (header->type == BIGSTRING && b.size == size_t(header->car) + 9) bytes += long(header->car);
    else *only_strings = false;
  }
  return bytes;
}

// The big strings that outlive the block (held by nothing FreeLcb visits) are
// the ones the log line must count. Returns their bytes.
long check_teardown(HarnessTask* task, Lcb* block) {
  std::string who = std::string(" (") + task->name + ")";
  size_t lines = kernel_log.size();
  long frees = allocator.frees;
  Freed freed{};
  on(task, free_step, &freed);
  task->record.block = nullptr;
  bool only_strings = false;
  long left = live_bigstring_bytes(task, &only_strings);
  bool block_gone = true;
  for (const Block& b : allocator.live) block_gone = block_gone && b.address != block;
  check(block_gone && only_strings && allocator.frees > frees,
        ("FreeLcb gives back every cell block and the control block with kfree" + who).c_str());
  if (left > 0) {
    std::string want = "stringcount not zero " + std::to_string(left) + "\n";
    check(kernel_log.size() == lines + 1 && kernel_log.back() == want,
          ("FreeLcb logs the string bytes still held through printk" + who).c_str(),
          (kernel_log.size() > lines ? kernel_log.back() : "no line\n") +
              "blocks left hold " + std::to_string(left) + " string bytes");
  } else {
    check(kernel_log.size() == lines,
          ("FreeLcb with every string released logs nothing" + who).c_str());
  }
  return left;
}

void hold_big_string_in_constant() {
  Guarded held = guarded(task_b, [](Transcript&) {
    Cell* args = reference(cons(lookup("kept-text"), cons(newscell("held by a constant", 18), nil())));
    bdefconstant(args);
    purge(args);
  });
  check(held.completed, "defconstant of a big string in task B", held.diagnostics);
}

void write_file(const char* path, const std::string& text) {
  FILE* f = fopen(path, "w");
  if (f == nullptr || fputs(text.c_str(), f) < 0 || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
}

}  // namespace

bool run_guarded(void (*body)(Transcript&), Transcript& out) {
  HarnessTask* task = running_task();
  jmp_buf here;
  jmp_buf* const outer = task->recovery;
  task->recovery = &here;
  if (setjmp(here) != 0) {
    task->recovery = outer;
    return false;
  }
  body(out);
  task->recovery = outer;
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TRANSCRIPT\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out before anything can go wrong
  Lcb* block_a = new_block();
  Lcb* block_b = new_block();
  task_a = new_task("task A", block_a);
  task_b = new_task("task B", block_b);

  Start start_a{block_a};
  on(task_a, start_step, &start_a);
  check_extension("task A", block_a);
  Cases cases;
  on(task_a, cases_step, &cases);
  write_file(argv[1], cases.transcript);
  Start start_b{block_b};
  on(task_b, start_step, &start_b);
  check_extension("task B", block_b);

  check_start_values();
  check_extension_layout();
  check_third_word();
  check_cell_block_size();
  check_separate_tables();
  check_plists_per_task();
  check_shared_gensym();
  check_unwinding();
  check_deep_nesting();
  check_allocation_failure();
  check_init_of_other_block();
  check_returning_diagnostics();
  check_stack_margin();
  check_refused_allocations();
  hold_big_string_in_constant();
  check(allocator.wrong_flags == 0, "every kmalloc asks for GFP_KERNEL");

  check_teardown(task_a, block_a);
  check(check_teardown(task_b, block_b) >= 18, "the constant's string outlives task B's block");
  check(allocator.bad_frees == 0, "kfree is only given blocks from kmalloc");
  for (HarnessTask* task : {task_a, task_b}) {
    std::string name = task->name;
    check(!task->guard_hit, ("no call reached the task structure at the stack's base (" + name + ")").c_str(),
          std::to_string(task->deepest) + " of " +
              std::to_string(KERNEL_STACK_SIZE - TASK_STRUCT_SIZE) + " stack bytes used");
  }
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}

// harness.h: what the harness's groups of checks share: the two tasks, a
// pass/fail line per check, and steps run on a task's own stack.
#pragma once

#include <string>
#include <vector>

#include "cases.h"
#include "facility.h"

extern int failures;
void check(bool ok, const std::string& what, const std::string& detail = "");

// A control block from kmalloc, filled with garbage.
Lcb* new_block();

extern HarnessTask* task_a;
extern HarnessTask* task_b;

// Runs a step on a task; the step's results come back through its argument.
template <typename Result>
void on(HarnessTask* task, void (*step)(Result*), Result* result) {
  run_on_task(task, reinterpret_cast<void (*)(void*)>(step), result);
}

// A body run under a recovery point on a task: whether it completed, what
// the diagnostics reported meanwhile, the thrown value afterwards.
struct Guarded {
  void (*body)(Transcript&);
  bool completed;
  std::string diagnostics;
  Cell* thrown;
};
Guarded guarded(HarnessTask* task, void (*body)(Transcript&));

struct Start { Lcb* block; };
void start_step(Start* s);  // start_interpreter on the running task
struct Freed {};
void free_step(Freed*);  // FreeLcb of the running task's block

// Groups of checks (limits.cpp, layout.cpp).
void check_start_values();
void check_extension_layout();
void check_third_word();
void check_cell_block_size();
void check_plists_per_task();
void check_returning_diagnostics();
void check_stack_margin();
void check_refused_allocations();

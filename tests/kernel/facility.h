// facility.h: the harness's stand-in for the kernel facility: simulated tasks
// (an 8 KiB aligned kernel stack with a task structure at its base carrying the
// per-task record), a counting allocator and a recording log.
#pragma once

#include <setjmp.h>
#include <ucontext.h>

#include <string>
#include <vector>

#include "cell.h"

// Bytes at the base of each stack that stand for the kernel's task structure;
// the record pointer lies inside it at ORU_TASK_RECORD_OFFSET.
constexpr size_t TASK_STRUCT_SIZE = 1792;
constexpr size_t STACK_GUARD_SIZE = 256;  // must stay untouched by any call
static_assert(ORU_TASK_RECORD_OFFSET + sizeof(void*) <= TASK_STRUCT_SIZE, "record inside");
static_assert(TASK_STRUCT_SIZE + STACK_GUARD_SIZE < KERNEL_STACK_MARGIN, "guard below the margin");

// The facility's per-task record as the facility lays it out: two words of
// its own, then the task's control block.
struct TaskRecord {
  Word facility_words[2];
  Lcb* block;
};

struct HarnessTask {
  const char* name;
  char* stack;  // KERNEL_STACK_SIZE bytes, aligned to that size
  TaskRecord record{};
  std::string diagnostics;      // what the interpreter stand-ins reported
  jmp_buf* recovery = nullptr;  // where the diagnostics unwind to
  size_t deepest = 0;           // most stack bytes any step used
  bool guard_hit = false;
  uintptr_t lowest_report = UINTPTR_MAX;  // lowest stack address a diagnostic ran at
  ucontext_t context{};
  ucontext_t caller{};
};

HarnessTask* new_task(const char* name, Lcb* block);
// Runs work on the task's own stack and returns when it is done.
void run_on_task(HarnessTask* task, void (*work)(void*), void* arg);
HarnessTask* running_task();

// ---------------------------------------------------------------- allocator

struct Block {
  void* address;
  size_t size;
  HarnessTask* owner;  // the task that was running, or null
};

struct Allocator {
  std::vector<Block> live;
  long allocations = 0;
  long frees = 0;
  long wrong_flags = 0;
  long bad_frees = 0;  // blocks that kmalloc never gave out
  int fail_after = -1;  // >= 0: that many more allocations succeed, then one fails
  bool keep_failing = false;  // the failure, once it comes, lasts
  long refused = 0;
};
extern Allocator allocator;

// When set, c_error, c_error_func and serr record their report and return,
// as a kernel's diagnostics may; otherwise they unwind to the task's
// recovery point.
extern bool diagnostics_return;

extern std::vector<std::string> kernel_log;  // printk lines

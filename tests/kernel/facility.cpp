// facility.cpp: the kernel and interpreter services the two objects expect:
// kmalloc, kfree, printk (sprintf comes from the C library), diagnostics that
// unwind with longjmp to the running task's recovery point or return, a princ
// that records, and an eval that only takes values.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "facility.h"
#include "gc.h"
#include "symtab.h"

Allocator allocator;
std::vector<std::string> kernel_log;
bool diagnostics_return = false;

static HarnessTask* current_harness_task = nullptr;

HarnessTask* running_task() { return current_harness_task; }

// ---------------------------------------------------------------- tasks

HarnessTask* new_task(const char* name, Lcb* block) {
  auto* task = new HarnessTask;
  task->name = name;
  task->stack = static_cast<char*>(aligned_alloc(KERNEL_STACK_SIZE, KERNEL_STACK_SIZE));
  for (size_t i = 0; i < TASK_STRUCT_SIZE; i++) task->stack[i] = 0;
  // Words the objects must not take for the block.
  task->record.facility_words[0] = 0xdead0001;
  task->record.facility_words[1] = 0xdead0002;
  task->record.block = block;
  TaskRecord* record = &task->record;
  __builtin_memcpy(task->stack + ORU_TASK_RECORD_OFFSET, &record, sizeof record);
  return task;
}

static void (*pending_work)(void*);
static void* pending_arg;

static void trampoline() { pending_work(pending_arg); }

constexpr unsigned char UNUSED_STACK = 0xa5;

// The stack is painted before each step; the lowest repainted byte afterwards
// tells how deep the step went.
void run_on_task(HarnessTask* task, void (*work)(void*), void* arg) {
  char* low = task->stack + TASK_STRUCT_SIZE;
  size_t size = KERNEL_STACK_SIZE - TASK_STRUCT_SIZE;
  for (size_t i = 0; i < size; i++) low[i] = static_cast<char>(UNUSED_STACK);
  getcontext(&task->context);
  task->context.uc_stack.ss_sp = low;
  task->context.uc_stack.ss_size = size;
  task->context.uc_link = &task->caller;
  pending_work = work;
  pending_arg = arg;
  makecontext(&task->context, trampoline, 0);
  HarnessTask* outer = current_harness_task;
  current_harness_task = task;
  swapcontext(&task->caller, &task->context);
  current_harness_task = outer;
  size_t untouched = 0;
  while (untouched < size && static_cast<unsigned char>(low[untouched]) == UNUSED_STACK) untouched++;
  if (size - untouched > task->deepest) task->deepest = size - untouched;
  if (untouched < STACK_GUARD_SIZE) task->guard_hit = true;
}

// ---------------------------------------------------------------- kernel

extern "C" void* kmalloc(size_t size, int flags) {
  allocator.allocations++;
  if (flags != GFP_KERNEL) allocator.wrong_flags++;
  if (allocator.fail_after == 0) {
    if (!allocator.keep_failing) allocator.fail_after = -1;
    allocator.refused++;
    return nullptr;
  }
  if (allocator.fail_after > 0) allocator.fail_after--;
  void* block = malloc(size);
  allocator.live.push_back({block, size, running_task()});
  return block;
}

extern "C" void kfree(const void* block) {
  allocator.frees++;
  for (size_t i = 0; i < allocator.live.size(); i++)
    if (allocator.live[i].address == block) {
      allocator.live.erase(allocator.live.begin() + static_cast<long>(i));
      free(const_cast<void*>(block));
      return;
    }
  allocator.bad_frees++;
}

extern "C" int printk(const char* fmt, ...) {
  char line[256];
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  kernel_log.emplace_back(line);
  return n;
}

// ---------------------------------------------------------------- interpreter

static void unwind(const char* kind, const char* msg) {
  HarnessTask* task = running_task();
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here < task->lowest_report) task->lowest_report = here;
  task->diagnostics += kind;
  task->diagnostics += msg;
  task->diagnostics += "\n";
  if (diagnostics_return) return;
  if (task->recovery == nullptr) {
    fprintf(stderr, "%s: unexpected error outside a recovery point: %s\n", task->name, msg);
    abort();
  }
  longjmp(*task->recovery, 1);
}

// As the interpreter's: the control block holds the offending cell until the
// next error replaces it.
static void hold_thrown(Cell* cell) {
  Lcb* lcb = current_lcb();
  Cell* previous = lcb->thrown;
  lcb->thrown = reference(cell);
  purge(previous);
}

extern "C" void c_error(const char* msg, Cell* cell) {
  hold_thrown(cell);
  unwind("c_error:", msg);
}

extern "C" void c_error_func(const char* msg, Cell* cell) {
  hold_thrown(cell);
  unwind("c_error_func:", msg);
}

extern "C" void serr(const char* msg) { unwind("serr:", msg); }

extern "C" void c_warn_header(const char* msg) {
  running_task()->diagnostics += std::string("warning:") + msg + "\n";
}

extern "C" void c_prints(Cell* cell) {
  running_task()->diagnostics += "printed a cell of type " + std::to_string(cell->type) + "\n";
}

extern "C" Cell* eval(Cell* form) { return is_symbol(form) ? value(form) : form; }

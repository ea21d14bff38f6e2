// platform.h: what the kernel build of commn and symtab takes from the kernel
// (2.4 series, i386): the current task's control block, the allocator and the
// log. Everything here is static inline so that it adds no global symbol and
// no undefined one beyond kmalloc, kfree, printk and sprintf.
#pragma once

extern "C" {
void* kmalloc(size_t size, int flags);
void kfree(const void* block);
int printk(const char* fmt, ...);
// noexcept matches the C library's declaration, which test programs see too.
int sprintf(char* buf, const char* fmt, ...) noexcept;
}

constexpr int GFP_KERNEL = 0x1f0;  // may sleep

// ---------------------------------------------------------------- current task
// The task structure sits at the base of the 8 KiB kernel stack, so the
// current task is the stack pointer rounded down to 8 KiB.
constexpr uintptr_t KERNEL_STACK_SIZE = 8192;

// The facility's per-task record; its third word is the task's control block.
struct OruTaskRecord {
  Word facility_word0;
  Word facility_word1;
  Lcb* lcb;
};
static_assert(offsetof(OruTaskRecord, lcb) == 2 * sizeof(Word), "third word");

// The facility hangs the record on a pointer member of its own that it adds
// to the task structure. The head of the 2.4 task structure has offsets that
// the entry code hard-codes and everything after depends on the kernel's
// configuration, so the member's byte offset is a build parameter: the
// facility's build passes offsetof(struct task_struct, <its member>).
#ifndef ORU_TASK_RECORD_OFFSET
#define ORU_TASK_RECORD_OFFSET 1024
#endif
static_assert(ORU_TASK_RECORD_OFFSET % sizeof(Word) == 0, "aligned pointer member");

static inline uintptr_t stack_pointer() {
  uintptr_t sp;
  __asm__("movl %%esp, %0" : "=r"(sp));
  return sp;
}

static inline char* current_task() {
  return reinterpret_cast<char*>(stack_pointer() & ~(KERNEL_STACK_SIZE - 1));
}

static inline OruTaskRecord* current_task_record() {
  OruTaskRecord* record;
  __builtin_memcpy(&record, current_task() + ORU_TASK_RECORD_OFFSET, sizeof record);
  return record;
}

static inline Lcb* current_lcb() { return current_task_record()->lcb; }

// ---------------------------------------------------------------- stack depth
// Recursion into nested data stops while the stack pointer is still this many
// bytes above the stack's base: the margin holds the task structure, the
// interrupts and softirqs that arrive meanwhile, and the report. A build
// parameter; the default stops while half the stack is still free.
#ifndef ORU_KERNEL_STACK_MARGIN
#define ORU_KERNEL_STACK_MARGIN (KERNEL_STACK_SIZE / 2)
#endif
constexpr uintptr_t KERNEL_STACK_MARGIN = ORU_KERNEL_STACK_MARGIN;
static_assert(KERNEL_STACK_MARGIN < KERNEL_STACK_SIZE, "a margin inside the stack");

static inline bool stack_exhausted() {
  return stack_pointer() - reinterpret_cast<uintptr_t>(current_task()) < KERNEL_STACK_MARGIN;
}

// ---------------------------------------------------------------- memory, log

static inline void* oru_alloc(size_t bytes) { return kmalloc(bytes, GFP_KERNEL); }
static inline void oru_free(void* block) { kfree(block); }
static inline void oru_console(const char* fmt, unsigned long value) { printk(fmt, value); }

// The kernel has no streams.
static inline void oru_stream_held(void*) {}
static inline void oru_stream_dropped(void*) {}

// ---------------------------------------------------------------- extension
// InitLcb's last step: a free semaphore (count 1, no sleepers, unlocked wait
// queue with an empty list), the word 0, the pointer at the area's first byte.
static inline void init_lcb_extension(Lcb* lcb) {
  lcb->kernel_sem.count = 1;
  lcb->kernel_sem.sleepers = 0;
  lcb->kernel_sem.wait.lock = 1;
  lcb->kernel_sem.wait.task_list.next = &lcb->kernel_sem.wait.task_list;
  lcb->kernel_sem.wait.task_list.prev = &lcb->kernel_sem.wait.task_list;
  lcb->kernel_word = 0;
  lcb->area_cursor = lcb->area;
}

// lcb_ext.h: the kernel control block's extension, included inside struct Lcb
// after the error-tag fields. The layout is fixed for the facility's objects:
// a kernel semaphore, one 32-bit word, a pointer into the block, a byte area.
// The semaphore mirrors the 2.4 i386 SMP layout: count, sleepers, and a wait
// queue head made of a spinlock word and a list head.

struct KernelListHead {
  KernelListHead* next;  // an empty list points at itself both ways
  KernelListHead* prev;
};

struct KernelSemaphore {
  int32_t count;     // 1: free, as a mutex starts
  int32_t sleepers;
  struct {
    uint32_t lock;              // spinlock word; SPIN_LOCK_UNLOCKED is 1
    KernelListHead task_list;   // tasks waiting for the semaphore
  } wait;
};

static constexpr int KERNEL_AREA_SIZE = 1032;

KernelSemaphore kernel_sem;
uint32_t kernel_word;
char* area_cursor;  // points into area; set to its first byte
char area[KERNEL_AREA_SIZE];

// Requests and buffers that oru and orud pass to the kernel ORU facility
// with ioctl on descriptor -1.  Every integer is 32-bit signed in host
// byte order; offsets are in bytes.
#ifndef ORU_REQUEST_H
#define ORU_REQUEST_H

#include <stdint.h>

// Bind a process policy buffer to the calling process.
constexpr unsigned long ORU_SET = 0x455901;
// Append, replace, delete or flush entries of the policy queue.
constexpr unsigned long ORU_QUEUE = 0x455902;

// Process policy buffer: this header, `len` bytes of policy text, one zero byte.
struct oru_policy {
    int32_t len;
};
static_assert(sizeof(oru_policy) == 4, "policy header is one 32-bit word");

// Queue record: this header; when lisp_len >= 0 it is followed by
// lisp_len bytes of text and one zero byte.
struct oru_queue {
    int32_t lisp_len;  // text length, or ORU_QUEUE_FLUSH / ORU_QUEUE_DELETE
    int32_t next;      // entry to replace or delete; ORU_QUEUE_APPEND appends
    int32_t start;     // offset of the path block from the record's first byte
    int32_t end;       // offset of the "#end_path" line, counted the same way
};
static_assert(sizeof(oru_queue) == 16, "queue header is four 32-bit words");

constexpr int32_t ORU_QUEUE_FLUSH = -1;
constexpr int32_t ORU_QUEUE_DELETE = -2;
constexpr int32_t ORU_QUEUE_APPEND = -1;

#endif

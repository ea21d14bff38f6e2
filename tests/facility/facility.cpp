// Stand-in for the kernel ORU facility, preloaded into oru and orud by the
// tests.  It answers ioctl on descriptor -1 for ORU_SET and ORU_QUEUE and
// passes every other ioctl to the C library.  It records each request, keeps
// the policy queue in a file so that successive calls see each other's
// effects, and refuses what the kernel would refuse.
//
// Environment:
//   ORU_FACILITY_LOG    requests (and execv calls) are appended to this file
//   ORU_FACILITY_STATE  the queue lives in this file; without it every call
//                       starts from an empty queue
//   ORU_FACILITY_FAIL   an errno number: every request fails with it
//   ORU_FACILITY_GROW   text appended to a file just before the tool opens
//                       it with fopen, as if the file grew after its status
//                       was taken
//
// Log record, all words int32 in host order: kind (the request number, or
// 0 for execv), errno (0 on success), reason length, data length, then the
// reason text and the data: the request's bytes exactly as the facility read
// them, or for execv the path and each argument, each ending in a zero byte.
//
// State file: for each entry, in queue order, the words lisp_len, start and
// end, then lisp_len bytes of text.
//
// facility_dump.py prints both files in readable form.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "oru_request.h"

namespace {

// Longer texts are refused before they are read.
constexpr int32_t kMaxText = 64 * 1024 * 1024;

struct Entry {
    int32_t len;
    int32_t start;
    int32_t end;
    char *text;
};

struct Queue {
    Entry *entries = nullptr;
    int32_t count = 0;
};

void write_all(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            abort();  // a lost record would make a test pass or fail wrongly
        p += k;
        n -= static_cast<size_t>(k);
    }
}

void log_record(int32_t kind, int err, const char *reason, const void *data, size_t n)
{
    const char *name = getenv("ORU_FACILITY_LOG");
    if (name == nullptr)
        return;
    int saved = errno;
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        abort();
    int32_t head[4] = {kind, err, static_cast<int32_t>(strlen(reason)),
                       static_cast<int32_t>(n)};
    size_t total = sizeof head + strlen(reason) + n;
    char *buf = static_cast<char *>(malloc(total));
    if (buf == nullptr)
        abort();
    memcpy(buf, head, sizeof head);
    memcpy(buf + sizeof head, reason, strlen(reason));
    memcpy(buf + sizeof head + strlen(reason), data, n);
    write_all(fd, buf, total);  // one write per record keeps records whole
    free(buf);
    close(fd);
    errno = saved;
}

bool read_all(int fd, void *data, size_t n)
{
    char *p = static_cast<char *>(data);
    while (n > 0) {
        ssize_t k = read(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

Queue load_queue()
{
    Queue q;
    const char *name = getenv("ORU_FACILITY_STATE");
    if (name == nullptr)
        return q;
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return q;
    int32_t words[3];
    while (read_all(fd, words, sizeof words)) {
        // A damaged state file is a fault of the test set-up.
        Entry e{words[0], words[1], words[2], nullptr};
        if (e.len < 0 || e.len > kMaxText)
            abort();
        e.text = static_cast<char *>(malloc(static_cast<size_t>(e.len) + 1));
        Entry *grown = static_cast<Entry *>(
            realloc(q.entries, (static_cast<size_t>(q.count) + 1) * sizeof(Entry)));
        if (e.text == nullptr || grown == nullptr ||
            !read_all(fd, e.text, static_cast<size_t>(e.len)))
            abort();
        e.text[e.len] = '\0';
        q.entries = grown;
        q.entries[q.count++] = e;
    }
    close(fd);
    return q;
}

// Frees what load_queue allocated: entries whose text is the caller's
// buffer are not among them.
void free_queue(Queue &q, const char *callers)
{
    for (int32_t i = 0; i < q.count; ++i)
        if (q.entries[i].text != callers)
            free(q.entries[i].text);
    free(q.entries);
    q = Queue{};
}

void save_queue(const Queue &q)
{
    const char *name = getenv("ORU_FACILITY_STATE");
    if (name == nullptr)
        return;
    int fd = open(name, O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        abort();
    for (int32_t i = 0; i < q.count; ++i) {
        const Entry &e = q.entries[i];
        int32_t words[3] = {e.len, e.start, e.end};
        write_all(fd, words, sizeof words);
        write_all(fd, e.text, static_cast<size_t>(e.len));
    }
    close(fd);
}

// A text of len bytes must be followed by its zero byte and hold no other.
const char *check_text(const char *text, int32_t len)
{
    if (strnlen(text, static_cast<size_t>(len)) != static_cast<size_t>(len))
        return "zero byte inside the text";
    if (text[len] != '\0')
        return "no zero byte after the text";
    return nullptr;
}

// start and end lie in the text, start <= end, the block holds only "#/"
// lines, each ending in a line feed, and end is where "#end_path" begins.
const char *check_block(const oru_queue &h, const char *text)
{
    int32_t hs = static_cast<int32_t>(sizeof(oru_queue));
    if (h.start < hs || h.start > hs + h.lisp_len)
        return "start outside the text";
    if (h.end < hs || h.end > hs + h.lisp_len)
        return "end outside the text";
    if (h.start > h.end)
        return "start after end";
    const char *p = text + (h.start - hs);
    const char *stop = text + (h.end - hs);
    while (p < stop) {
        if (stop - p < 2 || p[0] != '#' || p[1] != '/')
            return "path block line not beginning with #/";
        const char *lf = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(stop - p)));
        if (lf == nullptr)
            return "path block line without a line feed";
        p = lf + 1;
    }
    if (strncmp(stop, "#end_path", 9) != 0)
        return "end not at a #end_path line";
    return nullptr;
}

// The C library's definition of a function this library stands in front of.
void *next_symbol(const char *name)
{
    void *sym = dlsym(RTLD_NEXT, name);
    if (sym == nullptr)
        abort();
    return sym;
}

// Failing requests follow the ioctl convention: -1 with errno set.
int finish(unsigned long request, int err, const char *reason, const void *data, size_t n)
{
    log_record(static_cast<int32_t>(request), err, reason, data, n);
    if (err == 0)
        return 0;
    errno = err;
    return -1;
}

int requested_failure()
{
    const char *fail = getenv("ORU_FACILITY_FAIL");
    return fail != nullptr ? atoi(fail) : 0;
}

int answer_set(const char *buf)
{
    oru_policy h;
    memcpy(&h, buf, sizeof h);
    if (h.len < 0 || h.len > kMaxText)
        return finish(ORU_SET, EINVAL, "length out of range", buf, sizeof h);
    size_t n = sizeof h + static_cast<size_t>(h.len) + 1;
    if (int err = requested_failure())
        return finish(ORU_SET, err, "failure requested", buf, n);
    if (const char *why = check_text(buf + sizeof h, h.len))
        return finish(ORU_SET, EINVAL, why, buf, n);
    return finish(ORU_SET, 0, "", buf, n);
}

// Applies a well-formed record to the queue; returns 0 or an errno.
int edit_queue(Queue &q, const oru_queue &h, const char *text)
{
    if (h.lisp_len == ORU_QUEUE_FLUSH) {
        free_queue(q, text);
        return 0;
    }
    if (h.lisp_len == ORU_QUEUE_DELETE) {
        if (h.next < 0 || h.next >= q.count)
            return ENOENT;
        free(q.entries[h.next].text);
        memmove(q.entries + h.next, q.entries + h.next + 1,
                static_cast<size_t>(q.count - h.next - 1) * sizeof(Entry));
        --q.count;
        return 0;
    }
    if (h.next < ORU_QUEUE_APPEND || h.next >= q.count)
        return ENOENT;
    Entry e{h.lisp_len, h.start, h.end, const_cast<char *>(text)};
    if (h.next == ORU_QUEUE_APPEND) {
        Entry *grown = static_cast<Entry *>(
            realloc(q.entries, (static_cast<size_t>(q.count) + 1) * sizeof(Entry)));
        if (grown == nullptr)
            return ENOMEM;
        q.entries = grown;
        q.entries[q.count++] = e;
    } else {
        free(q.entries[h.next].text);
        q.entries[h.next] = e;
    }
    return 0;
}

int answer_queue(const char *buf)
{
    oru_queue h;
    memcpy(&h, buf, sizeof h);
    if (h.lisp_len < ORU_QUEUE_DELETE || h.lisp_len > kMaxText)
        return finish(ORU_QUEUE, EINVAL, "lisp_len out of range", buf, sizeof h);
    size_t n = sizeof h + (h.lisp_len >= 0 ? static_cast<size_t>(h.lisp_len) + 1 : 0);
    if (int err = requested_failure())
        return finish(ORU_QUEUE, err, "failure requested", buf, n);
    if (h.lisp_len >= 0) {
        if (const char *why = check_text(buf + sizeof h, h.lisp_len))
            return finish(ORU_QUEUE, EINVAL, why, buf, n);
        if (const char *why = check_block(h, buf + sizeof h))
            return finish(ORU_QUEUE, EINVAL, why, buf, n);
    }

    const char *text = buf + sizeof h;
    Queue q = load_queue();
    int err = edit_queue(q, h, text);
    const char *why = err == 0 ? "" : err == ENOENT ? "no such entry" : "out of memory";
    if (err == 0)
        save_queue(q);
    free_queue(q, text);
    return finish(ORU_QUEUE, err, why, buf, n);
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (fd == -1 && request == ORU_SET)
        return answer_set(static_cast<const char *>(arg));
    if (fd == -1 && request == ORU_QUEUE)
        return answer_queue(static_cast<const char *>(arg));
    using Ioctl = int (*)(int, unsigned long, ...);
    return reinterpret_cast<Ioctl>(next_symbol("ioctl"))(fd, request, arg);
}

// Recorded so that a test can see the exact vector handed over, which the
// kernel may change on the way (an empty one gains an empty argument 0).
extern "C" int execv(const char *path, char *const argv[]) noexcept
{
    size_t n = strlen(path) + 1;
    for (char *const *a = argv; *a != nullptr; ++a)
        n += strlen(*a) + 1;
    char *data = static_cast<char *>(malloc(n));
    if (data == nullptr)
        abort();
    char *p = data;
    p = stpcpy(p, path) + 1;
    for (char *const *a = argv; *a != nullptr; ++a)
        p = stpcpy(p, *a) + 1;
    log_record(0, 0, "", data, n);
    free(data);
    // The program runs without the stand-in, as it would on a real kernel;
    // a program of another word size would only complain about it.
    unsetenv("LD_PRELOAD");
    using Execv = int (*)(const char *, char *const[]);
    return reinterpret_cast<Execv>(next_symbol("execv"))(path, argv);
}

namespace {

void grow(const char *path)
{
    const char *more = getenv("ORU_FACILITY_GROW");
    if (more == nullptr)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;  // the tool's own open reports the problem
    write_all(fd, more, strlen(more));
    close(fd);
}

using Fopen = FILE *(*)(const char *, const char *);

} // namespace

// A 32-bit build with large-file offsets calls fopen64 instead of fopen.
extern "C" FILE *fopen(const char *path, const char *mode)
{
    grow(path);
    return reinterpret_cast<Fopen>(next_symbol("fopen"))(path, mode);
}

extern "C" FILE *fopen64(const char *path, const char *mode)
{
    grow(path);
    return reinterpret_cast<Fopen>(next_symbol("fopen64"))(path, mode);
}

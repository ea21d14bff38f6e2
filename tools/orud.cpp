// orud: flush the kernel's queue of ORU policies, delete or replace one
// entry, or append a policy read from a policy file.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oru_request.h"
#include "policy_text.h"

namespace {

const char kOruPath[] = "#oru_path";
const char kEndPath[] = "#end_path";
// Lines are classified by their first piece: at most this many characters.
constexpr size_t kPiece = 9;

void prhelp()
{
    fputs("\nControl of kernel ORU queue.\n"
          "OruLisp policy tools. Free software, without any warranty.\n",
          stderr);
    fputs("orud pos oru_conf_path\n"
          "       -                |  Flush kernel queue\n"
          "       n             -  |  Delete  n-th ORU\n"
          "       n          path  |  Replace n-th ORU\n"
          "       e          path  |  Append ORU to the queue\n"
          "\n",
          stderr);
}

// Short reports are for a user at a terminal; scripts go by the exit status.
void prerr(const char *msg)
{
    int err = errno;
    if (!isatty(0))
        return;
    fprintf(stderr, "orud: %s\n", msg);
    if (err != 0)
        fprintf(stderr, "Error: %s\n", strerror(err));
}

[[noreturn]] void fail_file(const char *fmt, const char *path)
{
    fprintf(stderr, fmt, path);
    exit(1);
}

// Clears the error indicator first so that a report afterwards tells only
// about this request.
bool send(oru_queue *rec)
{
    errno = 0;
    return ioctl(-1, ORU_QUEUE, rec) == 0;
}

// The policy file as it is copied into the record's text area.
struct Policy {
    FILE *f;
    const char *path;
    size_t left;  // bytes still to read: never more than the status query gave
    char *text;
    size_t len;
};

// Next byte of the file, or EOF.  Reading stops at the size the status
// query reported, so a file that grows meanwhile cannot overrun the record.
int next(Policy &p)
{
    if (p.left == 0)
        return EOF;
    int c = getc(p.f);
    if (c == EOF) {
        if (ferror(p.f))
            fail_file("orud: couldn't read orud conf file %s\n", p.path);
        p.left = 0;
        return EOF;
    }
    // The facility takes the text up to a zero byte; refuse rather than
    // queue a policy that would be cut short.
    if (c == 0)
        fail_file("orud: zero byte in orud conf file %s\n", p.path);
    --p.left;
    return c;
}

void put(Policy &p, int c, bool strip)
{
    if (strip && (c == ' ' || c == '\t'))
        return;
    p.text[p.len++] = static_cast<char>(c);
}

// Reads a line's first piece: up to kPiece characters, ending after a line
// feed.  Returns its length, 0 at end of file.
size_t read_piece(Policy &p, char *piece)
{
    size_t n = 0;
    while (n < kPiece) {
        int c = next(p);
        if (c == EOF)
            break;
        piece[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return n;
}

bool starts_with(const char *piece, size_t n, const char *prefix)
{
    size_t k = strlen(prefix);
    return n >= k && memcmp(piece, prefix, k) == 0;
}

// Copies the piece and the rest of its line.  Returns whether the line
// ended with a line feed rather than at end of file.
bool copy_line(Policy &p, const char *piece, size_t n, bool strip)
{
    for (size_t i = 0; i < n; ++i)
        put(p, piece[i], strip);
    if (n > 0 && piece[n - 1] == '\n')
        return true;
    for (;;) {
        int c = next(p);
        if (c == EOF)
            return false;
        put(p, c, strip);
        if (c == '\n')
            return true;
    }
}

// Copies the file into the text area: head up to the "#oru_path" line, the
// path block of "#/" lines and the "#end_path" line without blanks and
// tabs, then the tail.  Sets start and end as offsets from the record.
void copy_policy(Policy &p, oru_queue &head)
{
    char piece[kPiece + 1];
    size_t n;
    for (;;) {
        n = read_piece(p, piece);
        if (n == 0)
            fail_file("orud: no #oru_path in %s\n", p.path);
        bool marker = starts_with(piece, n, kOruPath);
        bool ended = copy_line(p, piece, n, false);
        if (marker) {
            if (!ended)
                fail_file("orud: noting follows #oru_path in %s\n", p.path);
            break;
        }
    }
    head.start = static_cast<int32_t>(sizeof(oru_queue) + p.len);
    for (;;) {
        n = read_piece(p, piece);
        if (n == 0)
            fail_file("orud: no #end_path in %s\n", p.path);
        if (starts_with(piece, n, kEndPath)) {
            head.end = static_cast<int32_t>(sizeof(oru_queue) + p.len);
            if (!copy_line(p, piece, n, true))
                fail_file("orud: no #end_path in %s\n", p.path);
            break;
        }
        if (!starts_with(piece, n, "#/"))
            fail_file("orud: only line begining with #/ allowed between "
                      "#oru_path and #end_path in %s\n",
                      p.path);
        copy_line(p, piece, n, true);
    }
    for (int c; (c = next(p)) != EOF;)
        put(p, c, false);
}

// The text must end with its last form whole (policy_text.h): the facility
// would read whatever it puts after the text into an open form.
void check_whole(const Policy &p)
{
    TextCheck check = check_policy_text(p.text, p.len);
    if (check.fault == TextFault::none)
        return;
    fprintf(stderr, "orud: %s:%d: %s\n", p.path, check.line, text_fault_message(check.fault));
    exit(1);
}

// A request for help is answered with help: it must never flush the queue,
// as every other argument that begins with a minus sign does.
bool asks_for_help(const char *arg)
{
    return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0;
}

} // namespace

int main(int argc, char **argv)
{
    errno = 0;
    if (argc < 2 || argc > 3 || asks_for_help(argv[1])) {
        prhelp();
        return 1;
    }

    // Only the first character is looked at: a leading minus always flushes.
    if (argv[1][0] == '-') {
        oru_queue flush{ORU_QUEUE_FLUSH, 0, 0, 0};
        if (send(&flush)) {
            prerr("ORU queue flushed.");
            return 0;
        }
        prerr("couldn't flush ORU queue.");
        return 1;
    }

    if (argc == 2) {
        prerr("invalid number of arguments");
        return 1;
    }

    int32_t pos = ORU_QUEUE_APPEND;
    if (argv[1][0] != 'e') {
        errno = 0;
        long n = strtol(argv[1], nullptr, 10);
        // Positions are 32-bit words in the record, whatever the size of long.
        if (errno == 0 && (n < INT32_MIN || n > INT32_MAX))
            errno = ERANGE;
        if (errno != 0) {
            prerr("invalid first argument");
            return 1;
        }
        pos = static_cast<int32_t>(n);
    }

    const char *path = argv[2];
    if (path[0] == '-') {
        oru_queue del{ORU_QUEUE_DELETE, pos, 0, 0};
        if (send(&del))
            return 0;
        prerr("couldn't delete ORU from queue.");
        return 1;
    }

    struct stat st;
    if (stat(path, &st) != 0)
        fail_file("orud: couldn't stat orud conf file %s\n", path);
    // The text length must fit the record's 32-bit lisp_len word.
    if (st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > INT32_MAX - sizeof(oru_queue) - 1)
        fail_file("orud: orud conf file %s too large\n", path);
    size_t size = static_cast<size_t>(st.st_size);
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        fail_file("orud: couldn't open orud conf file %s\n", path);

    char *record = static_cast<char *>(malloc(sizeof(oru_queue) + size + 1));
    if (record == nullptr) {
        fputs("orud: couldn't get memory for ORU record, exiting.\n", stderr);
        return 1;
    }
    oru_queue head{0, pos, 0, 0};
    Policy p{f, path, size, record + sizeof(oru_queue), 0};
    copy_policy(p, head);
    fclose(f);
    check_whole(p);
    p.text[p.len] = '\0';
    head.lisp_len = static_cast<int32_t>(p.len);
    memcpy(record, &head, sizeof head);

    printf("start=%d end=%d lisplen=%d\n", static_cast<int>(head.start - 16),
           static_cast<int>(head.end - 16), static_cast<int>(head.lisp_len));
    printf("lisp_len=%d next=%d\n", static_cast<int>(head.lisp_len),
           static_cast<int>(head.next));
    // The diagnostic lines must be out even if the request brings us down.
    fflush(stdout);

    int result = ioctl(-1, ORU_QUEUE, record);
    free(record);
    if (result != 0) {
        fputs("oru: couldn't set ORU.\n", stderr);
        return 1;
    }
    return 0;
}

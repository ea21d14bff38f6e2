// oru: read a policy, bind it to this process through the kernel ORU
// facility, then become the program that the policy is meant for.
#include <errno.h>
#include <limits.h>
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

// readfd grows its buffer in these steps and gives up once it holds more
// than kMaxPolicy bytes at a growth point.
constexpr size_t kGrowStep = 4048;
constexpr size_t kMaxPolicy = 10000000;

void prhelp()
{
    fputs("\nRun program in given ORU.\nVersion 1.1\n"
          "OruLisp policy tools. Free software, without any warranty.\n",
          stderr);
    fputs("oru oru_conf_path argv0 argv1 ... \n\n", stderr);
}

[[noreturn]] void fail(const char *msg)
{
    fputs(msg, stderr);
    exit(1);
}

[[noreturn]] void fail_arg(const char *fmt, const char *arg)
{
    fprintf(stderr, fmt, arg);
    exit(1);
}

// A first argument that starts with a non-negative integer as "%i" reads it
// (strtol with base 0) names an inherited descriptor; anything else is a path.
FILE *open_policy(const char *arg)
{
    char *rest;
    errno = 0;
    long n = strtol(arg, &rest, 0);
    if (rest != arg && n >= 0) {
        // A number beyond the int range cannot be an open descriptor.
        return n <= INT_MAX ? fdopen(static_cast<int>(n), "r") : nullptr;
    }
    struct stat st;
    if (stat(arg, &st) != 0)
        fail_arg("oru: couldn't stat oru conf file %s\n", arg);
    return fopen(arg, "r");
}

// The buffer's allocation doubles (up to the most the steps can reach), so
// that a large policy is not copied once per step.
char *reserve(char *buf, size_t *capacity, size_t size)
{
    if (size <= *capacity)
        return buf;
    constexpr size_t kMostSteps = (kMaxPolicy / kGrowStep + 1) * kGrowStep;
    size_t doubled = *capacity * 2 < kMostSteps ? *capacity * 2 : kMostSteps;
    size_t wanted = size > doubled ? size : doubled;
    char *grown = static_cast<char *>(realloc(buf, wanted));
    if (grown == nullptr)
        fail("oru: couldn't get memory for ORUD, exiting.\n");
    *capacity = wanted;
    return grown;
}

// Reads the stream to its end; the result always ends with a zero byte.
char *readfd(FILE *f, const char *name)
{
    char *buf = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    size_t n = 0;
    int c;
    while ((c = getc(f)) != EOF) {
        if (n + 1 >= size) {
            if (n > kMaxPolicy)
                fail("oru: ORUD file too large, exiting.\n");
            size += kGrowStep;
            buf = reserve(buf, &capacity, size);
        }
        buf[n++] = static_cast<char>(c);
    }
    // A read error must not pass a truncated policy off as the whole one.
    if (ferror(f))
        fail_arg("oru: couldn't read oru conf file %s\n", name);
    if (n == 0)
        fail("oru: ORUD file empty, exiting.\n");
    buf[n] = '\0';
    return buf;
}

// The form appended to the text must be read as a form of its own: a text
// that does not end with its last form whole (policy_text.h) is refused.
void check_whole(const char *text, const char *name)
{
    TextCheck check = check_policy_text(text, strlen(text));
    if (check.fault == TextFault::none)
        return;
    fprintf(stderr, "oru: %s:%d: %s\n", name, check.line, text_fault_message(check.fault));
    exit(1);
}

char *put(char *p, const char *s, size_t n)
{
    memcpy(p, s, n);
    return p + n;
}

// The policy text up to its first zero byte, then the form that sets
// oru_path to the program's path.
char *build_policy(const char *text, const char *path)
{
    size_t textlen = strlen(text);
    size_t len = textlen + oru_path_form(path, nullptr);
    if (len > INT32_MAX - sizeof(oru_policy) - 1)
        return nullptr;
    char *buf = static_cast<char *>(malloc(sizeof(oru_policy) + len + 1));
    if (buf == nullptr)
        return nullptr;
    oru_policy head{static_cast<int32_t>(len)};
    char *p = put(buf, reinterpret_cast<const char *>(&head), sizeof head);
    p = put(p, text, textlen);
    p += oru_path_form(path, p);
    *p = '\0';
    return buf;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        prhelp();
        return 1;
    }
    const char *conf = argv[1];
    const char *program = argv[2];

    FILE *f = open_policy(conf);
    if (f == nullptr)
        fail_arg("oru: couldn't open oru conf file %s\n", conf);
    char *text = readfd(f, conf);
    fclose(f);
    check_whole(text, conf);

    char *policy = build_policy(text, program);
    if (policy == nullptr)
        fail("oru: couldn't get memory for ORU, exiting.\n");
    free(text);

    if (ioctl(-1, ORU_SET, policy) != 0)
        fail("oru: couldn't set ORU.\n");

    // argv[3] on is the program's whole vector; with none it gets an empty one.
    execv(program, argv + 3);
    fprintf(stderr, "oru: Couldn't run %s. %s\n", program, strerror(errno));
    free(policy);
    return 1;
}

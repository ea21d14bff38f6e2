// orucheck: checks a policy before oru or orud hands it to the kernel ORU
// facility.  It reads the text as oru would send it, with the form that
// names the program appended, and reports each finding as FILE:LINE: text:
// a text that does not end with its last form whole, a path block that orud
// would refuse, and every diagnostic of a fresh interpreter that evaluates
// the text, with each builtin that would act outside the interpreter
// refused.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cell.h"
#include "commn.h"
#include "lisp.h"
#include "parse.h"
#include "policy_text.h"
#include "print.h"
#include "symtab.h"
#include "unwind.h"

namespace {

const char kUsage[] =
    "usage: orucheck [-t SECONDS] POLICY [PROGRAM]\n"
    "Checks a policy as oru would hand it over to run PROGRAM (as orud would\n"
    "queue it, without PROGRAM), and reports each finding as FILE:LINE: text.\n"
    "Exit status: 0 when clean, 1 on any finding or failure.\n";

constexpr int kDefaultSeconds = 10;

struct Finding {
    int line;
    std::string text;
};

using Findings = std::vector<Finding>;

[[noreturn]] void fail(const char *fmt, const char *arg)
{
    fprintf(stderr, fmt, arg);
    exit(1);
}

// ---------------------------------------------------------------- the file

bool read_file(const char *path, std::string &text)
{
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int line_at(const std::string &text, size_t offset)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// oru sends the text up to its first zero byte, and refuses an empty file;
// orud refuses a file that holds a zero byte.
void check_bytes(std::string &text, Findings &found)
{
    if (text.empty()) {
        found.push_back({1, "the policy is empty: oru refuses it"});
        return;
    }
    size_t zero = text.find('\0');
    if (zero == std::string::npos)
        return;
    found.push_back({line_at(text, zero),
                     "zero byte: oru sends the text only up to here, orud refuses the file"});
    text.resize(zero);
}

// ---------------------------------------------------------------- the path block

bool starts_with(const std::string &line, const char *prefix)
{
    return line.compare(0, strlen(prefix), prefix) == 0;
}

// The path block as orud reads it: from the first line that begins with
// "#oru_path", only "#/" lines up to a line that begins with "#end_path";
// both marker lines end with a line feed.  A file without the opening
// marker has no block, which only orud needs.
void check_path_block(const std::string &text, Findings &found)
{
    std::vector<std::string> lines;  // each with its line feed, if it has one
    for (size_t at = 0; at < text.size();) {
        size_t lf = text.find('\n', at);
        size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    auto ended = [&](size_t i) { return lines[i].back() == '\n'; };
    size_t open = 0;
    while (open < lines.size() && !starts_with(lines[open], "#oru_path"))
        ++open;
    if (open == lines.size())
        return;
    int open_line = static_cast<int>(open) + 1;
    if (!ended(open)) {
        found.push_back({open_line, "nothing follows #oru_path: orud refuses the file"});
        return;
    }
    for (size_t i = open + 1; i < lines.size(); ++i) {
        int line = static_cast<int>(i) + 1;
        if (starts_with(lines[i], "#end_path")) {
            if (!ended(i))
                found.push_back({line, "#end_path must end with a line feed: orud refuses the file"});
            return;
        }
        if (!starts_with(lines[i], "#/")) {
            found.push_back({line, "only lines beginning with #/ may stand between #oru_path "
                                   "and #end_path: orud refuses the file"});
            return;
        }
    }
    found.push_back({open_line, "no #end_path closes this #oru_path: orud refuses the file"});
}

// ---------------------------------------------------------------- stand-ins

// Builtins that would run processes, write files, end the program or touch
// semaphores are refused while checking: the report is an error, as any.
template <const char *kMessage>
Cell *refused(Cell *args)
{
    c_error(kMessage, args);
}

constexpr char kSystem[] = "system refused while checking";
constexpr char kExit[] = "exit refused while checking";
constexpr char kPipe[] = "pipe refused while checking";
constexpr char kFork[] = "fork refused while checking";
constexpr char kSemget[] = "semget refused while checking";
constexpr char kSemctl[] = "semctl refused while checking";
constexpr char kSemop[] = "semop refused while checking";
constexpr char kOpen[] = "open for output refused while checking";

const Builtin kRefused[] = {
    {"system", refused<kSystem>, false}, {"exit", refused<kExit>, false},
    {"pipe", refused<kPipe>, false},     {"fork", refused<kFork>, false},
    {"semget", refused<kSemget>, false}, {"semctl", refused<kSemctl>, false},
    {"semop", refused<kSemop>, false},
};

Native open_as_built = nullptr;

// open reads files as it always does; (open path :direction :output) is
// refused.  The direction is the third argument, as open itself finds it.
Cell *open_to_read(Cell *args)
{
    Cell *rest = is_pair(args) ? cdr_(args) : nil();
    Cell *after_word = is_pair(rest) ? cdr_(rest) : nil();
    if (is_pair(after_word) && equal(car_(after_word), lookup(":output")) == t())
        refused<kOpen>(args);
    return open_as_built(args);
}

constexpr char kNoCatch[] = "throw that no catch receives";

Native throw_as_built = nullptr;

// A throw to the top level unwinds without a word: it is reported first.
// Only a tag named by an identifier is looked at, which costs no evaluation.
Cell *throw_reported(Cell *args)
{
    Cell *tag = is_pair(args) ? car_(args) : nil();
    Cell *point = tag->type == IDENT ? car_(tag) : nil();
    if (point->type == POINTER &&
        point->car == reinterpret_cast<Word>(&current_lcb()->toplevel)) {
        Cell *rest = cdr_(args);
        c_warning(kNoCatch, is_pair(rest) ? car_(rest) : nil());
    }
    return throw_as_built(args);
}

// Replaces a builtin's definition, and gives back the one it had.
Native replace(const char *name, Native stand_in)
{
    Native as_built = cfr(value(lookup(name)));
    set(lookup(name), newfcell(stand_in));
    return as_built;
}

void install_stand_ins()
{
    register_builtins(kRefused, ORU_COUNT_OF(kRefused));
    open_as_built = replace("open", open_to_read);
    throw_as_built = replace("throw", throw_reported);
}

// ---------------------------------------------------------------- diagnostics

// One diagnostic line, "OruLisp: [***** ] MESSAGE at line N[: CELL]", as
// the message (with the cell) and the reader's line; false for other text.
bool parse_diagnostic(const std::string &report, std::string &message, int &line)
{
    const char prefix[] = "OruLisp: ";
    const char at_line[] = " at line ";
    if (report.compare(0, sizeof prefix - 1, prefix) != 0)
        return false;
    size_t start = report.find_first_not_of("* ", sizeof prefix - 1);
    if (start == std::string::npos)
        return false;
    size_t at = report.find(at_line, start);
    if (at == std::string::npos)
        return false;
    const char *digits = report.c_str() + at + sizeof at_line - 1;
    char *end;
    line = static_cast<int>(strtol(digits, &end, 10));
    if (end == digits)
        return false;
    message = report.substr(start, at - start);
    size_t after = static_cast<size_t>(end - report.c_str());
    if (report.compare(after, 2, ": ") != 0)
        return true;
    size_t cell = report.find_first_not_of(' ', after + 2);
    size_t last = report.find_last_not_of(" \r");
    if (cell != std::string::npos && cell <= last) {
        if (message.back() != ':')
            message += ':';
        message += ' ' + report.substr(cell, last + 1 - cell);
    }
    return true;
}

// ---------------------------------------------------------------- the evaluating child
// The text is evaluated in a child process: a form that never ends is
// stopped there, and nothing the interpreter does can reach orucheck.  The
// child tells each finding as one line to the parent: the reader's line, a
// tab and the text.

int report_fd = -1;

void write_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        ssize_t k = write(fd, data, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            _exit(2);
        data += k;
        n -= static_cast<size_t>(k);
    }
}

void report(int reader_line, const std::string &text)
{
    std::string line = std::to_string(reader_line) + '\t' + text + '\n';
    write_all(report_fd, line.data(), line.size());
}

// The reader's line where its current run began: readfile counts from 1.
volatile sig_atomic_t reader_base = 1;
char timeout_text[64];

// Tells where the reader stands, with only what a signal handler may use.
void on_alarm(int)
{
    char line[32];
    size_t n = 0;
    unsigned value = static_cast<unsigned>(reader_base + current_lcb()->line - 1);
    do
        line[n++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0 && n < sizeof line);
    char out[sizeof line + sizeof timeout_text];
    for (size_t i = 0; i < n; ++i)
        out[i] = line[n - 1 - i];
    size_t k = strlen(timeout_text);
    memcpy(out + n, timeout_text, k);
    write_all(report_fd, out, n + k);
    _exit(0);
}

void arm_alarm(int seconds)
{
    snprintf(timeout_text, sizeof timeout_text,
             "\tevaluation did not end within %d second%s\n", seconds,
             seconds == 1 ? "" : "s");
    struct sigaction action = {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(static_cast<unsigned>(seconds));
}

// The diagnostics the capture has gained since the last call, as findings.
// Returns how many there were.
int report_diagnostics(FILE *capture, off_t &taken)
{
    fflush(stderr);
    off_t end = lseek(STDERR_FILENO, 0, SEEK_CUR);
    std::string text(static_cast<size_t>(end > taken ? end - taken : 0), '\0');
    ssize_t n = pread(fileno(capture), text.data(), text.size(), taken);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    taken = end;
    int count = 0;
    for (size_t at = 0; at < text.size();) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos)
            lf = text.size();
        std::string message;
        int line;
        if (parse_diagnostic(text.substr(at, lf - at), message, line)) {
            report(reader_base + line - 1, message);
            ++count;
        }
        at = lf + 1;
    }
    return count;
}

// The forms of the text, one after the other; after an error, reading goes
// on where the error left the reader, and reader_base carries the line
// count on.  An unwind that nothing reported is a throw no catch received.
void evaluate_forms(FILE *in, FILE *capture)
{
    Lcb *lcb = current_lcb();
    off_t taken = 0;
    for (;;) {
        lcb->toplevel.outer = nullptr;
        lcb->recovery = &lcb->toplevel;
        try {
            readfile(in, stdout, 0);
            report_diagnostics(capture, taken);
            return;
        } catch (const Unwind &) {
        }
        int line = lcb->line;
        if (report_diagnostics(capture, taken) == 0)
            report(reader_base + line - 1, kNoCatch);
        reader_base = reader_base + line - 1;
    }
}

// A fresh interpreter, as orulisp starts one, without a start-up file.
bool start_interpreter()
{
    Lcb *lcb = static_cast<Lcb *>(oru_alloc(sizeof(Lcb)));
    if (lcb == nullptr)
        return false;
    lcbptr = lcb;
    lcb->toplevel.outer = nullptr;
    lcb->recovery = &lcb->toplevel;
    char name[] = "orucheck";
    char *argv[] = {name, nullptr};
    return orulisp_init(1, argv) != nullptr;
}

// Standard input reads nothing, standard output goes nowhere, and standard
// error is captured for its diagnostics.
[[noreturn]] void evaluate_in_child(const std::string &text, int seconds, int fd)
{
    report_fd = fd;
    FILE *capture = tmpfile();
    int quiet = open("/dev/null", O_RDWR);
    FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (capture == nullptr || quiet < 0 || in == nullptr)
        _exit(2);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    if (!start_interpreter())
        _exit(2);
    install_stand_ins();
    arm_alarm(seconds);
    evaluate_forms(in, capture);
    _exit(0);
}

// ---------------------------------------------------------------- evaluation

// The reader's lines against the text's: they differ after a line feed
// inside a string, which the reader does not count, and after a form feed,
// which it does.
class LineMap {
  public:
    explicit LineMap(const std::string &text)
    {
        check_policy_text(text.data(), text.size(), note, this);
    }

    int line_of(int reader_line) const
    {
        auto after = last_line_.upper_bound(reader_line);
        if (after == last_line_.begin())
            return reader_line;
        auto at = std::prev(after);
        return at->second + (reader_line - at->first);
    }

  private:
    static void note(void *self, int reader_line, int line)
    {
        static_cast<LineMap *>(self)->last_line_[reader_line] = line;
    }

    std::map<int, int> last_line_;  // reader line -> last line a token of it ends on
};

std::string read_all(int fd)
{
    std::string got;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

// Every diagnostic of a fresh interpreter that evaluates the text, at the
// text's lines; appended_from is the first line of the form oru appends,
// 0 for none.
void evaluate(const std::string &text, int appended_from, int seconds, Findings &found)
{
    int fds[2];
    if (pipe(fds) != 0)
        fail("orucheck: cannot evaluate the policy: %s\n", strerror(errno));
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        fail("orucheck: cannot evaluate the policy: %s\n", strerror(errno));
    if (child == 0) {
        close(fds[0]);
        evaluate_in_child(text, seconds, fds[1]);
    }
    close(fds[1]);
    std::string reports = read_all(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        fail("orucheck: the interpreter ended on %s\n", strsignal(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("orucheck: %s\n", "the interpreter could not be started");
    LineMap lines(text);
    for (size_t at = 0; at < reports.size();) {
        size_t lf = reports.find('\n', at);
        size_t tab = reports.find('\t', at);
        int line = lines.line_of(atoi(reports.c_str() + at));
        std::string message = reports.substr(tab + 1, lf - tab - 1);
        if (appended_from > 0 && line >= appended_from)
            message += " (in the form oru appends)";
        found.push_back({line, message});
        at = lf + 1;
    }
}

// ---------------------------------------------------------------- the command

struct Options {
    int seconds = kDefaultSeconds;
    const char *policy = nullptr;
    const char *program = nullptr;
};

Options parse_options(int argc, char **argv)
{
    if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        fputs(kUsage, stdout);
        exit(0);
    }
    Options options;
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "-t") == 0) {
        char *end;
        long seconds = strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || end == argv[i + 1] || seconds < 1 || seconds > 86400)
            fail("orucheck: -t wants a number of seconds from 1 to 86400, not %s\n", argv[i + 1]);
        options.seconds = static_cast<int>(seconds);
        i += 2;
    }
    if (argc - i < 1 || argc - i > 2) {
        fputs(kUsage, stderr);
        exit(1);
    }
    options.policy = argv[i];
    options.program = i + 1 < argc ? argv[i + 1] : nullptr;
    return options;
}

// The text as oru hands it over: the policy, then the form naming PROGRAM.
std::string with_oru_path(const std::string &policy, const char *program)
{
    std::string text = policy;
    if (program != nullptr) {
        size_t n = oru_path_form(program, nullptr);
        text.resize(policy.size() + n);
        oru_path_form(program, text.data() + policy.size());
    }
    return text;
}

// Whether the text ends with its last form whole.
bool check_text(const std::string &text, Findings &found)
{
    TextCheck check = check_policy_text(text.data(), text.size());
    if (check.fault == TextFault::none)
        return true;
    found.push_back({check.line, text_fault_message(check.fault)});
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    Options options = parse_options(argc, argv);
    std::string policy;
    if (!read_file(options.policy, policy))
        fail("orucheck: couldn't read policy file %s\n", options.policy);

    Findings found;
    check_bytes(policy, found);
    check_path_block(policy, found);
    // A text that does not end whole would only repeat that finding as
    // errors of the forms it runs into.
    std::string text = with_oru_path(policy, options.program);
    if (check_text(policy, found) && !text.empty()) {
        int appended_from = options.program != nullptr ? line_at(policy, policy.size()) + 1 : 0;
        evaluate(text, appended_from, options.seconds, found);
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    for (const Finding &f : found)
        printf("%s:%d: %s\n", options.policy, f.line, f.text.c_str());
    return found.empty() ? 0 : 1;
}

// unix.cpp: time, processes, environment and files: the clock, running a
// program and waiting for it, leaving, environment variables, opening files
// as streams, and the C library's error indicator.
#include "unix.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "print.h"
#include "symtab.h"

namespace {

constexpr int SYSTEM_MAX_ARGS = 20;     // elements of system beyond these are ignored
constexpr int EXEC_FAILED_STATUS = 127;  // the shell's status for "cannot execute"

time_t last_time;  // get-diff-time counts from here
bool forked_child;  // this process was made by fork: see mark_forked_child

// The text of a string, identifier or constant, whole whatever its length.
// Anything else is reported against the builtin that was given it.
std::string text_of(Cell* arg, const char* complaint) {
  if (c_lenstr(arg) < 0) c_error(complaint, arg);
  return csr_whole(is_symbol(arg) ? nameof(arg) : arg);
}

// A child made by fork or system shares the stdio buffers written so far:
// flushing first keeps pending output from being written twice or late.
void flush_before_fork() { fflush(nullptr); }

// ---------------------------------------------------------------- error indicator

Cell* bstrerrno(Cell*) {
  int error = errno;
  const char* text = strerror(error);
  return newscell(text, static_cast<int32_t>(strlen(text)));
}

Cell* berrno(Cell*) { return newicell(errno); }

// ---------------------------------------------------------------- files

// The mode named by open's third argument; the second is never looked at.
const char* open_mode(Cell* args) {
  if (cdr(args) == nil()) return "r";
  Cell* after_word = cdr(cdr(args));
  Cell* direction = is_pair(after_word) ? car_(after_word) : nil();
  if (equal(direction, lookup(":input")) == t()) return "r";
  if (equal(direction, lookup(":output")) == t()) return "w";
  c_error("is not option for OPEN", direction);
}

Cell* bopen(Cell* args) {
  Cell* name = car(args);
  std::string path = text_of(name, "is not text for OPEN");
  FILE* stream = fopen(path.c_str(), open_mode(args));
  if (stream == nullptr) c_error("could not be opened", name);
  return newocell(stream);
}

// ---------------------------------------------------------------- time

Cell* egetUtime(Cell*) { return newicell(static_cast<int32_t>(time(nullptr))); }

Cell* egetdifftime(Cell*) {
  time_t now = time(nullptr);
  time_t elapsed = now - last_time;
  last_time = now;
  return newicell(static_cast<int32_t>(elapsed));
}

Cell* egettime(Cell*) {
  int fields[DECODED_FIELDS];
  decode_time(time(nullptr), fields);
  Cell* list = cons(nil(), nil());  // the eighth element
  for (int i = DECODED_FIELDS - 1; i >= 0; i--) list = cons(newicell(fields[i]), list);
  return list;
}

// ---------------------------------------------------------------- processes

// The texts of system's first SYSTEM_MAX_ARGS elements, all checked before
// anything runs.
std::vector<std::string> system_words(Cell* args) {
  car(args);  // an empty list is "not PAIR for CAR"
  std::vector<std::string> words;
  for (Cell* rest = args; rest != nil() && words.size() < SYSTEM_MAX_ARGS; rest = cdr(rest))
    words.push_back(text_of(car(rest), "is not text for SYSTEM"));
  return words;
}

// In the child: run the program, or end at once as the shell does when it
// cannot execute one; never return into the interpreter.
[[noreturn]] void exec_child(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(EXEC_FAILED_STATUS);
}

// Children that nothing waits for (those of fork) are reaped by the kernel
// as they end: SIGCHLD is ignored, which raises no signal, so no blocking
// call is ever interrupted by a child's end. Code that waits for a child of
// its own makes and awaits it inside a ChildWait, under which children end
// as zombies again; when it ends, the ones that ended meanwhile are reaped.
void reap_ended_children() {
  signal(SIGCHLD, SIG_IGN);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

class ChildWait {
 public:
  ChildWait() { signal(SIGCHLD, SIG_DFL); }  // also what the child execs with
  ~ChildWait() { reap_ended_children(); }
  ChildWait(const ChildWait&) = delete;
  ChildWait& operator=(const ChildWait&) = delete;
};

// Waits for this child only: a child made earlier by fork is not ours to reap.
int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

Cell* bsystem(Cell* args) {
  std::vector<std::string> words = system_words(args);
  flush_before_fork();
  ChildWait own_child;
  pid_t child = fork();
  if (child == 0) exec_child(words);
  if (child < 0) return newicell(errno);
  return newicell(wait_for(child));
}

Cell* bstop(Cell* args) {
  int status = args == nil() ? 0 : cir(car(args));
  if (forked_child) {
    fflush(nullptr);
    _exit(flush_standard_output(status));
  }
  exit(flush_standard_output(status));
}

// ---------------------------------------------------------------- environment

Cell* bgetenv(Cell* args) {
  std::string name = text_of(car(args), "is not text for GETENV");
  const char* value = getenv(name.c_str());
  if (value == nullptr) return nil();
  return newscell(value, static_cast<int32_t>(strlen(value)));
}

// ---------------------------------------------------------------- registration

static const Builtin OS_BUILTINS[] = {
    {"strerrno", bstrerrno, false},
    {"errno", berrno, false},
    {"open", bopen, false},
    {"get-universal-time", egetUtime, false},
    {"get-diff-time", egetdifftime, false},
    {"get-decoded-time", egettime, false},
    {"system", bsystem, false},
    {"exit", bstop, false},
    {"getenv", bgetenv, false},
};

const char* const os_keywords[] = {":direction", ":input", ":output"};

}  // namespace

void mark_forked_child() { forked_child = true; }

void decode_time(time_t when, int fields[DECODED_FIELDS]) {
  const struct tm* local = localtime(&when);
  fields[0] = local->tm_sec;
  fields[1] = local->tm_min;
  fields[2] = local->tm_hour;
  fields[3] = local->tm_mday;
  fields[4] = local->tm_mon + 1;
  fields[5] = local->tm_year;               // years since 1900
  fields[6] = (local->tm_wday + 6) % 7;     // Monday = 0
}

const char* InitOS() {
  tzset();
  last_time = time(nullptr);
  reap_ended_children();
  register_builtins(OS_BUILTINS, ORU_COUNT_OF(OS_BUILTINS));
  for (const char* name : os_keywords) {
    Cell* keyword = lookup(name);
    set(keyword, keyword);
  }
  const char* startup = getenv("LISPINIT");
  return startup != nullptr ? startup : "init.lsp";
}

// ipc.cpp: pipes, fork and System V semaphores, each a thin builtin over the
// C library call of the same name. Failures are results, not errors: the
// error indicator is left for errno and strerrno.
#include "ipc.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include "symtab.h"
#include "unix.h"

namespace {

// The argument of semctl; the C library leaves its declaration to the caller.
union SemctlArgument {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

// The argument at a position, read as an integer. An empty list is "not PAIR
// for CAR"; a later missing argument reaches cir as nil and is reported there.
int int_arg(int position, Cell* args) {
  return cir(position == 0 ? car(args) : nth(position, args));
}

Cell* error_text() {
  const char* text = strerror(errno);
  return newscell(text, static_cast<int32_t>(strlen(text)));
}

// (read stream . write stream), or the error text when the pipe or one of
// its streams cannot be made.
Cell* bpipe(Cell*) {
  int ends[2];
  if (pipe(ends) < 0) return error_text();
  FILE* writer = fdopen(ends[1], "w");
  FILE* reader = writer != nullptr ? fdopen(ends[0], "r") : nullptr;
  if (reader == nullptr) {
    Cell* text = error_text();
    if (writer != nullptr) fclose(writer); else close(ends[1]);
    close(ends[0]);
    return text;
  }
  return cons(newocell(reader), newocell(writer));
}

// Both processes go on from here; output written so far is flushed first so
// that the child does not write it a second time.
Cell* bfork(Cell*) {
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) mark_forked_child();
  return newicell(child);
}

Cell* bsemget(Cell* args) {
  key_t key = int_arg(0, args);
  int count = int_arg(1, args);
  int flags = int_arg(2, args);
  return newicell(semget(key, count, flags));
}

// Commands whose argument is the address of a buffer: a number typed by the
// user names no buffer of the interpreter, and the kernel must not write
// through a guessed one. Those that only fill a buffer get a scratch one
// (their result is the call's; the contents are dropped); those that read
// one fail as the kernel fails an address it cannot use.
bool fills_buffer(int command) {
  switch (command) {
    case IPC_STAT: case IPC_INFO: case SEM_STAT: case SEM_INFO: case SEM_STAT_ANY:
      return true;
    default:
      return false;
  }
}

bool needs_buffer(int command) {
  return command == IPC_SET || command == GETALL || command == SETALL;
}

int semctl_call(int id, int number, int command, int value) {
  union {
    struct semid_ds set;
    struct seminfo info;
  } scratch;
  SemctlArgument argument;
  argument.val = value;
  if (fills_buffer(command)) argument.buf = &scratch.set;
  if (needs_buffer(command)) {
    errno = EFAULT;
    return -1;
  }
  return semctl(id, number, command, argument);
}

Cell* bsemctl(Cell* args) {
  int id = int_arg(0, args);
  int number = int_arg(1, args);
  int command = int_arg(2, args);
  int value = int_arg(3, args);
  return newicell(semctl_call(id, number, command, value));
}

// Exactly one operation; each field is the low 16 bits of its argument.
Cell* bsemop(Cell* args) {
  int id = int_arg(0, args);
  struct sembuf operation;
  operation.sem_num = static_cast<unsigned short>(int_arg(1, args));
  operation.sem_op = static_cast<short>(int_arg(2, args));
  operation.sem_flg = static_cast<short>(int_arg(3, args));
  return newicell(semop(id, &operation, 1));
}

// A write to a pipe whose reader has gone fails with EPIPE, and the printer
// reports it like any failed write, instead of the signal ending the
// interpreter. Only standard output going away still ends it, quietly, by the
// signal's default action. Runs inside the signal: safe calls only.
void on_broken_pipe(int) {
  int saved_errno = errno;
  struct pollfd out = {STDOUT_FILENO, 0, 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP))) {
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
  }
  errno = saved_errno;
}

// A caught signal is set back to its default in a program that system runs.
void catch_broken_pipes() {
  struct sigaction action = {};
  action.sa_handler = on_broken_pipe;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

static const Builtin IPC_BUILTINS[] = {
    {"pipe", bpipe, false},
    {"fork", bfork, false},
    {"semctl", bsemctl, false},
    {"semget", bsemget, false},
    {"semop", bsemop, false},
};

}  // namespace

void InitIPC() {
  catch_broken_pipes();
  register_builtins(IPC_BUILTINS, ORU_COUNT_OF(IPC_BUILTINS));
}

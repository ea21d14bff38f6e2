// term.cpp: standard input and output on a terminal. Lines are read through
// libedit (BSD licence) where the build has it, else plainly; either way the
// interrupt key discards the line being typed or stops the evaluation.
#include "term.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>
#include <wchar.h>

#include <string>

#include "cell.h"
#include "print.h"

#ifdef ORU_LINE_EDITING
#include <histedit.h>
#endif

bool on_terminal = false;

namespace {

std::string line;         // the line being read, its newline included
size_t next_char = 0;     // the next character of line to hand out
std::string prompt_text;  // shown with the next line read; empty within a form
bool at_end = false;      // end of input, once seen, stays

// Raising the floor makes the next stack check take its slow path, which
// finds the request (cell.h).
void on_interrupt(int) {
  interrupt_requested = 1;
  stack_floor = UINTPTR_MAX;
}

// The floor is found again by the next check.
void clear_interrupt() {
  interrupt_requested = 0;
  stack_floor_known = false;
}

}  // namespace

// The interrupt key is let through only while pselect waits, so a key pressed
// just before the wait ends it rather than leaving a read blocked behind it.
bool await_input(int fd) {
  sigset_t interrupt, others;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &others);
  while (!interrupt_requested) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    int ready = pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &others);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // a failing fd fails its read
  }
  bool interrupted = interrupt_requested;
  sigprocmask(SIG_SETMASK, &others, nullptr);
  return !interrupted;
}

namespace {

// Reads what the terminal has, up to size bytes: 0 at end of input, -1 when
// interrupted or on error.
ssize_t read_terminal(char* bytes, size_t size) {
  if (!await_input(STDIN_FILENO)) return -1;
  ssize_t got;
  do {
    got = read(STDIN_FILENO, bytes, size);
  } while (got < 0 && errno == EINTR && !interrupt_requested);
  return got;
}

// The next line into line, read as the terminal driver edits it; false at
// end of input or when interrupted.
bool read_plain_line() {
  fputs(prompt_text.c_str(), stdout);
  fflush(stdout);
  char chunk[256];
  for (ssize_t got; (got = read_terminal(chunk, sizeof chunk)) > 0;) {
    line.append(chunk, static_cast<size_t>(got));
    if (memchr(chunk, '\n', static_cast<size_t>(got)) != nullptr) return true;
  }
  return !line.empty() && !interrupt_requested;
}

#ifdef ORU_LINE_EDITING

constexpr int HISTORY_SIZE = 1000;

EditLine* editor = nullptr;
History* history_list = nullptr;
std::string history_file;

const char* editor_prompt(EditLine*) { return prompt_text.c_str(); }

// The editor's keys, read through read_terminal. A character of several bytes
// is put together as the locale says; a byte that begins none is dropped.
int read_key(EditLine*, wchar_t* key) {
  char bytes[MB_LEN_MAX];
  size_t count = 0;
  for (;;) {
    if (count > 0) {
      mbstate_t state{};
      size_t used = mbrtowc(key, bytes, count, &state);
      if (used <= count) return 1;
      if (used == static_cast<size_t>(-1) || count == sizeof bytes) {
        memmove(bytes, bytes + 1, --count);
        continue;
      }
    }
    ssize_t got = read_terminal(bytes + count, 1);
    if (got <= 0) {
      *key = L'\0';
      return got == 0 ? 0 : -1;
    }
    count++;
  }
}

// Without an editor, lines are read plainly.
void begin_editing() {
  setlocale(LC_CTYPE, "");  // lets the editor handle the terminal's multibyte text
  history_list = history_init();
  if (history_list == nullptr) return;
  editor = el_init("orulisp", stdin, stdout, stderr);
  if (editor == nullptr) return;
  HistEvent event;
  history(history_list, &event, H_SETSIZE, HISTORY_SIZE);
  history(history_list, &event, H_SETUNIQUE, 1);
  el_set(editor, EL_EDITOR, "emacs");
  el_set(editor, EL_PROMPT, editor_prompt);
  el_set(editor, EL_GETCFN, read_key);
  el_set(editor, EL_HIST, history, history_list);
  el_set(editor, EL_BIND, "^I", "ed-insert", nullptr);  // a Tab is text, as pasted code has it
  if (const char* home = getenv("HOME")) {
    history_file = std::string(home) + "/.orulisp_history";
    history(history_list, &event, H_LOAD, history_file.c_str());
  }
}

// Every line but a blank one joins the history, which is saved at once: a
// session that ends abruptly keeps what it typed.
void remember(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.find_first_not_of(" \t") == std::string::npos) return;
  HistEvent event;
  history(history_list, &event, H_ENTER, text.c_str());
  if (!history_file.empty()) history(history_list, &event, H_SAVE, history_file.c_str());
}

// The next line into line; false at end of input or when interrupted.
bool read_line() {
  if (editor == nullptr) return read_plain_line();
  int count = 0;
  const char* text = el_gets(editor, &count);
  if (text == nullptr || count <= 0) return false;
  line.assign(text, static_cast<size_t>(count));
  remember(line);
  return true;
}

#else

void begin_editing() {}

bool read_line() { return read_plain_line(); }

#endif

// Only blanks or a comment left: the line holds no more of a form.
bool rest_is_empty() {
  size_t rest = line.find_first_not_of(" \t\r\n", next_char);
  return rest == std::string::npos || line[rest] == ';';
}

}  // namespace

void take_interrupt() {
  clear_interrupt();
  fputc('\n', stdout);  // after the key's echo, the report starts a line
  fflush(stdout);
  report_interrupt();
}

namespace {

// Whether getc has bytes of file at hand, so that it does not wait for them.
bool bytes_buffered(FILE* file) {
#ifdef __GLIBC__
  return file->_IO_read_ptr < file->_IO_read_end;
#else
  (void)file;
  return true;  // unknown: getc is not held up by a wait here
#endif
}

}  // namespace

// A read that waits for the file is broken off by the interrupt key, which
// is then taken; any other signal that breaks it off makes it try again.
int file_getc(FILE* file) {
  if (!on_terminal) return getc(file);
  for (;;) {
    int fd = fileno(file);
    if (fd >= 0 && !bytes_buffered(file) && !await_input(fd)) take_interrupt();
    errno = 0;
    int ch = getc(file);
    if (ch != EOF || !ferror(file) || errno != EINTR) return ch;
    clearerr(file);
    if (interrupt_requested) take_interrupt();
  }
}

void term_begin() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  on_terminal = true;
  begin_editing();
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the interrupt key ends a pending read
  sigaction(SIGINT, &action, nullptr);
}

// An interrupt while a line is typed discards it. On a form's first line the
// prompt comes again; within a form, or in a read of the program's, what was
// read is abandoned and the interrupt taken.
int term_getc() {
  while (next_char >= line.size()) {
    if (at_end) return EOF;
    fflush(stdout);
    line.clear();
    next_char = 0;
    if (read_line()) {
      prompt_text.clear();
    } else if (interrupt_requested) {
      line.clear();  // a part line read plainly
      if (prompt_text.empty()) take_interrupt();
      clear_interrupt();
      fputc('\n', stdout);
    } else {
      at_end = true;
      fputc('\n', stdout);  // the shell's prompt starts on a line of its own
      return EOF;
    }
  }
  return static_cast<unsigned char>(line[next_char++]);
}

void term_ungetc(int ch) {
  if (ch != EOF && next_char > 0) next_char--;
}

void term_prompt(long used) {
  char text[32];
  snprintf(text, sizeof text, "%ld> ", used);
  fputc('\n', stdout);
  if (rest_is_empty()) {
    prompt_text = text;
  } else {
    fputs(text, stdout);
  }
  fflush(stdout);
}

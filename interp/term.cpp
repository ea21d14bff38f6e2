// term.cpp: standard input and output on a terminal. Lines are read through
// libedit (BSD licence) where the build has it, else plainly; either way the
// interrupt key discards the line being typed or stops the evaluation, and
// the later lines of a form get a prompt of their own. The editor completes
// names with Tab and keeps each form as one entry of its history.
#include "term.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cell.h"
#include "commn.h"
#include "lex.h"
#include "print.h"
#include "symtab.h"
#include "unwind.h"

#ifdef ORU_LINE_EDITING
#include <histedit.h>
#endif

bool on_terminal = false;

namespace {

std::string line;      // the line being read, its newline included
size_t next_char = 0;  // the next character of line to hand out
bool at_end = false;   // end of input, once seen, stays

// What the next line read holds: the start of a form (after the prompt),
// more of a form (after the continuation prompt), or input that the
// program's own reads take (after no prompt).
enum class Awaiting { form, rest_of_form, program };
Awaiting awaiting = Awaiting::program;
std::string prompt_text;        // "N> ", N the count of cells in use
std::string continuation_text;  // as wide as the prompt: the form's text lines up

const char* shown_prompt() {
  switch (awaiting) {
    case Awaiting::form: return prompt_text.c_str();
    case Awaiting::rest_of_form: return continuation_text.c_str();
    case Awaiting::program: break;
  }
  return "";
}

// Only blanks or a comment from character from on: no more of a form there.
bool blank_from(size_t from) {
  size_t rest = line.find_first_not_of(" \t\r\n", from);
  return rest == std::string::npos || line[rest] == ';';
}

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
  fputs(shown_prompt(), stdout);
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

const char* editor_prompt(EditLine*) { return shown_prompt(); }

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

// Whether more keys have come already, as when text is pasted.
bool keys_waiting() {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(STDIN_FILENO, &readable);
  timeval now = {};
  return select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &now) > 0;
}

// A name that the reader reads back as the identifier: identifier characters
// only, none that it folds (A-Z) or takes as an escape, not a number's start.
bool typable(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    int ch = static_cast<unsigned char>(c);
    if (ch <= ' ' || ch > '~' || ch == '\\' || (ch >= 'A' && ch <= 'Z') || !ident_char_p(ch)) return false;
  }
  return true;
}

// The typable names of the symbol table that begin with prefix, sorted.
std::vector<std::string> names_beginning(std::string_view prefix) {
  std::vector<std::string> names;
  try {
    for (Cell& head : current_lcb()->symtab) {
      for (Cell* l = cdr_(&head); l != nil(); l = cdr_(l)) {
        Cell* name = nameof(car_(l));
        if (!is_string(name)) continue;
        std::string_view text(csr(name), static_cast<size_t>(string_length(name)));
        if (text.starts_with(prefix) && typable(text)) names.emplace_back(text);
      }
    }
  } catch (const Unwind&) {  // a property list a program broke (reported): nothing to offer
    return {};
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string common_prefix(const std::vector<std::string>& names) {
  std::string common = names.front();
  for (const std::string& name : names)
    common.resize(static_cast<size_t>(std::mismatch(common.begin(), common.end(), name.begin(), name.end()).first -
                                       common.begin()));
  return common;
}

// The names below the line being edited, which the editor then shows again.
void list_names(const std::vector<std::string>& names) {
  constexpr size_t SHOWN = 100;
  constexpr size_t WIDTH = 79;
  fputc('\n', stdout);
  size_t column = 0;
  for (size_t i = 0; i < names.size() && i < SHOWN; i++) {
    if (column > 0 && column + 2 + names[i].size() > WIDTH) {
      fputc('\n', stdout);
      column = 0;
    } else if (column > 0) {
      fputs("  ", stdout);
      column += 2;
    }
    fputs(names[i].c_str(), stdout);
    column += names[i].size();
  }
  if (names.size() > SHOWN) printf("\n... %zu names in all", names.size());
  fputc('\n', stdout);
  fflush(stdout);
}

unsigned char insert(EditLine* el, const std::string& text) {
  return el_insertstr(el, text.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
}

// Tab completes the name before the cursor from the symbol table as far as
// the names that begin with it agree, or lists them when they agree no
// further. Where there is nothing to complete (after a separator, a name
// none extends, keys pasted in behind the Tab) the Tab itself is inserted:
// no input is ever lost, and pasted code keeps its meaning.
unsigned char complete_name(EditLine* el, int) {
  const LineInfo* info = el_line(el);
  const char* start = info->cursor;
  while (start > info->buffer && ident_char_p(static_cast<unsigned char>(start[-1]))) start--;
  while (start < info->cursor && *start == ',') start++;  // an unquote's comma
  std::string prefix(start, info->cursor);
  for (char& c : prefix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // as the reader folds
  std::vector<std::string> names;
  if (!prefix.empty() && !keys_waiting()) names = names_beginning(prefix);
  if (names.empty() || (names.size() == 1 && names.front() == prefix)) return insert(el, "\t");
  std::string common = common_prefix(names);
  if (common.size() > prefix.size()) return insert(el, common.substr(prefix.size()));
  list_names(names);
  return CC_REDISPLAY;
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
  el_set(editor, EL_ADDFN, "orulisp-complete", "Complete a name, or insert a Tab", complete_name);
  el_set(editor, EL_BIND, "^I", "orulisp-complete", nullptr);
  if (const char* home = getenv("HOME")) {
    history_file = std::string(home) + "/.orulisp_history";
    history(history_list, &event, H_LOAD, history_file.c_str());
  }
}

std::string entry;  // the history entry of the form being typed

// The newest entry gives way to text. (H_REPLACE would not free the string
// it replaces; H_DEL hands it to the caller to free.)
void replace_newest(const std::string& text) {
  HistEvent event;
  if (history(history_list, &event, H_FIRST) >= 0 && history(history_list, &event, H_DEL, event.num) >= 0)
    free(const_cast<char*>(event.str));
  history(history_list, &event, H_ENTER, text.c_str());
}

// A form typed over several lines is one entry of the history, its lines
// joined as typed; any other line but a blank one is an entry of its own.
// The history is saved at once: a session that ends abruptly keeps what it
// typed.
void remember(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  HistEvent event;
  if (awaiting == Awaiting::rest_of_form && !entry.empty()) {
    entry += '\n';
    entry += text;
    replace_newest(entry);
  } else {
    if (text.find_first_not_of(" \t") == std::string::npos) return;
    entry = text;
    history(history_list, &event, H_ENTER, entry.c_str());
  }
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

// Whether getc of file would wait on its descriptor: nothing is buffered,
// and the descriptor is open for reading (a pipe's write end never becomes
// readable, and its read fails at once).
bool may_wait(FILE* file) {
  int fd = fileno(file);
  if (fd < 0 || bytes_buffered(file)) return false;
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

}  // namespace

// A read that waits for the file is broken off by the interrupt key, which
// is then taken; any other signal that breaks it off makes it try again.
int file_getc(FILE* file) {
  if (!on_terminal) return getc(file);
  for (;;) {
    if (may_wait(file) && !await_input(fileno(file))) take_interrupt();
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
// read is abandoned and the interrupt taken. A blank line leaves the prompt
// for the next.
int term_getc() {
  while (next_char >= line.size()) {
    if (at_end) return EOF;
    fflush(stdout);
    line.clear();
    next_char = 0;
    if (read_line()) {
      if (awaiting == Awaiting::form && !blank_from(0)) awaiting = Awaiting::rest_of_form;
    } else if (interrupt_requested) {
      line.clear();  // a part line read plainly
      if (awaiting != Awaiting::form) take_interrupt();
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

// Where the line holds more after the form just evaluated, the prompt is
// written at once and the next form read from there on.
void term_prompt(long used) {
  char text[32];
  snprintf(text, sizeof text, "%ld> ", used);
  prompt_text = text;
  continuation_text = std::string(prompt_text.size() > 4 ? prompt_text.size() - 4 : 0, ' ') + "... ";
  fputc('\n', stdout);
  if (blank_from(next_char)) {
    awaiting = Awaiting::form;
  } else {
    fputs(text, stdout);
    awaiting = Awaiting::rest_of_form;
  }
  fflush(stdout);
}

void term_form_read() { awaiting = Awaiting::program; }

// script.cpp: oruscript, the interpreter for files run as scripts and for
// expressions given on the command line: its options and its top level,
// which an uncaught error ends.
#include "script.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cell.h"
#include "lisp.h"
#include "parse.h"
#include "print.h"
#include "unwind.h"

#ifndef ORU_VERSION
#define ORU_VERSION "unknown"
#endif

namespace {

constexpr int FAILED = 1;  // an uncaught error, or a file that cannot be run
constexpr int MISUSED = 2;  // a command line oruscript does not take

const char USAGE[] =
    "usage: oruscript FILE [ARG...]\n"
    "       oruscript -e EXPR...\n"
    "       oruscript --help | --version\n";

const char HELP[] =
    "\n"
    "Runs FILE as an OruLisp program: its forms are evaluated in turn and\n"
    "nothing is printed but what they print. A first line beginning with #!\n"
    "is skipped. command-line-args is FILE followed by the ARGs. The exit\n"
    "status is 0 at the end of FILE, n after (exit n), and 1 after an error\n"
    "that nothing catches, which stops the program; the report names the file,\n"
    "the line and the calls the error happened in.\n"
    "\n"
    "  -e EXPR...  evaluate each EXPR and print its values, one a line\n"
    "  --          the next word is FILE, even if it begins with -\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "The start-up file is read only when LISPINIT names one. Standard input\n"
    "is left to the program.\n";

// What the command line asks for.
enum class Action { run_file, evaluate, help, version, misuse };

struct Request {
  Action action;
  int first;  // run_file: FILE's word, the first of command-line-args; evaluate: the first EXPR's
};

Request parse_command_line(int argc, char** argv) {
  if (argc < 2) return {Action::misuse, 0};
  const char* option = argv[1];
  if (strcmp(option, "--help") == 0) return {Action::help, 0};
  if (strcmp(option, "--version") == 0) return {Action::version, 0};
  if (strcmp(option, "-e") == 0) return {argc > 2 ? Action::evaluate : Action::misuse, 2};
  if (strcmp(option, "--") == 0) return {argc > 2 ? Action::run_file : Action::misuse, 2};
  if (option[0] == '-' && option[1] != '\0') {
    fprintf(stderr, "oruscript: unknown option %s\n", option);
    return {Action::misuse, 0};
  }
  return {Action::run_file, 1};
}

// Runs a reading loop under the top level: false when an unwind reached it,
// after the report and the chain of calls it left.
template <typename Loop>
bool under_top_level(Loop loop) {
  arm_toplevel(current_lcb());
  try {
    loop();
    return true;
  } catch (const Unwind&) {
    write_call_chain();
    return false;
  }
}

// A file's forms, run without a word: false after an uncaught error, or
// when the file cannot be read, which is reported with what the file is.
bool run_quietly(const char* path, const char* what) {
  bool readable = true;
  bool finished = under_top_level([&] { readable = rawread(path, 0, 0) != 0; });
  if (finished && !readable) fprintf(stderr, "oruscript: cannot read %s%s: %s\n", what, path, strerror(errno));
  return finished && readable;
}

// The start-up file, only when LISPINIT names one.
bool run_startup_file() {
  const char* path = getenv("LISPINIT");
  return path == nullptr || path[0] == '\0' || run_quietly(path, "the start-up file ");
}

// An expression's forms are read from a stream over its text, with a
// newline after it to end its last token, and their values printed as the
// loop over a file prints them.
bool evaluate(const char* expression) {
  std::string text = std::string(expression) + "\n";
  FILE* stream = fmemopen(text.data(), text.size(), "r");
  if (stream == nullptr) {
    fprintf(stderr, "oruscript: cannot read an expression: %s\n", strerror(errno));
    return false;
  }
  return under_top_level([&] { runfile(stream, 1, nullptr); });
}

bool evaluate_all(int count, char** texts) {
  for (int i = 0; i < count; i++)
    if (!evaluate(texts[i])) return false;
  return true;
}

// The interpreter started, the request carried out and the interpreter
// ended: the exit status. command-line-args is FILE and the ARGs, or the
// program's name alone for expressions.
int run(const Request& request, int argc, char** argv) {
  bool script = request.action == Action::run_file;
  int words = script ? argc - request.first : 1;
  char** first_word = script ? argv + request.first : argv;
  if (new_control_block() == nullptr || orulisp_init(words, first_word) == nullptr) {
    fputs("oruscript: initialisation failed\n", stderr);
    return FAILED;
  }
  diagnostics_say_where = true;
  bool done = run_startup_file();
  if (done && script) done = run_quietly(argv[request.first], "");
  if (done && !script) done = evaluate_all(argc - request.first, argv + request.first);
  end_control_block();
  return flush_standard_output(done ? 0 : FAILED);
}

}  // namespace

int oruscript_main(int argc, char** argv) {
  Request request = parse_command_line(argc, argv);
  switch (request.action) {
    case Action::help:
      fputs(USAGE, stdout);
      fputs(HELP, stdout);
      return flush_standard_output(0);
    case Action::version:
      fputs("oruscript (OruLisp) " ORU_VERSION "\n", stdout);
      return flush_standard_output(0);
    case Action::misuse:
      fputs(USAGE, stderr);
      return MISUSED;
    default:
      return run(request, argc, argv);
  }
}

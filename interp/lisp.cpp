// lisp.cpp: start-up and top level of orulisp (initialisation, the start-up
// file, the interactive loop), and the user-space platform functions.
#include "lisp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cell.h"
#include "eval.h"
#include "ipc.h"
#include "lispmath.h"
#include "parse.h"
#include "print.h"
#include "unix.h"

// ================================================================ platform

extern "C" {
Lcb* lcbptr = nullptr;
}

long oru_alloc_budget = -1;

void* oru_alloc(size_t bytes) {
  if (oru_alloc_budget == 0) return nullptr;
  if (oru_alloc_budget > 0) oru_alloc_budget--;
  return malloc(bytes);
}

void oru_free(void* block) { free(block); }

void oru_console(const char* fmt, int value) { printf(fmt, value); }

// ================================================================ start-up

// The top level is the outermost recovery point: every unwind ends there
// unless a catch receives it first.
static void arm_toplevel(Lcb* lcb) {
  lcb->toplevel.outer = nullptr;
  lcb->recovery = &lcb->toplevel;
}

// command-line-args: every word, the program's name first, as a string.
static void bind_command_line(int argc, char** argv) {
  Cell* words = nil();
  for (int i = argc - 1; i >= 0; i--)
    words = cons(newscell(argv[i], static_cast<int32_t>(strlen(argv[i]))), words);
  set(lookup("command-line-args"), reference(words));
}

static void bind_error_tag(Lcb* lcb) {
  set(lookup("error-tag"), newvoidcell(&lcb->toplevel));
}

// The modules in their fixed order: it decides the order in which builtin
// names enter the symbol table and which identifiers exist for later ones.
static const char* init_modules(Lcb* lcb) {
  InitLcb(lcb);
  arm_toplevel(lcb);
  InitCells();
  InitSymtab();
  InitParse();
  InitPrint();
  InitEval();
  const char* startup_file = InitOS();
  InitIPC();
  InitMath();
  return startup_file;
}

const char* orulisp_init(int argc, char** argv) {
  Lcb* lcb = current_lcb();
  try {
    const char* startup_file = init_modules(lcb);
    bind_command_line(argc, argv);
    bind_error_tag(lcb);
    return startup_file;
  } catch (const Unwind&) {
    return nullptr;
  }
}

// ================================================================ top level

// An error in the start-up file abandons the rest of it.
static void run_startup_file(const char* path) {
  arm_toplevel(current_lcb());
  try {
    if (!rawread(path, 0, 1)) fprintf(stderr, "; cannot read %s, continuing...\n", path);
  } catch (const Unwind&) {
    fputs("; skipping files...", stderr);
  }
  fflush(stderr);
}

// The interactive loop on standard input; an error starts it afresh.
static void run_interactive() {
  for (;;) {
    arm_toplevel(current_lcb());
    try {
      readfile(stdin, stdout, 1);
      return;
    } catch (const Unwind&) {
      fputs("back to top level...\n", stdout);
    }
  }
}

int orulisp_main(int argc, char** argv) {
  Lcb* lcb = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
  if (lcb == nullptr) {
    fputs("OruLisp: no memory for the control block\n", stderr);
    fputs("Intialisation error, exiting...\n", stdout);
    return -1;
  }
  lcbptr = lcb;
  arm_toplevel(lcb);
  const char* startup_file = orulisp_init(argc, argv);
  if (startup_file == nullptr) {
    fputs("Intialisation error, exiting...\n", stdout);
    return -1;
  }
  run_startup_file(startup_file);
  run_interactive();
  set_thrown(nil());  // the control block's last hold on a cell
  FreeLcb(lcb);
  lcbptr = nullptr;
  return 0;
}

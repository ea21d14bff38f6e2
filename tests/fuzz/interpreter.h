// interpreter.h: what the fuzz targets that run the interpreter in-process
// share: starting and stopping it, and calling a builtin directly.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "cell.h"
#include "commn.h"
#include "gc.h"
#include "lisp.h"
#include "symtab.h"

namespace fuzz {

inline Lcb* lcb = nullptr;

// A fresh interpreter, initialised as the program initialises it (modules,
// command-line-args, error-tag), without a start-up file.
inline void start_interpreter(const char* name) {
  lcb = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
  lcbptr = lcb;
  lcb->toplevel.outer = nullptr;
  lcb->recovery = &lcb->toplevel;
  char* argv[] = {const_cast<char*>(name), nullptr};
  if (orulisp_init(1, argv) == nullptr) {
    fprintf(stderr, "%s: initialisation failed\n", name);
    abort();
  }
}

inline void stop_interpreter() {
  FreeLcb(lcb);
  lcbptr = lcb = nullptr;
}

// Makes the top level the only recovery point again after an unwind.
inline void rearm_toplevel() {
  lcb->toplevel.outer = nullptr;
  lcb->recovery = &lcb->toplevel;
}

inline int in_use() { return lcb->pool_size - lcb->free_count; }

// Calls the builtin that a name holds with one argument.
inline Cell* call1(const char* name, Cell* arg) {
  Cell* args = reference(cons(arg, nil()));
  Cell* result = cfr(value(lookup(name)))(args);
  reference(result);
  purge(args);
  dereference(result);
  return result;
}

}  // namespace fuzz

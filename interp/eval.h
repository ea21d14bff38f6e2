// eval.h: evaluation, application, shallow binding and the trace; the guard
// that keeps every recursive walk of the interpreter inside the machine stack.
#pragma once
#include "cell.h"

// eval itself is declared in cell.h (the symbol module calls it).
Cell* eval_list(Cell* head, Cell* args);
Cell* ref_evlis(Cell* forms);
Cell* apply(Cell* fn, Cell* args);
Cell* ap_lambda(Cell* body, Cell* params, Cell* args);
Cell* savelis(Cell* params);
void setlis(Cell* params, Cell* args);
void restorlis(Cell* saved);
Cell* evprogn(Cell* forms);
void traceaux(const char* text);
void trace_exp_aux(Cell* c);
void printn_spaces(int count);
void InitEval();

// ---------------------------------------------------------------- stack guard
// Recursion (eval, the reader, the printer, equal, the reference walks) must
// stop before the machine stack does. The stack grows down; oru_stack_floor is
// the lowest frame address allowed, 0 until init_stack_guard has run (no
// check). Call check_stack() at the top of every recursive function.

extern "C" {
extern uintptr_t oru_stack_floor;
// Reports through serr that nesting is too deep for the stack; never returns.
[[noreturn]] void oru_stack_exhausted();
}

// Sets the floor from the stack size limit, measured from the caller's frame:
// call it once, early, from a shallow frame (InitEval does).
void init_stack_guard();

static inline void check_stack() {
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < oru_stack_floor) oru_stack_exhausted();
}

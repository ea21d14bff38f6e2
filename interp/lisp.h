// lisp.h: the program's start-up and top level.
#pragma once

struct Cell;
struct Lcb;

// The whole program: start-up, the start-up file, the interactive loop.
int orulisp_main(int argc, char** argv);

// Allocation of the control block aside, everything the program does before
// the start-up file: lcbptr must already point at an allocated block. Returns
// the start-up file's name, or null when initialisation failed.
const char* orulisp_init(int argc, char** argv);

// A control block for a run, lcbptr pointing at it and its top level armed;
// null when memory refuses it. end_control_block gives it back at the end.
Lcb* new_control_block();
void end_control_block();

// The top level is the outermost recovery point: every unwind ends there
// unless a catch receives it first.
void arm_toplevel(Lcb* lcb);

// After an error for want of memory, the reserve joins the free list; a
// top level that goes on after an error calls this first.
void release_cell_reserve();

// Holds cells aside for the top level to read and run a form with after the
// heap has run out; a no-op while they are held.
void arm_cell_reserve();

// For tests: the first cell of the reserve while it is held (chained through
// the cdr, ending at nil), else null. Its cells are neither free nor in use.
Cell* held_cell_reserve();

// For tests: while non-negative, the number of heap blocks oru_alloc still
// hands out before it fails. -1 (the default) never fails.
extern long oru_alloc_budget;

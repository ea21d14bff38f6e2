// lisp.h: the program's start-up and top level.
#pragma once

struct Cell;

// The whole program: start-up, the start-up file, the interactive loop.
int orulisp_main(int argc, char** argv);

// Allocation of the control block aside, everything the program does before
// the start-up file: lcbptr must already point at an allocated block. Returns
// the start-up file's name, or null when initialisation failed.
const char* orulisp_init(int argc, char** argv);

// Holds cells aside for the top level to read and run a form with after the
// heap has run out; a no-op while they are held.
void arm_cell_reserve();

// For tests: the first cell of the reserve while it is held (chained through
// the cdr, ending at nil), else null. Its cells are neither free nor in use.
Cell* held_cell_reserve();

// For tests: while non-negative, the number of heap blocks oru_alloc still
// hands out before it fails. -1 (the default) never fails.
extern long oru_alloc_budget;

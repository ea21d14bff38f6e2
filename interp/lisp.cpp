// lisp.cpp: start-up and top level of orulisp (initialisation, the start-up
// file, the interactive loop), and the user-space platform functions.
#include "lisp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cell.h"
#include "eval.h"
#include "gc.h"
#include "ipc.h"
#include "lispmath.h"
#include "parse.h"
#include "print.h"
#include "symtab.h"
#include "term.h"
#include "unix.h"
#include "unwind.h"

// ================================================================ platform

extern "C" {
Lcb* lcbptr = nullptr;
}

long oru_alloc_budget = -1;

static void* heap_block(size_t bytes) {
  if (oru_alloc_budget == 0) return nullptr;
  if (oru_alloc_budget > 0) oru_alloc_budget--;
  return malloc(bytes);
}

// ================================================================ cell reserve
// Once the heap refuses a block and the free list is empty, even reading the
// form that would free memory needs cells. A reserve of cells is held aside
// for that, outside the pool's counts (neither the prompt nor room sees it):
// when an error for want of memory reaches the top level, the reserve joins
// the free list, and a prompt arms it again once the pool can spare it.

constexpr int RESERVE_CELLS = CELLS_PER_BLOCK;

static struct {
  Cell* cells = nullptr;  // chained through the cdr, ending at nil
  bool heap_refused = false;  // an allocation failed since the top level last looked
} reserve;

void* oru_alloc(size_t bytes) {
  void* block = heap_block(bytes);
  if (block == nullptr) reserve.heap_refused = true;
  return block;
}

// RESERVE_CELLS cells off the free list, which holds at least as many.
static Cell* take_free_cells(Lcb* lcb) {
  Cell* first = lcb->free_list;
  Cell* last = first;
  for (int i = 1; i < RESERVE_CELLS; i++) last = cdr_(last);
  lcb->free_list = cdr_(last);
  set_cdr(last, nil());
  lcb->free_count -= RESERVE_CELLS;
  lcb->pool_size -= RESERVE_CELLS;
  return first;
}

// The cells of a new block, chained as free cells are, or null when the heap
// refuses. The block goes behind the newest one, whose fill stays as it is.
static Cell* take_new_block(Lcb* lcb) {
  CellBlock* block = static_cast<CellBlock*>(heap_block(sizeof(CellBlock)));
  if (block == nullptr) return nullptr;
  for (int i = 0; i < CELLS_PER_BLOCK; i++) {
    Cell* c = &block->cells[i];
    c->count = 0;
    c->type = PAIR;
    set_car(c, nil());
    set_cdr(c, i + 1 < CELLS_PER_BLOCK ? &block->cells[i + 1] : nil());
  }
  if (lcb->blocks == nullptr) {
    block->older = nullptr;
    lcb->blocks = block;
    lcb->block_fill = CELLS_PER_BLOCK;
  } else {
    block->older = lcb->blocks->older;
    lcb->blocks->older = block;
  }
  return block->cells;
}

// Spare cells come from the free list when it holds the reserve twice over
// (so that what is left still serves), else from a block the heap still gives.
void arm_cell_reserve() {
  if (reserve.cells != nullptr) return;
  Lcb* lcb = current_lcb();
  reserve.cells = lcb->free_count >= 2 * RESERVE_CELLS ? take_free_cells(lcb) : take_new_block(lcb);
}

Cell* held_cell_reserve() { return reserve.cells; }

void release_cell_reserve() {
  bool wanted = reserve.heap_refused;
  reserve.heap_refused = false;
  if (!wanted || reserve.cells == nullptr) return;
  Lcb* lcb = current_lcb();
  Cell* last = reserve.cells;
  while (cdr_(last) != nil()) last = cdr_(last);
  set_cdr(last, lcb->free_list);
  lcb->free_list = reserve.cells;
  lcb->free_count += RESERVE_CELLS;
  lcb->pool_size += RESERVE_CELLS;
  reserve.cells = nullptr;
}

void oru_free(void* block) { free(block); }

void oru_console(const char* fmt, unsigned long value) { printf(fmt, value); }

// ================================================================ start-up

void arm_toplevel(Lcb* lcb) {
  lcb->toplevel.outer = nullptr;
  lcb->toplevel.mark = static_cast<size_t>(lcb->holds_top - lcb->holds);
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
  InitHoldStack();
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
  reserve = {};  // any earlier reserve went with its control block
  try {
    const char* startup_file = init_modules(lcb);
    bind_command_line(argc, argv);
    bind_error_tag(lcb);
    arm_cell_reserve();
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
    release_cell_reserve();
    write_call_chain();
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
      release_cell_reserve();
      write_call_chain();
      fputs("back to top level...\n", stdout);
    }
  }
}

Lcb* new_control_block() {
  Lcb* lcb = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
  if (lcb == nullptr) return nullptr;
  lcbptr = lcb;
  lcb->holds = lcb->holds_top = lcb->holds_end = nullptr;  // InitLcb has not run yet
  arm_toplevel(lcb);
  return lcb;
}

void end_control_block() {
  set_thrown(nil());  // the control block's last hold on a cell
  FreeLcb(current_lcb());
  lcbptr = nullptr;
}

int orulisp_main(int argc, char** argv) {
  if (new_control_block() == nullptr) {
    fputs("OruLisp: no memory for the control block\n", stderr);
    fputs("Intialisation error, exiting...\n", stdout);
    return -1;
  }
  const char* startup_file = orulisp_init(argc, argv);
  if (startup_file == nullptr) {
    fputs("Intialisation error, exiting...\n", stdout);
    return -1;
  }
  // At a terminal, as term_begin will find it.
  diagnostics_say_where = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  run_startup_file(startup_file);
  term_begin();
  run_interactive();
  end_control_block();
  return flush_standard_output(0);
}

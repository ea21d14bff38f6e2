// commn.h: the cell store: cells, constructors, accessors, equality and
// single-cell operations, and the store's in-line fast paths.
#pragma once

#include "cell.h"

// ---------------------------------------------------------------- commn
// Cell store, constructors, accessors, equality, single-cell operations.

extern "C" {
Cell* get_cell();
Cell* cons(Cell* a, Cell* d);
Cell* newicell(int32_t i);
Cell* newflocell(float f);
Cell* newscell(const char* bytes, int32_t length);
Cell* newfcell(Native fn);
Cell* newffcell(Native fn);
Cell* newocell(void* stream);
Cell* newvoidcell(void* address);

char* csr(Cell* c);
int32_t cir(Cell* c);
float cflor(Cell* c);
void* cor(Cell* c);
Native cfr(Cell* c);
void* cvoidr(Cell* c);
int ccr(Cell* c);
Cell* fixp(Cell* c);
void rplcf(Cell* c, Native fn, int type);
void rplci(Cell* c, Word w);
Cell* nth(int n, Cell* list);
Cell* member(Cell* x, Cell* list);
Cell* equal(Cell* a, Cell* b);
Cell* eq(Cell* a, Cell* b);
Cell* c_tostr(char* dest, Cell* c);
int c_lenstr(Cell* c);

void InitLcb(Lcb* lcb);
void InitCells();
void FreeLcb(Lcb* lcb);

Cell* c_link(Word* slot, Cell* c);
Cell* c_alinkcell(Cell* pair, Cell* c);
Cell* c_dlinkcell(Cell* pair, Cell* c);
Cell* c_decr(Cell* c);
void c_unlinkaux(Cell* c);
void c_release(Cell* c);
void purgebstr(Cell* c, Lcb* lcb);
int c_circularp(Cell* p, Cell* x);
void c_movecell(Cell* target, Cell* source);
Cell* c_replace(Cell* target, Cell* replacement);
}

// csr for text that the C library or the system reads: they stop at a zero
// byte, so a string holding one would name something else. It is refused
// rather than cut short.
static inline const char* csr_whole(Cell* c) {
  const char* bytes = csr(c);
  for (int32_t i = 0; i < string_length(c); i++)
    if (bytes[i] == '\0') c_error("holds a zero byte", c);
  return bytes;
}

// ---------------------------------------------------------------- fast paths
// In-line forms of the operations the evaluator repeats most. Each does what
// the out-of-line function it stands for does, to the count and the cell.

// get_cell, for a cell on the free list; carving one from a block is left to
// get_cell itself. nil when no block could be had and the report returned:
// nothing writes to that nil.
static inline Cell* take_cell(Lcb* l) {
  Cell* c = l->free_list;
  if (c == &l->nil_cell) return get_cell();
  l->free_count--;
  if (l->free_count < l->lowest_watermark) l->lowest_watermark = l->free_count;
  l->free_list = cdr_(c);
  set_cdr(c, &l->nil_cell);
  c->type = PAIR;
  c->count = 0;
  c->spare = 0;  // no cached shape: the cell may have been a lambda list before
  return c;
}

static inline Cell* cons_cell(Lcb* l, Cell* a, Cell* d) {
  Cell* c = take_cell(l);
  if (c == &l->nil_cell) return c;
  set_car(c, a);
  set_cdr(c, d);
  return c;
}

// c_release of a pool cell: not nil, a constant or a BIGSTRING.
static inline void give_back_cell(Lcb* l, Cell* c) {
  l->free_count++;
  c->count = 0;
  c->type = PAIR;
  set_car(c, &l->nil_cell);
  set_cdr(c, l->free_list);
  l->free_list = c;
}

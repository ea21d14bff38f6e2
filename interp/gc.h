// gc.h: whole-structure reference counting, and its in-line fast paths.
#pragma once

#include "commn.h"

// ---------------------------------------------------------------- gc
// Whole-structure reference operations (iterative along the cdr).

extern "C" {
Cell* reference(Cell* c);
void dereference(Cell* c);
void purge(Cell* c);
void erase(Cell* c);
}

// ---------------------------------------------------------------- fast paths
// In-line forms of the operations the evaluator repeats most. Each does what
// the out-of-line function it stands for does, to the count and the cell.

// Whether a falling atom other than an identifier has a property list of
// its own to give up: one lives in the cdr word, except in a string, whose
// cdr word holds its bytes.
static inline bool atom_has_plist(Cell* c) {
  return c->type != STRING && c->type != BIGSTRING && cdr_(c) != nil();
}

// reference: an atom or a pair already held changes its own count only (nil
// and the other constants keep theirs at COUNT_MAX).
[[gnu::always_inline]] static inline Cell* reference_quick(Cell* c) {
  if (is_pair(c) && c->count <= 0) return reference(c);
  count_up(c);
  return c;
}

// purge: a constant is never purged; a cell held more than once only loses a
// count; a number without properties falling to zero goes straight back to
// the pool.
[[gnu::always_inline]] static inline void purge_quick(Cell* c) {
  if (c->type == CONSTANT) return;
  if (c->count > 1) {
    if (c->count < COUNT_MAX) c->count--;  // count_down, knowing the count is above 1
  } else if (c->type == FIXNUM || c->type == FLOAT) {
    count_down(c);
    if (c->count <= 0) {
      Lcb* l = current_lcb();
      if (cdr_(c) == &l->nil_cell) [[likely]] {
        give_back_cell(l, c);
      } else {  // purge frees it, then its property list
        c->count = 1;
        purge(c);
      }
    }
  } else {
    purge(c);
  }
}

// gc.cpp: references on whole structures. Each walk follows the cdr chain in
// a loop and recurses only into the car, guarding the machine stack there.
#include "cell.h"

Cell* reference(Cell* c) {
  Cell* x = c;
  while (x != nil()) {
    if (!is_pair(x) || x->count > 0) {  // an atom, or a pair already held
      count_up(x);
      break;
    }
    x->count = 1;  // adopting a temporary pair adopts its car and cdr
    check_stack_depth();
    reference(car_(x));
    x = cdr_(x);
  }
  return c;
}

void dereference(Cell* x) {
  while (x != nil()) {
    if (!is_pair(x) || x->count != 1) {
      count_down(x);
      return;
    }
    x->count = 0;  // back to a temporary, holding nothing
    check_stack_depth();
    dereference(car_(x));
    x = cdr_(x);
  }
}

// An atom loses one reference; an identifier that falls to zero gives up its
// value and property list.
static void purge_atom(Cell* x) {
  if (x->type == CONSTANT) return;
  count_down(x);
  if (x->count > 0) return;
  if (x->type == IDENT) {
    purge(car_(x));
    purge(cdr_(x));
  }
  c_release(x);
}

void purge(Cell* x) {
  while (x != nil()) {
    if (!is_pair(x)) {
      purge_atom(x);
      return;
    }
    if (x->count > 1) {
      count_down(x);
      return;
    }
    check_stack_depth();
    purge(car_(x));
    Cell* rest = cdr_(x);
    c_release(x);
    x = rest;
  }
}

void erase(Cell* x) {
  while (x != nil() && x->count <= 0) {
    if (!is_pair(x)) {
      c_release(x);  // leaves constants alone
      return;
    }
    check_stack_depth();
    erase(car_(x));
    Cell* rest = cdr_(x);
    c_release(x);
    x = rest;
  }
}

// gc.cpp: references on whole structures. reference and dereference follow
// the cdr chain in a loop and recurse only into the car, guarding the machine
// stack there; purge and erase need no stack at all (below).
#include "cell.h"

Cell* reference(Cell* c) {
  Cell* x = c;
  while (x != nil()) {
    if (!is_pair(x) || x->count > 0) {  // an atom, or a pair already held
      count_up(x);
      break;
    }
    check_stack_depth();
    x->count = 1;  // adopting a temporary pair adopts its car and cdr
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
    check_stack_depth();
    x->count = 0;  // back to a temporary, holding nothing
    dereference(car_(x));
    x = cdr_(x);
  }
}

// purge and erase never fail half-way: instead of recursing into the car they
// keep the parts still to be visited on a stack threaded through cells that
// are already dead (a released pair, an identifier whose count fell to zero),
// so any depth of nesting costs no machine stack. A waiting cell's car is the
// part, its cdr the next waiting cell; it is released when taken off.
static Cell* wait_with(Cell* dead, Cell* part, Cell* waiting) {
  dead->type = PAIR;
  set_car(dead, part);
  set_cdr(dead, waiting);
  return dead;
}

// The next part to visit, or null when none is left.
static Cell* next_waiting(Cell** waiting) {
  if (*waiting == nil()) return nullptr;
  Cell* dead = *waiting;
  Cell* part = car_(dead);
  *waiting = cdr_(dead);
  c_release(dead);
  return part;
}

// Releases x, whose count has fallen, and returns its car to visit next; its
// cdr waits in x's own cell (an identifier's value and property list alike).
static Cell* release_visiting(Cell* x, Cell** waiting) {
  Cell* first = car_(x);
  Cell* rest = cdr_(x);
  if (rest == nil()) {
    c_release(x);
  } else {
    *waiting = wait_with(x, rest, *waiting);
  }
  return first;
}

// Drops one reference; true when x falls (a pair held once, an atom at zero).
static bool drop_reference(Cell* x) {
  if (is_pair(x) && x->count <= 1) return true;
  count_down(x);
  return !is_pair(x) && x->count <= 0;
}

// One step of purge: returns what to visit next (nil: nothing).
static Cell* purge_step(Cell* x, Cell** waiting) {
  if (x->type == CONSTANT || !drop_reference(x)) return nil();
  if (is_pair(x) || x->type == IDENT) return release_visiting(x, waiting);
  c_release(x);
  return nil();
}

void purge(Cell* x) {
  Cell* waiting = nil();
  for (Cell* c = x; c; c = next_waiting(&waiting))
    while (c != nil()) c = purge_step(c, &waiting);
}

// One step of erase: frees x unless something holds it. An identifier's
// value and properties are not touched, and constants are left alone.
static Cell* erase_step(Cell* x, Cell** waiting) {
  if (x->count > 0) return nil();
  if (is_pair(x)) return release_visiting(x, waiting);
  c_release(x);
  return nil();
}

void erase(Cell* x) {
  Cell* waiting = nil();
  for (Cell* c = x; c; c = next_waiting(&waiting))
    while (c != nil()) c = erase_step(c, &waiting);
}

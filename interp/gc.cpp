// gc.cpp: references on whole structures. reference and dereference follow
// the cdr chain in a loop and recurse only into the car, as far as the
// machine stack allows; purge and erase need no stack at all (below).
#include <vector>

#include "cell.h"
#include "gc.h"

// reference and dereference change counts as they go, so they never stop
// half-way, for an interrupt (which waits for the next check elsewhere) or
// for want of stack: that would leave a structure neither held nor free,
// lost for good.
#ifndef ORU_KERNEL
// Out of line and cold, as the stack guard's own slow path is. The stack's
// extent is looked up only for an interrupt: the first walk of every run
// comes here too, and finding it reads the process's memory map.
[[gnu::noinline, gnu::cold]] static bool below_floor_under_interrupt(uintptr_t frame) {
  static const uintptr_t floor_under_interrupt = lowest_safe_frame();
  return frame < floor_under_interrupt;
}

// Whether a walk has come within the reserve: for an interrupt, only the
// real floor counts here, and the interrupt is taken at the next check.
[[gnu::noinline, gnu::cold]] static bool below_walk_floor(uintptr_t frame) {
  return interrupt_requested ? below_floor_under_interrupt(frame) : below_stack_floor(frame);
}

static inline bool walk_stack_short() {
  uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return frame < stack_floor && below_walk_floor(frame);
}
#else
static inline bool walk_stack_short() { return stack_exhausted(); }
#endif

// Where the machine stack runs short, the cars still to visit wait in a
// list of their own. Each visit counts the same whatever the order, so the
// counts come out as the recursion leaves them.
template <bool (*kEnter)(Cell*)>
[[gnu::noinline, gnu::cold]] static void visit_without_recursion(Cell* c) {
  Cell* const none = nil();
  std::vector<Cell*> waiting{c};
  while (!waiting.empty()) {
    Cell* x = waiting.back();
    waiting.pop_back();
    for (; x != none && kEnter(x); x = cdr_(x)) waiting.push_back(car_(x));
  }
}

// One visit of reference: true when x is a temporary pair, now adopted,
// whose car and cdr are to be visited.
static bool adopt(Cell* x) {
  if (!is_pair(x) || x->count > 0) {  // an atom, or a pair already held
    count_up(x);
    return false;
  }
  x->count = 1;  // adopting a temporary pair adopts its car and cdr
  return true;
}

// One visit of dereference: true when x is a pair held once, now a
// temporary again, whose car and cdr are to be visited.
static bool disown(Cell* x) {
  if (!is_pair(x) || x->count != 1) {
    count_down(x);
    return false;
  }
  x->count = 0;  // back to a temporary, holding nothing
  return true;
}

Cell* reference(Cell* c) {
  Cell* const none = nil();
  for (Cell* x = c; x != none && adopt(x); x = cdr_(x)) {
    Cell* first = car_(x);
    if (!is_pair(first) || first->count > 0)
      count_up(first);
    else if (walk_stack_short())
      visit_without_recursion<adopt>(first);
    else
      reference(first);
  }
  return c;
}

void dereference(Cell* c) {
  Cell* const none = nil();
  for (Cell* x = c; x != none && disown(x); x = cdr_(x)) {
    if (walk_stack_short())
      visit_without_recursion<disown>(car_(x));
    else
      dereference(car_(x));
  }
}

// purge and erase never fail half-way: instead of recursing into the car they
// keep the parts still to be visited on a stack threaded through cells that
// are already dead (a released pair, an identifier whose count fell to zero),
// so any depth of nesting costs no machine stack. A waiting cell's car is the
// part, its cdr the next waiting cell; it is released when taken off.
static inline Cell* wait_with(Cell* dead, Cell* part, Cell* waiting) {
  dead->type = PAIR;
  set_car(dead, part);
  set_cdr(dead, waiting);
  return dead;
}

// c_release of a cell known to be neither nil nor a constant.
static inline void release_cell(Lcb* l, Cell* c) {
  if (c->type == BIGSTRING || c->type == STREAM)
    c_release(c);
  else
    give_back_cell(l, c);
}

// The next part to visit, or null when none is left.
static inline Cell* next_waiting(Lcb* l, Cell** waiting) {
  if (*waiting == &l->nil_cell) return nullptr;
  Cell* dead = *waiting;
  Cell* part = car_(dead);
  *waiting = cdr_(dead);
  give_back_cell(l, dead);
  return part;
}

// Releases x, whose count has fallen, and returns its car to visit next; its
// cdr waits in x's own cell (an identifier's value and property list alike).
static inline Cell* release_visiting(Lcb* l, Cell* x, Cell** waiting) {
  Cell* first = car_(x);
  Cell* rest = cdr_(x);
  if (rest == &l->nil_cell) {
    give_back_cell(l, x);
  } else {
    *waiting = wait_with(x, rest, *waiting);
  }
  return first;
}

// Drops one reference; true when x falls (a pair held once, an atom at zero).
static inline bool drop_reference(Cell* x) {
  if (is_pair(x) && x->count <= 1) return true;
  count_down(x);
  return !is_pair(x) && x->count <= 0;
}

// One step of purge: returns what to visit next (nil: nothing). Another
// atom that falls gives up its property list next.
static inline Cell* purge_step(Lcb* l, Cell* x, Cell** waiting) {
  if (x->type == CONSTANT || !drop_reference(x)) return &l->nil_cell;
  if (is_pair(x) || x->type == IDENT) return release_visiting(l, x, waiting);
  Cell* plist = atom_has_plist(x) ? cdr_(x) : &l->nil_cell;
  release_cell(l, x);
  return plist;
}

// Drops the hold of a falling pair on its car when that needs no visit of its
// own: a constant, a cell still held elsewhere, or an atom other than an
// identifier without a property list. Returns false, changing nothing, when
// the car must be visited.
static inline bool drop_simple_part(Lcb* l, Cell* part) {
  if (part->type == CONSTANT) return true;
  if (part->count > 1) {
    count_down(part);
    return true;
  }
  if (is_pair(part) || part->type == IDENT || atom_has_plist(part)) return false;
  count_down(part);
  if (part->count <= 0) release_cell(l, part);
  return true;
}

// Along the cdr chain, a falling pair whose car needs no visit is freed right
// after its car, as it would be when taken off the waiting stack next: the
// cells fall in the same order, without the detour through the stack.
void purge(Cell* x) {
  Lcb* l = current_lcb();
  Cell* waiting = &l->nil_cell;
  for (Cell* c = x; c; c = next_waiting(l, &waiting)) {
    while (c != &l->nil_cell) {
      if (is_pair(c) && c->count <= 1 && cdr_(c) != &l->nil_cell && drop_simple_part(l, car_(c))) {
        Cell* rest = cdr_(c);
        give_back_cell(l, c);
        c = rest;
        continue;
      }
      c = purge_step(l, c, &waiting);
    }
  }
}

// One step of erase: frees x unless something holds it. Constants are left
// alone. An identifier nothing holds (a fresh one from gensym) holds its
// name and value itself, and gives them back as purge would.
static inline Cell* erase_step(Lcb* l, Cell* x, Cell** waiting) {
  if (x->count > 0) return &l->nil_cell;
  if (is_pair(x)) return release_visiting(l, x, waiting);
  if (x->type == IDENT) {
    x->count = 1;
    purge(x);
  } else {
    c_release(x);
  }
  return &l->nil_cell;
}

void erase(Cell* x) {
  Lcb* l = current_lcb();
  Cell* waiting = &l->nil_cell;
  for (Cell* c = x; c; c = next_waiting(l, &waiting))
    while (c != &l->nil_cell) c = erase_step(l, c, &waiting);
}

// walk.cpp: the holds of the walks over code under way (see walk.h).
#include "walk.h"
#include "gc.h"

void hold_walked_code() { Walk::hold_kept(); }

// A cell a hold keeps, or null: neither a constant, whose count never falls,
// nor a temporary, which its maker gives back.
static Cell* held(Cell* c) {
  if (c == nullptr || c->type == CONSTANT || c->count <= 0) return nullptr;
  count_up(c);
  return c;
}

static void give_back(Cell* c) {
  if (c) purge_quick(c);
}

// Walks begun since the last rewrite are the innermost ones: every walk out
// from the first that holds already holds too.
void Walk::hold_kept() {
  for (Walk* w = innermost_; w && !w->held_; w = w->outer_) {
    for (int i = 0; i < KEPT; i++) {
      w->held_cells_[i] = held(w->kept_[i]);
      w->held_cells_[KEPT + i] = nullptr;
    }
    w->held_ = true;
  }
}

int Walk::holds_on(Cell* c) {
  int holds = 0;
  for (Walk* w = innermost_; w; w = w->outer_)
    if (w->held_)
      for (Cell* h : w->held_cells_) holds += h == c;
  return holds;
}

// The new cells are read out of the ones held: those stay held a step more.
void Walk::hand_over(Cell* a, Cell* b) {
  Cell* next[KEPT] = {a, b};
  for (int i = 0; i < KEPT; i++) {
    give_back(held_cells_[KEPT + i]);
    held_cells_[KEPT + i] = held_cells_[i];
    held_cells_[i] = held(next[i]);
    kept_[i] = next[i];
  }
}

void Walk::let_go() {
  for (Cell*& h : held_cells_) {
    give_back(h);
    h = nullptr;
  }
}

Cell* Walk::finish_held(Cell* result) {
  reference(result);
  let_go();
  held_ = false;
  dereference(result);
  return result;
}

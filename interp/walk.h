// walk.h: what the walks over code under way will read next.
//
// A walk over a list of code that evaluates its elements as it goes (a body,
// the clauses of cond, the arguments of a call) reads the list again after
// each evaluation: the rest of the list, the body of a clause. Evaluation may
// rewrite code in place (move, a property list on a pair), and a rewrite gives
// back what the rewritten cell held; what the walk is about to read could go
// back to the pool under it. So a walk reads those cells before it evaluates
// and keeps them in a Walk on its own frame, and every rewrite first holds the
// kept cells of all walks under way (code_changed). From then on the walk
// holds what it keeps, one step longer than it keeps it (the next step reads
// its form out of the cells kept for the step before), and gives the last of
// it back when it ends: a walk whose list was rewritten under it goes on over
// the list as it was, never over freed cells. ccr leaves these holds out, so
// the counts a program sees are those it would see without them.
#pragma once

#include <optional>

#include "cell.h"

// A walk keeps its first cells before it evaluates anything.
class Walk {
 public:
  Walk() : outer_(innermost_) { innermost_ = this; }
  explicit Walk(Cell* a, Cell* b = nullptr) : kept_{a, b}, outer_(innermost_) { innermost_ = this; }
  ~Walk() {
    innermost_ = outer_;
    if (held_) [[unlikely]] let_go();
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The cells the walk will read after the evaluation it is about to start.
  void keep(Cell* a, Cell* b = nullptr) {
    if (held_) [[unlikely]] return hand_over(a, b);
    kept_[0] = a;
    kept_[1] = b;
  }

  // A walk's result, returned without a hold of its own, may be a cell of
  // code that only the walk holds now: the walk ends with the result held,
  // which is returned as a temporary.
  Cell* finish(Cell* result) {
    if (held_) [[unlikely]] return finish_held(result);
    return result;
  }

  // The walk reads nothing more: what it holds goes back now. It stays a
  // held walk that keeps nothing, as the walks out from it are held.
  void end() {
    if (held_) [[unlikely]] {
      let_go();
      kept_[0] = kept_[1] = nullptr;
    }
  }

  // Before a rewrite: every walk under way holds what it keeps.
  static void hold_kept();
  // The holds of walks on c, which ccr leaves out.
  static int holds_on(Cell* c);

 private:
  static constexpr int KEPT = 2;
  void hand_over(Cell* a, Cell* b);
  void let_go();
  Cell* finish_held(Cell* result);

  Cell* kept_[KEPT];
  Walk* outer_;
  bool held_ = false;
  // Once held: the cells held, those kept now and those kept a step before.
  Cell* held_cells_[2 * KEPT];
  static inline Walk* innermost_ = nullptr;
};

// A Walk begun only when an evaluation that may run code comes along, so
// that a walk whose forms all answer at once (variables, constants, builtins
// on them) costs nothing. Between such evaluations no code runs and nothing
// is rewritten: the cells kept for the last one cover the steps after it.
class LazyWalk {
 public:
  void keep(Cell* a, Cell* b = nullptr) {
    if (!walk_) walk_.emplace();
    walk_->keep(a, b);
  }
  Cell* finish(Cell* result) { return walk_ ? walk_->finish(result) : result; }
  void end() {
    if (walk_) walk_->end();
  }

 private:
  std::optional<Walk> walk_;
};

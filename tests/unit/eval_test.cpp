// eval_test.cpp: what transcripts cannot see of the evaluator: the counts it
// leaves on values and bindings, and its stop at the stack limit.
#include <vector>

#include "fixture.h"

namespace {

class Eval : public Interp {
 protected:
  static Cell* sym(const char* name) { return lookup(name); }
  static Cell* num(int i) { return newicell(i); }
};

// A builtin's result comes back a temporary holding no counts, so erasing it
// returns every cell the call took.
TEST_F(Eval, BuiltinResultIsAnUnheldTemporary) {
  Cell* form = reference(list({sym("cons"), num(1), num(2)}));
  int before = in_use();
  Cell* result = eval(form);
  ASSERT_TRUE(is_pair(result));
  EXPECT_EQ(result->count, 0);
  EXPECT_EQ(car_(result)->count, 1);  // held by the form only
  erase(result);
  EXPECT_EQ(in_use(), before);
  purge(form);
}

// A lambda call restores the previous value of its parameter with the count
// it had, and releases the saved bindings and argument list.
TEST_F(Eval, LambdaCallRestoresBindingAndCounts) {
  Cell* x = sym("x");
  Cell* old = num(7);
  set(x, old);
  Cell* fn = list({current_lcb()->lambda, list({x}), list({sym("cons"), x, x})});
  Cell* form = reference(list({fn, num(3)}));
  int before = in_use();
  Cell* result = eval(form);
  EXPECT_EQ(fixnum_of(car_(result)), 3);
  erase(result);
  EXPECT_EQ(value(x), old);
  EXPECT_EQ(old->count, 1);
  EXPECT_EQ(in_use(), before);
  purge(form);
}

// An error in the body leaves the parameter bound: nothing is restored.
TEST_F(Eval, UnwindLeavesParameterBound) {
  Cell* y = sym("y");
  set(y, num(0));
  Cell* fn = list({current_lcb()->lambda, list({y}), list({sym("car"), num(5)})});
  Cell* form = reference(list({fn, num(9)}));
  EXPECT_UNWINDS(eval(form));
  EXPECT_EQ(fixnum_of(value(y)), 9);
}

// Each evaluated argument is held once while the builtin runs.
TEST_F(Eval, RefEvlisHoldsEachValueOnce) {
  Cell* z = sym("z");
  Cell* v = num(4);
  set(z, v);
  Cell* forms = reference(list({z, z}));
  Cell* args = ref_evlis(forms);
  EXPECT_EQ(args->count, 1);
  EXPECT_EQ(v->count, 3);  // z's value, then one per element
  purge(args);
  EXPECT_EQ(v->count, 1);
  purge(forms);
}

// A builtin answered without an argument list runs out of memory exactly
// where the list would have: with two cells free and no block to be had,
// (+ x y) takes both for its argument pairs and then reports, rather than
// answering from the free list. The unwind gives both back.
TEST_F(Eval, DirectArithmeticRunsOutOfMemoryWhereTheListWould) {
  set(sym("x"), num(1));
  set(sym("y"), num(2));
  Cell* form = reference(list({sym("+"), sym("x"), sym("y")}));
  std::vector<Cell*> taken;
  while (lcb->free_list != nil() || lcb->block_fill < CELLS_PER_BLOCK) taken.push_back(get_cell());
  for (int i = 0; i < 2; i++) {
    c_release(taken.back());
    taken.pop_back();
  }
  int before = in_use();
  lcb->lowest_watermark = lcb->free_count;
  oru_alloc_budget = 0;
  EXPECT_UNWINDS(eval(form));
  oru_alloc_budget = -1;
  EXPECT_EQ(lcb->lowest_watermark, 0);
  EXPECT_EQ(in_use(), before);
  for (Cell* c : taken) c_release(c);
}

// Recursion without end is stopped by the stack guard; the interpreter goes on.
TEST_F(Eval, EndlessRecursionUnwinds) {
  Cell* f = sym("endless");
  set(f, list({current_lcb()->lambda, nil(), list({f})}));
  Cell* form = reference(list({f}));
  EXPECT_UNWINDS(eval(form));
  EXPECT_EQ(fixnum_of(eval(num(1))), 1);
}

}  // namespace

// eval_test.cpp: what transcripts cannot see of the evaluator: the counts it
// leaves on values and bindings, and its stop at the stack limit.
#include <string.h>

#include <vector>

#include "fixture.h"
#include "gc.h"
#include "lex.h"
#include "symtab.h"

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

// With extensions on, a call whose lookup in the symbol table runs short of
// stack gives back the query it built for it.
TEST_F(Eval, ExtensionLookupShortOfStackGivesBackItsQuery) {
  current_lcb()->extensions = 1;
  Cell* args = reference(list({num(1)}));
  int used = in_use();
  EXPECT_TRUE(unwinds_short_of_stack([&] { apply(sym("car"), args); }));
  EXPECT_EQ(in_use(), used);
  purge(args);
}

// Recursion without end is stopped by the stack guard; the interpreter goes on.
TEST_F(Eval, EndlessRecursionUnwinds) {
  Cell* f = sym("endless");
  set(f, list({current_lcb()->lambda, nil(), list({f})}));
  Cell* form = reference(list({f}));
  EXPECT_UNWINDS(eval(form));
  EXPECT_EQ(fixnum_of(eval(num(1))), 1);
}


// ---------------------------------------------------------------- refused cells

// With `spare` cells left free and no block to be had, a form runs out of
// memory at each point in turn, from its first cell on: each unwind gives
// back every cell taken so far, and nothing more.
class RefusedCells : public Eval {
 protected:
  void leave_free(int spare) {
    while (lcb->free_list != nil() || lcb->block_fill < CELLS_PER_BLOCK) taken.push_back(get_cell());
    for (; spare > 0; spare--) {
      c_release(taken.back());
      taken.pop_back();
    }
  }
  void give_back_taken() {
    for (Cell* c : taken) c_release(c);
    taken.clear();
  }
  // The one datum of text. The file is closed also when reading unwinds, and
  // the reader is left on no stream, so that it never comes back to it.
  static Cell* read_text(const char* text) {
    struct Source {
      FILE* file;
      ~Source() {
        input = nullptr;
        fclose(file);
      }
    } source{fmemopen(const_cast<char*>(text), strlen(text), "r")};
    return reads(source.file);
  }
  std::vector<Cell*> taken;
};

TEST_F(RefusedCells, EveryPointGivesBackWhatWasBuilt) {
  struct Case {
    const char* text;
    bool evaluated;      // else only read
    int last_point = 0;  // the last failure point looked at; 0: all, until the form succeeds
  };
  const Case cases[] = {
      {"(+ (+ x 1) (+ x 2) (+ x 3))", true},                         // arguments of a builtin
      {"(reverse (cons (+ x 1) (cons x nil)))", true},               // one argument
      {"(append (cons (+ x 1) (cons x nil)) (cons x nil))", true},   // two arguments
      {"((lambda (a &optional b) a) (+ x 1) (+ x 2))", true},        // a lambda's full path
      {"((lambda (a &rest r) r) (+ x 1) (+ x 2) (+ x 3))", true},    // a rest list
      {"(append '(a b) '(c) '(d e))", true},
      {"`(a ,(+ x 1) ,@(cons x (cons x nil)) b)", true},
      {"(split \"a b c\" \" \")", true},
      {"(split \"abc\")", true},
      {"qz", false},  // a new identifier: its name and the symbol table's cells
  };
  set(sym("x"), num(1000));
  for (const Case& c : cases) {
    Cell* form = c.evaluated ? reference(read_text(c.text)) : nil();
    for (int spare = 0; c.last_point == 0 || spare <= c.last_point; spare++) {
      ASSERT_LT(spare, 100) << c.text << " never succeeds";
      leave_free(spare);
      int before = in_use();
      oru_alloc_budget = 0;
      Cell* result = nullptr;
      try {
        result = c.evaluated ? eval(form) : read_text(c.text);
      } catch (const Unwind&) {
      }
      oru_alloc_budget = -1;
      int after = in_use();
      give_back_taken();
      if (result != nullptr) {
        if (c.evaluated) erase(result);
        break;
      }
      EXPECT_EQ(after, before) << c.text << " with " << spare << " cells free";
    }
    purge(form);
  }
}

}  // namespace

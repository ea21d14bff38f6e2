// Unit tests of the lambda-list shapes: which parameter lists bind on the
// stack and how, and when a shape is made again.
#include "analysis.h"
#include "fixture.h"
#include "gc.h"
#include "lex.h"
#include "symtab.h"

namespace {

class Shapes : public Interp {
 protected:
  // The datum of text, held. The reader is left on no stream.
  static Cell* read_held(const std::string& text) {
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    Cell* datum = reference(reads(file));
    input = nullptr;
    fclose(file);
    return datum;
  }
  static Cell* lambda(const char* params) { return read_held(std::string("(lambda ") + params + " 1)"); }
};

TEST_F(Shapes, WhichListsArePlainAndHow) {
  struct Case {
    const char* params;
    bool plain;
    int fixed = 0, optional = 0, rest = 0, least = 0, most = 0;
  } cases[] = {
      {"()", true, 0, 0, 0, 0, 0},
      {"(a b c)", true, 3, 0, 0, 3, 3},
      {"(a b c d e)", true, 5, 0, 0, 5, 5},  // never fits four stack arguments
      {"(a &rest r)", true, 1, 0, 1, 1, STACK_ARGS},
      {"(a &optional b (c (+ a 1)))", true, 1, 2, 0, 1, 3},
      {"(&optional (b 2) &rest r)", true, 0, 1, 1, 0, STACK_ARGS},
      {"(a a)", false},                  // named twice
      {"(a &optional a)", false},
      {"(a &optional)", false},          // the list path reports the missing parameter
      {"(a &optional &rest r)", false},
      {"(a &optional b &optional c)", false},
      {"(a &optional (b))", false},      // a default without a form
      {"(a &optional (b 1 2))", false},
      {"((a 1) b)", false},              // a default before &optional
      {"(a &rest)", false},
      {"(a &rest r s)", false},
      {"(t)", false},                    // a constant
      {"(a . b)", false},
      {"(a b c d e f g h i)", false},    // more than STACK_PARAMS identifiers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Cell* fn = lambda(c.params);
    const LambdaShape* shape = lambda_shape(lcb, fn);
    EXPECT_EQ(shape->plain, c.plain);
    if (c.plain) {
      EXPECT_EQ(shape->fixed, c.fixed);
      EXPECT_EQ(shape->optional, c.optional);
      EXPECT_EQ(shape->rest, c.rest != 0);
      EXPECT_EQ(shape->least, c.least);
      EXPECT_EQ(shape->most, c.most);
      EXPECT_EQ(shape->params, c.fixed + (c.optional ? c.optional + 1 : 0) + 2 * c.rest);
    } else {
      for (int n = 0; n <= STACK_ARGS; n++) EXPECT_FALSE(shape->least <= n && n <= shape->most) << n << " arguments fit";
    }
    purge(fn);
  }
}

// A shape is kept while the code is unchanged, and made again once a cell
// is rewritten in place.
TEST_F(Shapes, KeptUntilTheCodeChanges) {
  Cell* fn = lambda("(a b)");
  const LambdaShape* first = lambda_shape(lcb, fn);
  EXPECT_EQ(lambda_shape(lcb, fn), first);
  EXPECT_EQ(first->vars[0], lookup("a"));
  Cell* swapped = read_held("(b a)");
  c_replace(car_(cdr_(fn)), swapped);
  const LambdaShape* again = lambda_shape(lcb, fn);
  EXPECT_EQ(again->epoch, code_epoch);
  EXPECT_EQ(again->vars[0], lookup("b"));
  EXPECT_EQ(again->vars[1], lookup("a"));
  purge(swapped);
  purge(fn);
}

}  // namespace

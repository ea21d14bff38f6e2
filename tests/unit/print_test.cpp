// Unit tests of the printer and the recovery machinery: printed forms the
// transcripts cannot reach (the pname key, name mode), long and deep lists,
// and where each error entry point and unwind_to land.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "fixture.h"
#include "gc.h"
#include "symtab.h"

namespace {

// The unwind that a statement throws: its code and target.
template <typename F>
Unwind unwind_of(F statement) {
  try {
    statement();
  } catch (const Unwind& u) {
    return u;
  }
  ADD_FAILURE() << "no unwind";
  return Unwind{0, nullptr};
}

class Printer : public Interp {};

TEST_F(Printer, AtomsInEachMode) {
  struct Case {
    Cell* cell;
    int mode;
    const char* text;
  };
  const Case cases[] = {
      {lcb->pname_key, PRIN1, "PNAME"},
      {lcb->pname_key, PRINC, "PNAME"},
      {nil(), PRINC, " nil "},
      {nil(), NAME_MODE, " nil "},
      {unbound(), PRIN1, "unbound"},
      {newvoidcell(lcb), PRIN1, " something else"},
      {newicell(-2147483647 - 1), PRIN1, "-2147483648"},
      {newflocell(0.1f), PRIN1, "0.1"},
      {newflocell(-1.0e-5f), PRIN1, "-1e-05"},
      {str("a b(c)"), NAME_MODE, "a\\ b\\(c\\)"},
      {str("a b(c)"), PRINC, "a b(c)"},
      {str("\"\\\n\r\t"), PRIN1, "\"\\\"\\\\\\n\\r\t\""},
      {str("\xe9t\xe9"), NAME_MODE, "\xe9t\xe9"},
      {newocell(nullptr), PRIN1, "<file:0>"},
  };
  for (const Case& c : cases) {
    reference(c.cell);
    EXPECT_EQ(printed(c.cell, c.mode), c.text) << c.text;
    purge(c.cell);
  }
}

// Addresses above 2 GiB, where a 32-bit C library lives on a 32-bit kernel,
// print as the same unsigned numbers on every host.
TEST_F(Printer, AddressesPrintUnsigned) {
  struct Case {
    Cell* cell;
    Word address;
    const char* text;
  };
  const Case cases[] = {
      {newocell(nullptr), 0x80000000u, "<file:2147483648>"},
      {newocell(nullptr), 0xf7f8a5c0u, "<file:4160267712>"},
      {newfcell(nullptr), 0xf7d01230u, "<subr:4157608496>"},
      {newffcell(nullptr), 0xffffffffu, "<fsubr:4294967295>"},
  };
  for (const Case& c : cases) {
    c.cell->car = c.address;
    EXPECT_EQ(printed(c.cell, PRIN1), c.text) << c.text;
    c.cell->car = 0;  // no stream or function behind the word
  }
}

// Text written by fprints_bounded.
static std::string printed_bounded(Cell* x, int mode, long bound) {
  MemoryStream stream;
  fprints_bounded(stream.file, x, mode, bound);
  return stream.text();
}

// A bounded print counts the text of atoms only; past the bound a string or
// list shows an ellipsis and its full length, in every mode.
TEST_F(Printer, BoundedPrintShowsAPrefixAndTheFullLength) {
  struct Case {
    Cell* cell;
    int mode;
    long bound;
    const char* text;
  };
  Cell* one = reference(newicell(1));  // shared by several cases
  const Case cases[] = {
      {str("abcd"), PRIN1, 4, "\"abcd\""},
      {str("abcdef"), PRIN1, 4, "\"abcd...\"[6 bytes]"},
      {str("abcdef"), PRINC, 4, "abcd...[6 bytes]"},
      {str("ab cdef"), NAME_MODE, 4, "ab\\ c...[7 bytes]"},
      {str("a\nbcdef"), PRIN1, 2, "\"a\\n...\"[7 bytes]"},
      {list({one, one, one, one, one}), PRIN1, 3, "(1 1 1 ...)[5 elements]"},
      {list({one, one, one}), PRIN1, 3, "(1 1 1)"},
      {list({str("abcdef"), t()}), PRIN1, 2, "(\"ab...\"[6 bytes] ...)[2 elements]"},
      {list({list({one, one, one}), one}), PRIN1, 1, "((1 ...)[3 elements] ...)[2 elements]"},
      {list({str("abcdef"), one}), PRIN1, 100, "(\"abcdef\" 1)"},
  };
  for (const Case& c : cases) {
    reference(c.cell);
    EXPECT_EQ(printed_bounded(c.cell, c.mode, c.bound), c.text) << c.text;
    purge(c.cell);
  }
  purge(one);
}

TEST_F(Printer, ZeroBytesPrintInEveryMode) {
  Cell* s = reference(newscell("a\0b", 3));
  EXPECT_EQ(printed(s, PRIN1), std::string("\"a\0b\"", 5));
  EXPECT_EQ(printed(s, PRINC), std::string("a\0b", 3));
  EXPECT_EQ(printed(s, NAME_MODE), std::string("a\0b", 3));
  purge(s);
}

// A name that leads back to an identifier being named shows a marker; a
// chain of identifiers ends at the first name that is not one.
TEST_F(Printer, CyclicNamesEnd) {
  Cell* a = newidcell(str("a"));
  Cell* b = newidcell(str("b"));
  reference(a);
  reference(b);
  eputprop(b, a, lcb->pname_key);
  EXPECT_EQ(printed(b, PRIN1), "a");
  eputprop(a, b, lcb->pname_key);
  EXPECT_EQ(printed(a, PRIN1), "<cyclic name>");
  EXPECT_EQ(printed(b, PRINC), "<cyclic name>");
  eputprop(a, list({a, b}), lcb->pname_key);
  EXPECT_EQ(printed(a, PRIN1), "(<cyclic name> (<cyclic name> <cyclic name>))");
}

TEST_F(Printer, SpecsymFindsTheEscapedCharacters) {
  EXPECT_EQ(specsym("plain text\t"), 0);
  for (const char* text : {"a\nb", "\r", "say \"x\"", "back\\slash"}) EXPECT_EQ(specsym(text), 1) << text;
}

TEST_F(Printer, SingleFormNeedsExactlyOneArgument) {
  Cell* q = lcb->quote;
  EXPECT_EQ(single_form(list({q, t()})), t());
  EXPECT_EQ(single_form(list({q})), nil());
  EXPECT_EQ(single_form(list({q, t(), t()})), nil());
  EXPECT_EQ(single_form(cons(q, cons(t(), t()))), nil());
}

TEST_F(Printer, LongListsPrintWhole) {
  const int n = 1000000;
  Cell* l = nil();
  for (int i = 0; i < n; i++) l = cons(t(), l);
  reference(l);
  std::string text = printed(l, PRIN1);
  EXPECT_EQ(text.size(), 2u * n + 1);
  EXPECT_EQ(text.substr(0, 4), "(t t");
  EXPECT_EQ(text.substr(text.size() - 3), " t)");
  purge(l);
}

TEST_F(Printer, DeepNestingUnwindsToTheTopLevel) {
  // Built one held level at a time, as a program builds it: no walk recurses.
  Cell* deep = reference(cons(nil(), nil()));
  for (int i = 0; i < 1000000; i++) {
    Cell* outer = reference(cons(deep, nil()));
    purge(deep);
    deep = outer;
  }
  Unwind u = unwind_of([&] { printed(deep, PRIN1); });
  EXPECT_EQ(u.code, 2);
  EXPECT_EQ(u.target, &lcb->toplevel);
  // Dropping a structure this deep is not the printer's business.
}

class Recovery : public Interp {};

TEST_F(Recovery, EntryPointsLandWhereTheyBelong) {
  ActiveRecovery catcher;
  set(lookup("error-tag"), newvoidcell(&catcher.point));
  Cell* offending = newicell(7);
  Unwind e = unwind_of([&] { c_error("test", offending); });
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.target, &catcher.point);
  EXPECT_EQ(lcb->thrown, offending);
  EXPECT_EQ(unwind_of([&] { c_error_func("test", nil()); }).target, &catcher.point);

  Unwind s = unwind_of([] { serr("test"); });
  EXPECT_EQ(s.code, 2);
  EXPECT_EQ(s.target, &lcb->toplevel);
  Unwind f = unwind_of([] { fatal_err("test"); });
  EXPECT_EQ(f.code, 3);
  EXPECT_EQ(f.target, &lcb->toplevel);
}

TEST_F(Recovery, ALivePointIsResumed) {
  ActiveRecovery outer;
  ActiveRecovery inner;
  Unwind u = unwind_of([&] { unwind_to(&outer.point, 1); });
  EXPECT_EQ(u.code, 1);
  EXPECT_EQ(u.target, &outer.point);
}

TEST_F(Recovery, AnEndedPointIsReportedThroughErrorTag) {
  RecoveryPoint* stale = nullptr;
  {
    ActiveRecovery gone;
    stale = &gone.point;
  }
  set_thrown(newicell(42));
  Unwind u = unwind_of([&] { unwind_to(stale, 1); });
  EXPECT_EQ(u.code, 1);
  EXPECT_EQ(u.target, &lcb->toplevel);
  EXPECT_EQ(fixnum_of(lcb->thrown), 42);
  EXPECT_EQ(unwind_of([] { unwind_to(nullptr, 1); }).target, &lcb->toplevel);
}

// A kept copy of a catch point never designates a later point, even one at
// the same address.
TEST_F(Recovery, AKeptCatchPointIsEmptiedWhenItsPointEnds) {
  Cell* kept = nullptr;
  RecoveryPoint* address = nullptr;
  for (int i = 0; i < 2; i++) {
    ActiveRecovery activation;
    Cell* point = activation.new_catch_point();
    EXPECT_EQ(cvoidr(point), &activation.point);
    if (kept == nullptr) {
      kept = reference(point);
      address = &activation.point;
    } else {
      ASSERT_EQ(&activation.point, address) << "the second point should reuse the address";
      EXPECT_EQ(cvoidr(kept), nullptr);
      EXPECT_EQ(unwind_of([&] { unwind_to(static_cast<RecoveryPoint*>(cvoidr(kept)), 1); }).target, &lcb->toplevel);
    }
  }
  EXPECT_EQ(cvoidr(kept), nullptr);
}

TEST_F(Recovery, AnEndedErrorTagFallsBackToTheTopLevel) {
  RecoveryPoint* stale = nullptr;
  {
    ActiveRecovery gone;
    stale = &gone.point;
  }
  set(lookup("error-tag"), newvoidcell(stale));
  Unwind u = unwind_of([] { c_error("test", nil()); });
  EXPECT_EQ(u.code, 2);
  EXPECT_EQ(u.target, &lcb->toplevel);
}

}  // namespace

// Unit tests of the cell store and reference counting: the pool and its
// blocks, strings, accessors, equality, counts after reference, dereference,
// purge and erase, saturation, c_replace and the tear-down of strings.
#include <string>
#include <vector>

#include "fixture.h"
#include "gc.h"
#include "lex.h"
#include "symtab.h"

namespace {

// ---------------------------------------------------------------- the pool

// A control block with no module started: only the pool is in use.
class BarePool : public ::testing::Test {
 protected:
  // The control block is allocated through oru_alloc and made current through lcbptr before
  // InitLcb runs. Every cell the tests below take is carved from this block's pool.
  void SetUp() override {
    lcb = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
    ASSERT_NE(lcb, nullptr);
    lcbptr = lcb;
    InitLcb(lcb);
  }
  // FreeLcb gives back what the pool holds. lcbptr is cleared afterwards, so nothing reaches the
  // freed block through it.
  void TearDown() override {
    FreeLcb(lcb);
    lcbptr = nullptr;
  }
  Lcb* lcb = nullptr;
};

TEST_F(BarePool, StartValues) {
  EXPECT_EQ(lcb->blocks, nullptr);
  EXPECT_EQ(lcb->block_fill, CELLS_PER_BLOCK);
  EXPECT_EQ(lcb->free_list, nil());
  EXPECT_EQ(lcb->token, nil());
  EXPECT_EQ(lcb->ch, ' ');
  EXPECT_EQ(lcb->line, 1);
  EXPECT_EQ(lcb->recovery, &lcb->toplevel);
  EXPECT_EQ(lcb->toplevel.outer, nullptr);
}

// get_cell hands out the newest block's cells in order until block_fill reaches CELLS_PER_BLOCK,
// then puts a new block in front, linked to the old one through older. After a full block, the
// next call returns cells[0] of the new block, pool_size becomes CELLS_PER_BLOCK + 1 and
// block_fill becomes 1.
TEST_F(BarePool, BlocksAreCarvedInThousands) {
  Cell* first = get_cell();
  ASSERT_NE(lcb->blocks, nullptr);
  CellBlock* first_block = lcb->blocks;
  EXPECT_EQ(first, &first_block->cells[0]);
  for (int i = 1; i < CELLS_PER_BLOCK; i++) get_cell();
  EXPECT_EQ(lcb->blocks, first_block);
  EXPECT_EQ(lcb->pool_size, CELLS_PER_BLOCK);

  Cell* next = get_cell();  // the 1001st
  EXPECT_NE(lcb->blocks, first_block);
  EXPECT_EQ(lcb->blocks->older, first_block);
  EXPECT_EQ(next, &lcb->blocks->cells[0]);
  EXPECT_EQ(lcb->pool_size, CELLS_PER_BLOCK + 1);
  EXPECT_EQ(lcb->block_fill, 1);
}

// c_release pushes a cell on the free list as a pair with a nil car and the former head in its
// cdr. The list is last in, first out: after releasing a then b, get_cell returns b, then a. Reuse
// leaves pool_size unchanged, and lowest_watermark ends at 0 once the free list is empty.
TEST_F(BarePool, ReleasedCellsAreReusedFirst) {
  Cell* a = newicell(1);
  Cell* b = newicell(2);
  c_release(a);
  c_release(b);
  EXPECT_EQ(lcb->free_count, 2);
  EXPECT_EQ(lcb->free_list, b);
  EXPECT_EQ(b->type, PAIR);
  EXPECT_EQ(car_(b), nil());
  EXPECT_EQ(cdr_(b), a);

  int pool = lcb->pool_size;
  EXPECT_EQ(get_cell(), b);
  EXPECT_EQ(get_cell(), a);
  EXPECT_EQ(lcb->free_count, 0);
  EXPECT_EQ(lcb->pool_size, pool);
  EXPECT_EQ(lcb->lowest_watermark, 0);
}

// A lambda list's spare byte names its cached shape: a cell handed out again
// must name none.
TEST_F(BarePool, CellsHandedOutAgainNameNoShape) {
  // Both ways out of the pool, get_cell and cons, must clear spare. Otherwise a reused cell still
  // carrying 9 would name a cached shape it never had.
  Cell* a = get_cell();
  a->spare = 9;
  c_release(a);
  EXPECT_EQ(get_cell(), a);
  EXPECT_EQ(a->spare, 0);
  a->spare = 9;
  c_release(a);
  EXPECT_EQ(cons(nil(), nil()), a);
  EXPECT_EQ(a->spare, 0);
}

// With oru_alloc_budget at 0, the block allocation fails, so get_cell unwinds instead of returning
// a null cell, and the pool stays empty. The budget goes back to -1 before anything else
// allocates.
TEST_F(BarePool, NoMemoryForABlockIsReported) {
  oru_alloc_budget = 0;
  EXPECT_UNWINDS(get_cell());
  oru_alloc_budget = -1;
  EXPECT_EQ(lcb->blocks, nullptr);
  EXPECT_EQ(lcb->pool_size, 0);
}

// ---------------------------------------------------------------- strings

using CommnTest = Interp;

// Text of up to three bytes is kept as a STRING and adds nothing to string_bytes. Four bytes or
// more make a BIGSTRING that adds its length: "a longer string" adds 15. Both forms start at count
// 0 and end in a zero byte, and erase returns string_bytes to its former value.
TEST_F(CommnTest, StringFormsAndTheirByteCount) {
  struct Case {
    const char* text;
    int type;
    int added_bytes;
  };
  const Case cases[] = {{"", STRING, 0}, {"abc", STRING, 0}, {"abcd", BIGSTRING, 4}, {"a longer string", BIGSTRING, 15}};
  for (const Case& c : cases) {
    int before = lcb->string_bytes;
    Cell* s = str(c.text);
    EXPECT_EQ(s->type, c.type) << c.text;
    EXPECT_EQ(s->count, 0) << c.text;
    EXPECT_EQ(lcb->string_bytes - before, c.added_bytes) << c.text;
    EXPECT_STREQ(csr(s), c.text);
    EXPECT_EQ(string_bytes(s)[string_length(s)], 0) << "terminating zero of " << c.text;
    erase(s);
    EXPECT_EQ(lcb->string_bytes, before) << c.text;
  }
}

// Live strings beyond 2^31 bytes (two results of ftoa of 1.2 billion bytes
// each, say) are counted and reported exactly on either word size.
TEST_F(CommnTest, StringBytesCountBeyondTwoGigabytes) {
  // 2400000000 is above INT32_MAX. Adding 4 for "abcd" must give exactly 2400000004, both in the
  // counter and in room's report, with no wrap to a negative number. The counter is put back at
  // the end so tear-down sees the test's own total.
  const size_t live = 2400000000u;
  size_t before = lcb->string_bytes;
  lcb->string_bytes = live;  // stands for blocks that would take that much heap
  Cell* s = str("abcd");
  EXPECT_EQ(lcb->string_bytes, live + 4);
  testing::internal::CaptureStderr();
  // room is called by taking the native function out of the identifier's value and passing nil as
  // its argument list. Its report goes to stderr.
  cfr(value(lookup("room")))(nil());
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Strings = 2400000004 bytes\n"), std::string::npos) << report;
  erase(s);
  EXPECT_EQ(lcb->string_bytes, live);
  lcb->string_bytes = before;
}

// newscell with a null source reserves the given length plus a terminating zero and leaves the
// bytes unset. Length 6 reads back, and byte 6 is zero.
TEST_F(CommnTest, NullSourceLeavesTheBytesToTheCaller) {
  Cell* s = newscell(nullptr, 6);
  EXPECT_EQ(string_length(s), 6);
  EXPECT_EQ(csr(s)[6], 0);
  erase(s);
}

// The six-byte BIGSTRING unwinds when its allocation fails, and string_bytes is left as it was.
TEST_F(CommnTest, NoMemoryForABigStringIsReported) {
  int bytes = lcb->string_bytes;
  oru_alloc_budget = 0;
  EXPECT_UNWINDS(str("abcdef"));
  oru_alloc_budget = -1;
  EXPECT_EQ(lcb->string_bytes, bytes);
}

// c_lenstr gives the text length of an identifier's name or a string, and -1 for a number. c_tostr
// copies the text and its zero into a buffer the caller sized as c_lenstr + 1 and answers t. For a
// cell without text it answers nil and writes nothing.
TEST_F(CommnTest, TextLengthAndCopy) {
  Cell* name = lookup("quote");
  EXPECT_EQ(c_lenstr(name), 5);
  EXPECT_EQ(c_lenstr(newicell(3)), -1);
  Cell* s = str("four score");
  std::string buffer(c_lenstr(s) + 1, '#');
  EXPECT_EQ(c_tostr(buffer.data(), s), t());
  EXPECT_STREQ(buffer.c_str(), "four score");
  std::string ident_buffer(c_lenstr(name) + 1, '#');
  EXPECT_EQ(c_tostr(ident_buffer.data(), name), t());
  EXPECT_STREQ(ident_buffer.c_str(), "quote");
  char untouched[4] = "xyz";
  EXPECT_EQ(c_tostr(untouched, newicell(7)), nil());
  EXPECT_STREQ(untouched, "xyz");
  erase(s);
}

// ---------------------------------------------------------------- accessors

TEST_F(CommnTest, NumberAccessors) {
  // cir truncates a float toward zero, so -2.7 gives -2 and 2.7 gives 2. cflor widens a fixnum to
  // a float.
  EXPECT_EQ(cir(newflocell(-2.7f)), -2);
  EXPECT_EQ(cir(newflocell(2.7f)), 2);
  EXPECT_EQ(cir(newicell(-40000)), -40000);
  EXPECT_FLOAT_EQ(cflor(newicell(3)), 3.0f);
  EXPECT_FLOAT_EQ(cflor(newflocell(1.5f)), 1.5f);
  // beyond the integer range: the i386 conversion's answer, never undefined
  EXPECT_EQ(cir(newflocell(1e20f)), INT32_MIN);
  EXPECT_EQ(cir(newflocell(-1e20f)), INT32_MIN);
  EXPECT_EQ(cir(newflocell(__builtin_nanf(""))), INT32_MIN);
}

// Each accessor checks the cell's type and unwinds on any other kind rather than reading its words
// as the wrong kind. rplcf and rplci refuse nil, which stays a CONSTANT whose car is itself.
TEST_F(CommnTest, AccessorsRefuseOtherKinds) {
  Cell* five = newicell(5);
  EXPECT_UNWINDS(csr(five));
  EXPECT_UNWINDS(cir(str("a")));
  EXPECT_UNWINDS(cflor(str("a")));
  EXPECT_UNWINDS(cor(five));
  EXPECT_UNWINDS(cfr(five));
  EXPECT_UNWINDS(cvoidr(five));
  EXPECT_UNWINDS(ccr(nil()));
  EXPECT_UNWINDS(rplcf(nil(), nullptr, SUBR));
  EXPECT_UNWINDS(rplci(nil(), 3));
  EXPECT_EQ(nil()->type, CONSTANT);
  EXPECT_EQ(car_(nil()), nil());
}

// fixp answers t only for a fixnum, so a float zero gives nil. rplci and rplcf rewrite a cell in
// place, type included: here the FIXNUM becomes a SUBR holding car's native function.
TEST_F(CommnTest, FixpAndRewrites) {
  EXPECT_EQ(fixp(newicell(0)), t());
  EXPECT_EQ(fixp(newflocell(0)), nil());
  Cell* c = newicell(5);
  rplci(c, 9);
  EXPECT_EQ(fixnum_of(c), 9);
  EXPECT_EQ(c->type, FIXNUM);
  Native fn = cfr(value(lookup("car")));
  rplcf(c, fn, SUBR);
  EXPECT_EQ(c->type, SUBR);
  EXPECT_EQ(cfr(c), fn);
}

// nth counts from 0 and answers nil past the end. A negative index gives the first element, so -4
// gives 1. member compares by value, so a fresh 2 finds the tail that starts at the second pair.
// On (1 . 2), nth unwinds at index 1 and beyond, where the cdr is a number.
TEST_F(CommnTest, NthAndMember) {
  Cell* l = list({newicell(1), newicell(2), newicell(3)});
  const struct {
    int index;
    int expected;  // 0: nil
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {10, 0}, {-4, 1}};
  for (auto c : cases) {
    Cell* got = nth(c.index, l);
    if (c.expected == 0)
      EXPECT_EQ(got, nil()) << c.index;
    else
      EXPECT_EQ(fixnum_of(got), c.expected) << c.index;
  }
  Cell* two = newicell(2);
  EXPECT_EQ(member(two, l), cdr_(l));
  EXPECT_EQ(member(newicell(4), l), nil());
  Cell* improper = cons(newicell(1), newicell(2));
  EXPECT_UNWINDS(nth(2, improper));
  EXPECT_UNWINDS(nth(1, improper));
}

// ---------------------------------------------------------------- equality

TEST_F(CommnTest, Equality) {
  // equal compares pairs, strings, fixnums and identifiers by content. It answers nil for floats
  // and pointer cells, even for a cell against itself. nil equals an empty list but not (nil).
  // Each case is checked both ways round.
  Cell* foo = lookup("foo");
  auto sample = [&] { return list({foo, str("abcd"), newicell(3), str("ab")}); };
  Cell* same_float = newflocell(1.5f);
  Cell* pointer = newvoidcell(lcb);
  const struct {
    Cell* a;
    Cell* b;
    bool equal;
  } cases[] = {
      {sample(), sample(), true},
      {sample(), list({foo, str("abcd"), newicell(4), str("ab")}), false},
      {sample(), list({foo, str("abce"), newicell(3), str("ab")}), false},
      {sample(), list({foo, str("abcd"), newicell(3)}), false},
      {sample(), list({lookup("bar"), str("abcd"), newicell(3), str("ab")}), false},
      {newflocell(1.5f), newflocell(1.5f), false},
      {same_float, same_float, false},
      {list({same_float}), list({same_float}), false},
      {pointer, pointer, false},
      {newicell(3), newflocell(3.0f), false},
      {nil(), nil(), true},
      {nil(), list({}), true},
      {nil(), list({nil()}), false},
      {str(""), str(""), true},
      {str("ab"), str("abc"), false},
      {cons(newicell(1), newicell(2)), cons(newicell(1), newicell(2)), true},
  };
  for (size_t i = 0; i < ORU_COUNT_OF(cases); i++) {
    EXPECT_EQ(equal(cases[i].a, cases[i].b), cases[i].equal ? t() : nil()) << "case " << i;
    EXPECT_EQ(equal(cases[i].b, cases[i].a), cases[i].equal ? t() : nil()) << "case " << i << " reversed";
  }
  // eq compares identity, so two fresh 3s differ.
  Cell* three = newicell(3);
  EXPECT_EQ(eq(three, three), t());
  EXPECT_EQ(eq(three, newicell(3)), nil());
}

// ---------------------------------------------------------------- counts

// The six cells of a fresh list of three fresh integers.
struct ThreeList {
  // pairs[0] is the head. pairs[i] holds items[i] in its car and pairs[i+1], or nil for the last
  // pair, in its cdr.
  Cell* pairs[3];
  Cell* items[3];
  Cell* head() const { return pairs[0]; }
};

// The items are made first and the pairs are built back to front, so each cons finds its tail
// already made. All six cells start as temporaries with count 0.
static ThreeList three_list() {
  ThreeList l;
  for (int i = 0; i < 3; i++) l.items[i] = newicell(i + 1);
  Cell* rest = nil();
  for (int i = 2; i >= 0; i--) rest = l.pairs[i] = cons(l.items[i], rest);
  return l;
}

// first_pair is checked on the head alone. others covers the two inner pairs and all three items,
// which are reached only through the head.
static void expect_counts(const ThreeList& l, int first_pair, int others, const char* when) {
  EXPECT_EQ(l.pairs[0]->count, first_pair) << when;
  for (int i = 0; i < 3; i++) {
    if (i > 0) {
      EXPECT_EQ(l.pairs[i]->count, others) << when << ", pair " << i;
    }
    EXPECT_EQ(l.items[i]->count, others) << when << ", item " << i;
  }
}

// reference raises the head's count, and a cell going from 0 to 1 adopts its parts as well. A
// second reference finds the head already held, raises it to 2 and goes no deeper, so the inner
// cells stay at 1.
TEST_F(CommnTest, ReferenceAdoptsOnlyTheUnsharedPart) {
  ThreeList l = three_list();
  EXPECT_EQ(reference(l.head()), l.head());
  expect_counts(l, 1, 1, "after one reference");
  reference(l.head());
  expect_counts(l, 2, 1, "after two references");
}

// purge lowers the head's count. At zero it frees the head and purges its parts, six cells here.
// With the head at 2, one purge brings it to 1 and frees nothing.
TEST_F(CommnTest, PurgeFreesOnlyWhatItHeldLast) {
  ThreeList l = three_list();
  reference(l.head());
  int free_before = lcb->free_count;
  purge(l.head());
  EXPECT_EQ(lcb->free_count - free_before, 6);

  ThreeList m = three_list();
  reference(m.head());
  reference(m.head());
  free_before = lcb->free_count;
  purge(m.head());
  EXPECT_EQ(lcb->free_count, free_before);
  expect_counts(m, 1, 1, "after two references and a purge");
  purge(m.head());
}

// dereference takes every count that reference raised back to 0 without freeing anything. The list
// is a temporary again with the same number of cells in use, and erase then frees it.
TEST_F(CommnTest, DereferenceMakesATemporaryAgain) {
  ThreeList l = three_list();
  int used = in_use();
  reference(l.head());
  dereference(l.head());
  expect_counts(l, 0, 0, "after reference and dereference");
  EXPECT_EQ(in_use(), used);
  erase(l.head());
}

// A temporary pair holds nothing on its parts: only its own count drops.
TEST_F(CommnTest, DereferenceOfATemporaryLeavesItsParts) {
  // The unheld head drops to -1 and its parts are not visited. The referenced item keeps its 1,
  // and the inner pair keeps its 0.
  ThreeList l = three_list();
  reference(l.items[0]);
  dereference(l.head());
  EXPECT_EQ(l.head()->count, -1);
  EXPECT_EQ(l.items[0]->count, 1);
  EXPECT_EQ(l.pairs[1]->count, 0);
}

TEST_F(CommnTest, EraseLeavesHeldCellsAlone) {
  // erase frees cells at count 0 and stops at held ones. The three pairs and two fresh integers go
  // (5 cells), while filed keeps its type, its count and its place under lookup.
  Cell* filed = lookup("filed");
  int filed_count = filed->count;
  Cell* l = list({newicell(1), filed, newicell(3)});
  int used = in_use();
  erase(l);
  EXPECT_EQ(used - in_use(), 5);
  EXPECT_EQ(filed->type, IDENT);
  EXPECT_EQ(filed->count, filed_count);
  EXPECT_EQ(lookup("filed"), filed);
}

// Purging an identifier made by newidcell frees its value and its property list with it. Its
// five-byte name leaves string_bytes.
TEST_F(CommnTest, PurgeOfAnIdentifierGivesUpItsValueAndProperties) {
  Cell* ident = reference(newidcell(str("loner")));
  set(ident, list({newicell(1), newicell(2)}));
  eputprop(ident, newicell(3), lookup("key"));
  int used = in_use();
  int bytes = lcb->string_bytes;
  purge(ident);
  // the identifier, its value (4 cells), its property list (2 pairs, 2 entries, the 3)
  EXPECT_EQ(used - in_use(), 1 + 4 + 5);
  EXPECT_EQ(bytes - lcb->string_bytes, 5);
}

// purge and erase leave t, unbound and pname_key as they were. reference, dereference, purge and
// c_decr all leave nil's count unchanged, so these shared cells are never freed however often they
// are released.
TEST_F(CommnTest, ConstantsAndNilAreNeverCounted) {
  Cell* constants[] = {t(), unbound(), lcb->pname_key};
  for (Cell* c : constants) {
    int count = c->count;
    purge(c);
    erase(c);
    EXPECT_EQ(c->count, count);
    EXPECT_EQ(c->type, CONSTANT);
  }
  int nil_count = nil()->count;
  reference(nil());
  dereference(nil());
  purge(nil());
  c_decr(nil());
  EXPECT_EQ(nil()->count, nil_count);
}

// Once a count reaches COUNT_MAX it stays there. The 40000 later purges do not lower it, so the
// fixnum is never freed and keeps its value.
TEST_F(CommnTest, CountsSaturate) {
  Cell* n = newicell(7);
  for (int i = 0; i < 40000; i++) reference(n);
  EXPECT_EQ(n->count, COUNT_MAX);
  int free_before = lcb->free_count;
  for (int i = 0; i < 40000; i++) purge(n);
  EXPECT_EQ(lcb->free_count, free_before);
  EXPECT_EQ(n->type, FIXNUM);
  EXPECT_EQ(fixnum_of(n), 7);
}

// The list's cars hold unfiled 40000 times, so its count sticks at COUNT_MAX. Purging the whole
// list cannot bring it back to zero, so the identifier and its name outlive the list.
TEST_F(CommnTest, ACellHeldBeyondTheCountStaysValid) {
  Cell* unfiled = newidcell(str("G-unfiled"));
  Cell* l = nil();
  for (int i = 0; i < 40000; i++) l = cons(unfiled, l);
  reference(l);
  EXPECT_EQ(unfiled->count, COUNT_MAX);
  purge(l);
  EXPECT_EQ(unfiled->type, IDENT);
  EXPECT_STREQ(pname(unfiled), "G-unfiled");
}

// c_alinkcell and c_dlinkcell store a cell in the car or cdr, raise its count and answer nil.
// c_decr lowers a count without freeing. c_unlinkaux on the unheld pair then frees three cells:
// the pair, a and d.
TEST_F(CommnTest, SlotLinks) {
  Cell* pair = cons(nil(), nil());
  Cell* a = newicell(1);
  Cell* d = newicell(2);
  EXPECT_EQ(c_alinkcell(pair, a), nil());
  EXPECT_EQ(c_dlinkcell(pair, d), nil());
  EXPECT_EQ(car_(pair), a);
  EXPECT_EQ(cdr_(pair), d);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(d->count, 1);
  c_decr(a);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(fixnum_of(a), 1);  // c_decr frees nothing
  int used = in_use();
  c_unlinkaux(pair);  // a temporary: its parts fall to zero with it
  EXPECT_EQ(used - in_use(), 3);
}

// The list's count is set to 0 by hand, so c_unlinkaux frees it together with each part its
// release leaves at zero: three pairs and two integers, 5 cells. shared drops from 2 to 1 and
// survives.
TEST_F(CommnTest, UnlinkauxReleasesWhatFallsToZero) {
  Cell* shared = reference(newicell(9));
  Cell* l = reference(list({newicell(1), shared, newicell(3)}));
  int used = in_use();
  l->count = 0;
  c_unlinkaux(l);
  EXPECT_EQ(used - in_use(), 5);
  EXPECT_EQ(shared->count, 1);
  EXPECT_EQ(fixnum_of(shared), 9);
  purge(shared);
}

// ---------------------------------------------------------------- deep nesting

static Cell* deep_car_chain(int depth) {
  // Each new pair holds the previous chain in its car and nil in its cdr, so the nesting of depth
  // levels runs entirely through cars.
  Cell* c = nil();
  for (int i = 0; i < depth; i++) c = cons(c, nil());
  return c;
}

// At 20000 levels, equal and purge follow the car chain to the bottom without running short, and
// purge frees all 20000 pairs.
TEST_F(CommnTest, ModerateCarNestingWorks) {
  Cell* a = deep_car_chain(20000);
  Cell* b = deep_car_chain(20000);
  EXPECT_EQ(equal(a, b), t());
  reference(a);
  int used = in_use();
  purge(a);
  EXPECT_EQ(used - in_use(), 20000);
  erase(b);
}

// At a million levels, equal and c_circularp unwind instead of overflowing the stack. reference
// and dereference still finish: the inner level goes to 1 and back to 0, and nothing is freed.
TEST_F(CommnTest, VeryDeepCarNestingIsReportedNotACrash) {
  Cell* a = deep_car_chain(1000000);
  Cell* b = deep_car_chain(1000000);
  EXPECT_UNWINDS(equal(a, b));
  EXPECT_UNWINDS(c_circularp(newicell(0), a));
  // adopting and disowning it need no machine stack once it runs short
  int used = in_use();
  reference(a);
  EXPECT_EQ(car_(a)->count, 1);
  dereference(a);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(car_(a)->count, 0);
  EXPECT_EQ(in_use(), used);
  // the interpreter still works
  EXPECT_EQ(equal(list({newicell(1)}), list({newicell(1)})), t());
}

// With no stack to spare, reference and dereference still finish, and leave
// the counts the recursion would: a list of fresh entries, and a temporary
// nested in its cars with one temporary pair shared by two of its levels,
// are adopted whole and made temporaries again.
TEST_F(CommnTest, ReferenceShortOfStackFinishesAsTheRecursionWould) {
  // entries holds two (identifier . number) pairs. nested wraps shared forty times through cars,
  // and level 20 also holds a pair whose car is shared. shared is therefore reached twice and must
  // end at 2, while its car ends at 1, since a cell's parts are adopted only once.
  Cell* entries = list({cons(lookup("a"), newicell(2)), cons(lookup("b"), newicell(3))});
  Cell* shared = cons(newicell(7), nil());
  std::vector<Cell*> levels;
  Cell* nested = shared;
  for (int i = 0; i < 40; i++) {
    nested = cons(nested, i == 20 ? cons(shared, nil()) : nil());
    levels.push_back(nested);
  }
  int used = in_use();
  // unwinds_short_of_stack runs the call with little stack left and tells whether it unwound.
  // false here means reference finished without the machine stack.
  EXPECT_FALSE(unwinds_short_of_stack([&] { reference(entries); }));
  for (Cell* p = entries; p != nil(); p = cdr_(p)) {
    EXPECT_EQ(p->count, 1);
    EXPECT_EQ(car_(p)->count, 1);
    EXPECT_EQ(cdr_(car_(p))->count, 1);
  }
  EXPECT_FALSE(unwinds_short_of_stack([&] { reference(nested); }));
  for (Cell* level : levels) EXPECT_EQ(level->count, 1);
  EXPECT_EQ(shared->count, 2);
  EXPECT_EQ(car_(shared)->count, 1);
  EXPECT_FALSE(unwinds_short_of_stack([&] { dereference(nested); }));
  for (Cell* level : levels) EXPECT_EQ(level->count, 0);
  EXPECT_EQ(shared->count, 0);
  EXPECT_EQ(car_(shared)->count, 0);
  EXPECT_EQ(in_use(), used);
  purge(entries);
  purge(reference(nested));  // erase would free the shared pair twice
  // Freed: the six cells of entries (the interned a and b stay), the forty levels, shared, its 7
  // and the pair in level 20's cdr, 49 in all.
  EXPECT_EQ(used - in_use(), 6 + 40 + 3);
}

// A chain held level by level, every count 1, as set leaves one it builds.
static Cell* held_deep_car_chain(int depth) {
  // Each new outer pair is referenced before the inner chain is purged, so the inner chain goes
  // from 2 back to 1 and is never freed. Every level ends at count 1.
  Cell* c = nil();
  for (int i = 0; i < depth; i++) {
    Cell* outer = reference(cons(c, nil()));
    purge(c);  // now held by outer alone
    c = outer;
  }
  return c;
}

// purge of the held chain and erase of the temporary each free a million pairs. used - in_use adds
// up to 2000000.
TEST_F(CommnTest, PurgeAndEraseAnyDepth) {
  Cell* held = held_deep_car_chain(1000000);
  Cell* temporary = deep_car_chain(1000000);
  int used = in_use();
  purge(held);
  EXPECT_EQ(used - in_use(), 1000000);
  erase(temporary);
  EXPECT_EQ(used - in_use(), 2000000);
}

// Values and property lists of identifiers met on the way are purged too.
TEST_F(CommnTest, PurgeThroughIdentifiers) {
  // inner is reached only as a property value of outer. Purging outer therefore frees inner and
  // its value too, and both five-byte names leave string_bytes, 10 bytes in all.
  Cell* inner = newidcell(str("inner"));
  set(inner, list({newicell(1), newicell(2)}));
  Cell* outer = newidcell(str("outer"));
  eputprop(outer, inner, lookup("k"));
  set(outer, list({newicell(3)}));
  reference(outer);
  int used = in_use();
  int bytes = lcb->string_bytes;
  purge(outer);
  // outer: itself, value 2, properties 2 + pname 2; inner: itself, value 4, pname 2
  EXPECT_EQ(used - in_use(), 7 + 7);
  EXPECT_EQ(bytes - lcb->string_bytes, 10);
}

// Both lists are 400000 cdr-linked pairs sharing one held item. equal, c_circularp, reference,
// dereference, purge and erase all walk the cdrs without deep recursion. The item is held on its
// own, so it outlives the 800000 freed pairs.
TEST_F(CommnTest, LongListsCostNoStack) {
  Cell* item = reference(newicell(1));
  Cell* l = nil();
  Cell* m = nil();
  for (int i = 0; i < 400000; i++) {
    l = cons(item, l);
    m = cons(item, m);
  }
  EXPECT_EQ(equal(l, m), t());
  EXPECT_EQ(c_circularp(newicell(0), l), 0);
  int used = in_use();
  reference(l);
  dereference(l);
  reference(l);
  purge(l);
  erase(m);
  EXPECT_EQ(used - in_use(), 800000);
  EXPECT_EQ(fixnum_of(item), 1);
}

// ---------------------------------------------------------------- replacement

TEST_F(CommnTest, ReplaceThroughAVariable) {
  // c_replace rewrites target in place, so x's value is the same cell, now holding (7 8). Once
  // args is purged, the new car and cdr are held by target alone, and target itself stays at 1.
  Cell* x = lookup("x");
  set(x, list({newicell(1), newicell(2), newicell(3)}));
  Cell* target = value(x);
  Cell* args = reference(list({target, list({newicell(7), newicell(8)})}));
  Cell* replacement = car_(cdr_(args));
  EXPECT_EQ(c_replace(target, replacement), target);
  purge(args);
  EXPECT_EQ(value(x), target);
  EXPECT_EQ(fixnum_of(car_(target)), 7);
  EXPECT_EQ(fixnum_of(car_(cdr_(target))), 8);
  EXPECT_EQ(cdr_(cdr_(target)), nil());
  EXPECT_EQ(car_(target)->count, 1);
  EXPECT_EQ(cdr_(target)->count, 1);
  EXPECT_EQ(target->count, 1);
}

// Replacing the held two-element list by a number frees its former rest, three cells, against one
// new replacement cell. The target's cdr is cleared to nil, and no property is found under k.
TEST_F(CommnTest, ReplaceGivesBackTheFormerContents) {
  Cell* target = reference(list({newicell(1), newicell(2)}));
  int used = in_use();
  Cell* replacement = reference(newicell(5));
  c_replace(target, replacement);
  // the former elements (two pairs' worth minus the target itself) are free
  EXPECT_EQ(in_use() - used, 1 - 3);
  EXPECT_EQ(target->type, FIXNUM);
  EXPECT_EQ(fixnum_of(target), 5);
  EXPECT_EQ(cdr_(target), nil()) << "the freed rest must not stay in the cdr";
  EXPECT_EQ(getprop(target, lookup("k")), nil());
  purge(replacement);
  purge(target);
}

// c_replace unwinds when the target lies inside the replacement, which would make the target
// contain itself, and when either side is nil. Replacing a cell by itself answers that cell.
// Afterwards one more cell is in use: the (target . replacement) pair given in the report.
TEST_F(CommnTest, ReplaceRefusals) {
  Cell* l = reference(list({newicell(1), newicell(2), newicell(3)}));
  Cell* inner = cdr_(l);
  int used = in_use();
  EXPECT_UNWINDS(c_replace(inner, l));
  EXPECT_EQ(c_replace(l, l), l);
  EXPECT_UNWINDS(c_replace(l, nil()));
  EXPECT_UNWINDS(c_replace(nil(), l));
  EXPECT_EQ(in_use(), used + 1) << "only the reported pair (target . replacement)";

  // A BIGSTRING, a pointer cell or t is refused as the replacement, and a BIGSTRING is refused as
  // the target. l keeps its first element and its cdr, and the string keeps its text.
  used = in_use();
  Cell* big = reference(str("abcd"));
  EXPECT_UNWINDS(c_replace(l, big));
  EXPECT_UNWINDS(c_replace(big, l));
  EXPECT_UNWINDS(c_replace(l, reference(newvoidcell(lcb))));
  EXPECT_UNWINDS(c_replace(l, t()));
  EXPECT_EQ(in_use(), used + 1) << "a refused replacement takes no cell";
  EXPECT_EQ(fixnum_of(car_(l)), 1);
  EXPECT_EQ(cdr_(l), inner);
  EXPECT_STREQ(csr(big), "abcd");
  purge(big);
  purge(l);
}

// A number replaced by a float keeps its property list, so k still reads 10. Replaced by a pair,
// the target takes the pair's car, which rises to 2, and its former three cells of properties are
// freed.
TEST_F(CommnTest, ReplaceKeepsANumbersOwnProperties) {
  Cell* target = reference(newicell(1));
  eputprop(target, newicell(10), lookup("k"));
  c_replace(target, newflocell(2.5f));
  EXPECT_EQ(target->type, FLOAT);
  EXPECT_EQ(fixnum_of(getprop(target, lookup("k"))), 10);

  int used = in_use();
  Cell* replacement = reference(list({newicell(3)}));
  c_replace(target, replacement);
  EXPECT_EQ(target->type, PAIR);
  EXPECT_EQ(car_(target), car_(replacement));
  EXPECT_EQ(car_(target)->count, 2);
  EXPECT_EQ(in_use() - used, 2 - 3) << "the former property list is freed";
  purge(replacement);
  purge(target);
}

// c_movecell copies words by the source's type. A number brings only its value, so the target's
// cdr word stays. A short string brings its text. nil and t are refused, and the target keeps
// "ab".
TEST_F(CommnTest, MovecellCopiesWordsByType) {
  Cell* target = cons(newicell(1), newicell(2));
  Cell* old_cdr = cdr_(target);
  c_movecell(target, newicell(9));
  EXPECT_EQ(target->type, FIXNUM);
  EXPECT_EQ(cdr_(target), old_cdr) << "a number keeps the target's cdr word";
  c_movecell(target, str("ab"));
  EXPECT_EQ(target->type, STRING);
  EXPECT_STREQ(csr(target), "ab");
  EXPECT_UNWINDS(c_movecell(target, nil()));
  EXPECT_UNWINDS(c_movecell(target, t()));
  EXPECT_STREQ(csr(target), "ab");
}

// c_circularp answers 1 when p is reached from x through pairs, or when x is p itself. It does not
// enter an identifier's value, so ident, whose value holds p, gives 0, as do nil and a number.
// Looking for nil inside holder also gives 0.
TEST_F(CommnTest, CircularityTest) {
  Cell* p = cons(newicell(0), nil());
  Cell* holder = list({newicell(1), newicell(2), p});
  Cell* ident = newidcell(str("holder"));
  set(ident, list({p}));
  const struct {
    Cell* x;
    int expected;
  } cases[] = {
      {holder, 1}, {list({newicell(1), holder}), 1}, {ident, 0}, {list({ident}), 0},
      {p, 1},      {nil(), 0},                       {newicell(0), 0},
  };
  for (size_t i = 0; i < ORU_COUNT_OF(cases); i++) EXPECT_EQ(c_circularp(p, cases[i].x), cases[i].expected) << i;
  EXPECT_EQ(c_circularp(nil(), holder), 0);
}

// ---------------------------------------------------------------- tear-down

TEST_F(CommnTest, TearDownFreesStringsHeldByTemporariesOnce) {
  // The string is held once by a referenced pair and also sits in two unfreed temporaries. FreeLcb
  // must free its bytes once and print nothing. SetUp then gives the fixture a fresh control block
  // for its own tear-down.
  Cell* s = str("shared text");
  reference(list({s}));  // a held pair: the string's count is 1
  cons(s, nil());        // a temporary pair left behind, as after an error
  cons(nil(), s);
  testing::internal::CaptureStdout();
  FreeLcb(lcb);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  SetUp();
}

// The string is reachable only through an identifier turned CONSTANT, so its 13 bytes are still
// counted and FreeLcb prints that count. The test then frees the string's cell with oru_free.
TEST_F(CommnTest, TearDownReportsStringsOnlyConstantsHold) {
  Cell* k = lookup("k");
  Cell* text = str("constant text");
  set(k, text);
  k->type = CONSTANT;
  testing::internal::CaptureStdout();
  FreeLcb(lcb);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "stringcount not zero 13\n");
  oru_free(text);
  SetUp();
}

}  // namespace

// ---------------------------------------------------------------- stream kinds

TEST(StreamKinds, OnlyTheWholeMagicMakesAStringStream) {
  // is_string_stream answers true only when the first word equals STRING_STREAM_MAGIC exactly. One
  // extra low or high bit, another value or zero all answer false.
  struct Case {
    uint32_t first_word;
    bool string_stream;
  };
  const Case cases[] = {{STRING_STREAM_MAGIC, true},
                        {STRING_STREAM_MAGIC | 1, false},
                        {STRING_STREAM_MAGIC | 0x8000, false},
                        {0xFBAD2488u, false},
                        {0, false}};
  for (const Case& c : cases) EXPECT_EQ(is_string_stream(&c.first_word), c.string_stream) << std::hex << c.first_word;
}

// A stream whose first word shares only the high half of the record's magic:
// what would be the record's string pointers point nowhere, so tear-down
// must leave the stream alone.
TEST_F(CommnTest, TearDownLeavesAStreamLikeCellAlone) {
  // The array is static so it outlives the test. Every word after the first is 16, and the first
  // has low bits that is_string_stream rejects. Setting it as a pointer cell in an identifier's
  // value puts it in the path of the fixture's tear-down.
  static uintptr_t stream_like[8];
  for (uintptr_t& word : stream_like) word = 16;
  stream_like[0] = STRING_STREAM_MAGIC | 0x1234;
  set(lookup("stream-like"), newocell(stream_like));
  // The fixture's FreeLcb runs next.
}

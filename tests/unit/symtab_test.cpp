// Unit tests of the symbol table: registration, hashing and buckets, lookup
// and filing, pattern queries, values, property lists, classes and slots.
#include <string>
#include <vector>

#include "fixture.h"
#include "gc.h"
#include "symindex.h"
#include "symtab.h"

namespace {

// A fixture whose helpers reach builtins by name and read the symbol table's buckets directly, so
// each test can check both what a builtin answers and where it filed an identifier.
class SymtabTest : public Interp {
 protected:
  // Calls the builtin's native function on the argument list as given, with no evaluation step in
  // between; the identifier's value must be a builtin cell for cfr to yield a function.
  static Cell* call(const char* name, Cell* args) { return cfr(value(lookup(name)))(args); }
  // The tests rely on lookup to file a name it has not seen: RdpsymDoesNotCreate reads back with
  // rdpsym what sym filed.
  static Cell* sym(const char* name) { return lookup(name); }
  // Counts the list the oblist builtin builds, so a change of one between two calls shows that
  // exactly one identifier was filed.
  static int oblist_length() {
    int n = 0;
    for (Cell* l = call("oblist", nil()); l != nil(); l = cdr_(l)) n++;
    return n;
  }
  // Where the identifier stands in its bucket (0 = newest), or -1.
  static int bucket_position(Cell* ident) {
    int i = 0;
    // A bucket's head cell is not an entry: the chain starts at its cdr, each pair's car is an
    // identifier, and i counts the pairs passed.
    for (Cell* l = cdr_(&current_lcb()->symtab[bucket_of(nameof(ident))]); l != nil(); l = cdr_(l), i++)
      if (car_(l) == ident) return i;
    // Also the answer for an identifier that was never filed, such as one made by gensym.
    return -1;
  }
  // The key of the pair a slot error reports.
  Cell* reported_pair() const { return lcb->thrown; }
};

// ---------------------------------------------------------------- registration

const char* const kRegistered[] = {"defconstant", "set",     "hash",   "boundp", "oblist", "symbol-plist", "symbol-name",
                                   "symbol-value", "put",    "get",    "intern", "remprop", "gensym",      "*",
                                   "_match",       "outsym", "addsym", "rdpsym", "inpsym", "class",        "slot"};

TEST_F(SymtabTest, BuiltinsAreRegisteredWithTheirKinds) {
  for (const char* name : kRegistered) {
    Cell* ident = sym(name);
    // These two names are listed for the bucket-order test; their values are not checked as
    // builtins here, only their identity with the control block's cells below.
    if (ident == lcb->wildcard || ident == lcb->class_key) continue;
    // defconstant is the one FSUBR in the list; every other name must hold a SUBR.
    int expected = std::string(name) == "defconstant" ? FSUBR : SUBR;
    EXPECT_EQ(value(ident)->type, expected) << name;
  }
  EXPECT_EQ(lcb->wildcard, sym("*"));
  EXPECT_EQ(lcb->class_key, sym("class"));
  // A count below two would mean dropping the identifier from its bucket could free a cell the
  // control block still points to.
  EXPECT_GE(lcb->wildcard->count, 2) << "held by its bucket and by the control block";
  EXPECT_GE(lcb->class_key->count, 2);
}

TEST_F(SymtabTest, RegistrationOrderShowsInTheBuckets) {
  // ORU_COUNT_OF gives the array's element count.
  const size_t n = ORU_COUNT_OF(kRegistered);
  int shared = 0;
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      Cell* older = sym(kRegistered[i]);
      Cell* newer = sym(kRegistered[j]);
      if (bucket_of(nameof(older)) != bucket_of(nameof(newer))) continue;
      shared++;
      // Filing pushes at the front of a bucket, so a name registered later must sit nearer
      // position 0 than any earlier name in the same bucket.
      EXPECT_LT(bucket_position(newer), bucket_position(older)) << kRegistered[j] << " after " << kRegistered[i];
    }
  // Guards against a vacuous pass: if no two names shared a bucket, the loop would check nothing.
  EXPECT_GT(shared, 0) << "some of these names share a bucket";
}

// ---------------------------------------------------------------- hashing

// The shape hash written the obvious, recursive way.
int shape_hash(Cell* x) {
  // The reference model hashany must agree with: nil is 0, any atom 1, and a pair twice the sum of
  // its parts modulo 257.
  if (x == nil()) return 0;
  if (!is_pair(x)) return 1;
  // * and % bind equally and left to right, so this is (2 * sum) % 257; for (a a), the inner pair
  // gives 2 * (1 + 0) = 2 and the outer 2 * (1 + 2) = 6.
  return 2 * (shape_hash(car_(x)) + shape_hash(cdr_(x))) % 257;
}

TEST_F(SymtabTest, HashOfStringsAndShapes) {
  Cell* a = sym("a");
  Cell* deep = nil();
  // Each round wraps the previous list as the first element, 300 levels deep; the fixnums hash as
  // atoms.
  for (int i = 0; i < 300; i++) deep = list({deep, a, newicell(i)});
  Cell* dotted = cons(a, cons(a, a));
  Cell* shapes[] = {sym("foo"), nil(), list({a, sym("b")}), list({list({a}), a}), dotted, deep, list({nil(), nil()})};
  for (Cell* shape : shapes) EXPECT_EQ(hashany(shape), shape_hash(shape));
  // A string hashes to the XOR of its bytes: 'o' ^ 'o' is 0, leaving 'f', which is 102.
  EXPECT_EQ(fixnum_of(call("hash", list({str("foo")}))), 'f' ^ 'o' ^ 'o');
  EXPECT_EQ(fixnum_of(call("hash", list({str("foo")}))), 102);
  // An identifier hashes as an atom, by shape, not by its print name.
  EXPECT_EQ(fixnum_of(call("hash", list({sym("foo")}))), 1);
  EXPECT_EQ(fixnum_of(call("hash", list({list({a, a})}))), 6);
  EXPECT_EQ(fixnum_of(call("hash", list({nil()}))), 0);
}

TEST_F(SymtabTest, HighBytesHashNegativeButFileInsideTheTable) {
  struct Case {
    const char* name;
    int raw;  // the hash builtin's answer
  };
  // Bytes count as signed: 0xe9 is -23, "a\xff" is 97 ^ -1 = -98, and the two 0xe9 bytes cancel,
  // leaving 't'.
  const Case cases[] = {{"\xe9", -23}, {"a\xff", 97 ^ -1}, {"\xe9t\xe9", 't'}, {"\x80", -128}};
  for (const Case& c : cases) {
    Cell* name = str(c.name);
    EXPECT_EQ(fixnum_of(call("hash", list({name}))), c.raw) << c.name;
    int bucket = bucket_of(name);
    EXPECT_GE(bucket, 0);
    EXPECT_LT(bucket, SYMTAB_SIZE);
    // A negative hash is shifted up by one table size, so -23 files in bucket SYMTAB_SIZE - 23.
    EXPECT_EQ(bucket, (c.raw + SYMTAB_SIZE) % SYMTAB_SIZE);

    // Follows each high-byte name through filing, a second lookup, reading, removal by inpsym and
    // refiling, which must yield a new identifier.
    Cell* ident = call("intern", list({name}));
    EXPECT_EQ(call("intern", list({str(c.name)})), ident) << c.name;
    EXPECT_GE(bucket_position(ident), 0) << c.name;
    EXPECT_EQ(call("rdpsym", list({str(c.name)})), ident) << c.name;
    EXPECT_EQ(equal(call("inpsym", list({ident})), name), t()) << c.name;
    EXPECT_EQ(call("rdpsym", list({str(c.name)})), nil()) << c.name;
    EXPECT_NE(call("intern", list({str(c.name)})), ident) << c.name;
  }
}

// ---------------------------------------------------------------- lookup and filing

TEST_F(SymtabTest, InternFindsOrFiles) {
  // nil answers for its own name even though the oblist never lists it.
  EXPECT_EQ(call("intern", list({str("nil")})), nil());
  int before = oblist_length();
  Cell* first = call("intern", list({str("fresh-name")}));
  EXPECT_EQ(call("intern", list({str("fresh-name")})), first);
  EXPECT_EQ(oblist_length(), before + 1);
  EXPECT_EQ(first->type, IDENT);
  EXPECT_EQ(value(first), unbound());
  EXPECT_STREQ(pname(first), "fresh-name");
  // A fixnum is refused as a name.
  EXPECT_UNWINDS(call("intern", list({newicell(3)})));
}

TEST_F(SymtabTest, OblistHoldsEveryFiledIdentifierOnce) {
  int filed = 0;
  for (const Cell& head : lcb->symtab)
    for (Cell* l = cdr_(const_cast<Cell*>(&head)); l != nil(); l = cdr_(l)) filed++;
  Cell* all = call("oblist", nil());
  EXPECT_EQ(oblist_length(), filed);
  EXPECT_NE(member(sym("t"), all), nil());
  EXPECT_NE(member(sym("pname"), all), nil());
  EXPECT_EQ(member(nil(), all), nil());
  // bucket 256 first, bucket 0 last
  int last_bucket = SYMTAB_SIZE;
  for (Cell* l = all; l != nil(); l = cdr_(l)) {
    int b = bucket_of(nameof(car_(l)));
    // The oblist runs from the highest bucket down, so bucket numbers never rise along it.
    EXPECT_LE(b, last_bucket);
    last_bucket = b;
  }
}

TEST_F(SymtabTest, GensymCountsAndNeverFiles) {
  // A fixnum argument sets the counter; with no argument the next call uses the following number.
  Cell* g = call("gensym", list({newicell(100)}));
  EXPECT_STREQ(pname(g), "G100");
  Cell* next = call("gensym", nil());
  EXPECT_STREQ(pname(next), "G101");
  // The gensym identifier is not filed, so interning its print name makes another identifier.
  EXPECT_NE(call("intern", list({str("G101")})), next);
  EXPECT_STREQ(pname(call("gensym", list({newicell(-7)}))), "G-7");
  EXPECT_STREQ(pname(call("gensym", list({newicell(INT32_MAX)}))), "G2147483647");
  // The call after INT32_MAX is expected to print the most negative 32-bit value.
  EXPECT_STREQ(pname(call("gensym", nil())), "G-2147483648");
  EXPECT_EQ(bucket_position(g), -1);
}

TEST_F(SymtabTest, AddsymFindsOutsymAlwaysMakes) {
  // addsym answers the identifier already filed under a name, while each outsym files a new one in
  // front of it.
  Cell* a1 = call("addsym", list({str("twice")}));
  EXPECT_EQ(call("addsym", list({str("twice")})), a1);
  Cell* o1 = call("outsym", list({str("twice")}));
  Cell* o2 = call("outsym", list({str("twice")}));
  EXPECT_NE(o1, a1);
  EXPECT_NE(o2, o1);
  EXPECT_EQ(sym("twice"), o2) << "the newest of a name is found";
  EXPECT_EQ(call("addsym", list({a1})), a1) << "an identifier is its own answer";
}

TEST_F(SymtabTest, StructuredNamesAreFoundByPattern) {
  // A list can serve as a name; the query puts the wildcard where the number stands.
  Cell* name = list({sym("f"), newicell(1)});
  Cell* query = list({sym("f"), lcb->wildcard});
  Cell* name_args = list({name});
  Cell* query_args = list({query});
  int used = in_use();
  Cell* ident = call("outsym", name_args);
  // The name (f 1) hashes by shape: 2 * (1 + 0) = 2 for the inner pair, 2 * (1 + 2) = 6 for the
  // outer one.
  EXPECT_EQ(bucket_of(nameof(ident)), 6);
  EXPECT_GE(bucket_position(ident), 0);
  EXPECT_EQ(in_use() - used, 4) << "the identifier, its bucket pair and its property list";
  // rdpsym finds a match and leaves it filed; inpsym then removes it and hands back its name, so a
  // third query finds nothing.
  EXPECT_EQ(call("rdpsym", query_args), ident);
  EXPECT_EQ(call("inpsym", query_args), name);
  EXPECT_EQ(call("rdpsym", query_args), nil());
  EXPECT_EQ(name->count, 0) << "handed back as a temporary";
  // Removal gives back every cell outsym took.
  EXPECT_EQ(in_use(), used);
}

// The name index answers what a walk of the bucket answers, for every bucket
// and name, through each change to what the table files under a name.
TEST_F(SymtabTest, IndexFindsWhatAWalkOfTheBucketFinds) {
  const char* const names[] = {"dup", "keyed", "renamed", "fresh", "gone", "y", "zz", "moved", "car"};
  // For every name and every bucket, compares the index with a linear walk, which stops at the
  // first, newest identifier filed under an equal name.
  auto check = [&](const char* step) {
    for (const char* text : names) {
      // The probe string is held across the bucket loop and released after it.
      Cell* name = reference(str(text));
      for (int b = 0; b < SYMTAB_SIZE; b++) {
        Cell* walked = nil();
        for (Cell* l = cdr_(&lcb->symtab[b]); l != nil() && walked == nil(); l = cdr_(l))
          if (equal(name, nameof(car_(l))) != nil()) walked = car_(l);
        EXPECT_EQ(indexed_ident(b, name), walked) << step << ": " << text << " in bucket " << b;
      }
      purge(name);
    }
  };
  check("start");
  Cell* older = outsym(str("dup"), str("dup"));
  Cell* newer = outsym(str("dup"), str("dup"));
  check("outsym twice");
  EXPECT_EQ(indexed_ident(bucket_of(str("dup")), str("dup")), newer);
  Cell* key = reference(str("another key"));
  // Files the name under another key's bucket, so the index cannot assume a name sits in the
  // bucket of its own hash.
  addsym(str("keyed"), key);
  purge(key);
  check("addsym under another key");
  Cell* args = reference(list({newer}));
  call("inpsym", args);
  purge(args);
  check("inpsym of the newer");
  // With the newer identifier removed, the older one under the same name must be answered again.
  EXPECT_EQ(indexed_ident(bucket_of(str("dup")), str("dup")), older);
  // Changing the print-name property moves the identifier to a different name, which the index
  // must follow.
  eputprop(sym("renamed"), str("fresh"), lcb->pname_key);
  check("put of a print name");
  erase(remprop(sym("gone"), lcb->pname_key));
  check("remprop of a print name");
  // Overwrites the print-name cell in place, changing the name without a put.
  c_replace(nameof(sym("y")), str("zz"));
  check("move into a print name");
  // Held so that replacing the identifier's cell with a fixnum leaves the cell allocated.
  Cell* moved = reference(sym("moved"));
  c_replace(moved, newicell(1));
  purge(moved);
  check("move into an identifier");
}

TEST_F(SymtabTest, RdpsymDoesNotCreate) {
  Cell* filed = sym("present");
  int before = oblist_length();
  EXPECT_EQ(call("rdpsym", list({str("present")})), filed);
  EXPECT_EQ(call("rdpsym", list({str("absent-name")})), nil());
  // An identifier given to rdpsym is answered as itself.
  EXPECT_EQ(call("rdpsym", list({filed})), filed);
  EXPECT_EQ(oblist_length(), before);
}

TEST_F(SymtabTest, InpsymOfAnIdentifier) {
  Cell* old = reference(sym("goner"));  // kept, so that its cell is not reused
  Cell* name = call("inpsym", list({old}));
  EXPECT_STREQ(csr(name), "goner");
  // The kept identifier still holds its name, so inpsym's answer is not a temporary.
  EXPECT_EQ(name->count, 1) << "still the name of the kept identifier";
  Cell* again = sym("goner");
  // The removed identifier can no longer be found, so sym files a new one.
  EXPECT_NE(again, old);
  EXPECT_EQ(call("inpsym", list({str("never-filed")})), nil());
  int used = in_use();
  purge(old);
  // Dropping the last hold on the removed identifier frees its cells.
  EXPECT_EQ(used - in_use(), 3) << "the identifier and its print-name entry";
}

// ---------------------------------------------------------------- patterns

TEST_F(SymtabTest, MatchTable) {
  Cell* a = sym("a");
  Cell* b = sym("b");
  Cell* c = sym("c");
  Cell* w = lcb->wildcard;
  const struct {
    Cell* pattern;
    Cell* datum;
    bool matches;
  } cases[] = {
      {list({a, w, c}), list({a, list({b, b}), c}), true},
      {list({a, w, c}), list({a, b, c}), true},
      {list({a, w}), list({a, b, c}), false},
      {cons(a, w), list({a, b, c}), true},
      {cons(a, w), list({b, a}), false},
      {w, list({a, b}), true},
      {w, nil(), true},
      {list({w}), nil(), false},
      {list({a, b}), list({a, b}), true},
      {list({a, b}), list({a, c}), false},
      {list({newicell(1), str("xy")}), list({newicell(1), str("xy")}), true},
      {a, w, false},
      {list({list({w, w}), w}), list({list({a, list({b})}), c}), true},
      {list({list({w, w}), w}), list({list({a}), c}), false},
  };
  for (size_t i = 0; i < ORU_COUNT_OF(cases); i++)
    EXPECT_EQ(call("_match", list({cases[i].pattern, cases[i].datum})), cases[i].matches ? t() : nil()) << i;
}

// ---------------------------------------------------------------- values

TEST_F(SymtabTest, SetAndBoundp) {
  Cell* x = sym("x-value");
  EXPECT_EQ(call("boundp", list({x})), nil());
  Cell* five = newicell(5);
  EXPECT_EQ(call("set", list({x, five})), five);
  EXPECT_EQ(call("boundp", list({x})), t());
  // The value is held by x alone.
  EXPECT_EQ(five->count, 1);

  Cell* old = reference(list({newicell(1), newicell(2)}));
  set(x, old);
  EXPECT_EQ(five->type, PAIR) << "the replaced value is freed";
  int used = in_use();
  set(x, old);  // over itself
  EXPECT_EQ(in_use(), used);
  EXPECT_EQ(old->count, 2);
  purge(old);
  set(x, value(x));  // over itself, held by x alone: taken before it is dropped
  EXPECT_EQ(in_use(), used);
  EXPECT_EQ(old->count, 1);
  // The car still reads 1, so the cell was never freed and reused.
  EXPECT_EQ(fixnum_of(car_(old)), 1);

  // Refused calls print the offending cell, so standard output is captured.
  testing::internal::CaptureStdout();
  EXPECT_UNWINDS(call("set", list({t(), five})));
  EXPECT_UNWINDS(call("set", list({newicell(5), five})));
  EXPECT_UNWINDS(call("set", list({nil(), five})));
  std::string printed = testing::internal::GetCapturedStdout();
  // rfind from position 0 tests only whether the output starts with "t5".
  EXPECT_EQ(printed.rfind("t5", 0), 0u) << "the refused cell is printed first: " << printed;
  EXPECT_UNWINDS(call("boundp", list({newicell(5)})));
  // An empty argument list is refused.
  EXPECT_UNWINDS(call("set", nil()));
}

TEST_F(SymtabTest, Defconstant) {
  Cell* k = sym("k-constant");
  EXPECT_EQ(fixnum_of(call("defconstant", list({k, newicell(3)}))), 3);
  EXPECT_EQ(k->type, CONSTANT);
  EXPECT_EQ(fixnum_of(value(k)), 3);
  testing::internal::CaptureStdout();
  EXPECT_UNWINDS(call("defconstant", list({k, newicell(4)})));
  // The output of the refused redefinition is discarded.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fixnum_of(value(k)), 3);
  // A constant counts as bound.
  EXPECT_EQ(call("boundp", list({k})), t());
}

TEST_F(SymtabTest, SymbolValueAndName) {
  // t evaluates to itself; an identifier never set is an error, not nil.
  EXPECT_EQ(call("symbol-value", list({t()})), t());
  EXPECT_UNWINDS(call("symbol-value", list({sym("never-set")})));
  EXPECT_UNWINDS(call("symbol-value", list({newicell(1)})));
  EXPECT_STREQ(csr(call("symbol-name", list({sym("named")}))), "named");
  EXPECT_UNWINDS(call("symbol-name", list({newicell(1)})));
  EXPECT_UNWINDS(pname(nil()));
  EXPECT_UNWINDS(pname(newicell(1)));
  Cell* nameless = sym("nameless");
  // With the print-name entry removed, the identifier has no name, and pname unwinds.
  erase(remprop(nameless, lcb->pname_key));
  EXPECT_EQ(nameof(nameless), nil());
  EXPECT_UNWINDS(pname(nameless));
}

// ---------------------------------------------------------------- properties

TEST_F(SymtabTest, PlistShowsOldestFirst) {
  Cell* foo = sym("foo-plist");
  call("put", list({foo, sym("a"), newicell(1)}));
  call("put", list({foo, sym("b"), newicell(2)}));
  Cell* flat = call("symbol-plist", list({foo}));
  // The print-name entry is oldest, filed when the identifier was made, so it leads the flat list.
  Cell* expected = list({lcb->pname_key, str("foo-plist"), sym("a"), newicell(1), sym("b"), newicell(2)});
  EXPECT_EQ(equal(flat, expected), t());
  // With no argument the answer is nil.
  EXPECT_EQ(call("symbol-plist", nil()), nil());
}

TEST_F(SymtabTest, PutOverAKeyReleasesTheOldValue) {
  Cell* foo = sym("foo-put");
  Cell* key = sym("key");
  call("put", list({foo, key, newicell(1)}));
  Cell* second = newicell(2);
  Cell* args = list({foo, key, second});
  int used = in_use();
  EXPECT_EQ(call("put", args), second);
  // Overwriting a key needs no new entry, so the only change is the old fixnum being freed.
  EXPECT_EQ(in_use(), used - 1) << "the first value is freed as the second is stored";
  EXPECT_EQ(second->count, 1);
  EXPECT_EQ(call("get", list({foo, key})), second);
  Cell* flat = call("symbol-plist", list({foo}));
  int length = 0;
  for (Cell* l = flat; l != nil(); l = cdr_(l)) length++;
  // Two key-value pairs make four elements.
  EXPECT_EQ(length, 4) << "one entry for the key, one for the print name";
}

TEST_F(SymtabTest, PutAndRempropReturnToTheBaseline) {
  Cell* foo = sym("foo-rem");
  Cell* key = sym("key");
  Cell* v = list({newicell(1), str("value text")});
  Cell* lookup_args = list({foo, key});
  Cell* put_args = list({foo, key, v});
  int used = in_use();
  int bytes = lcb->string_bytes;
  EXPECT_EQ(call("get", lookup_args), nil());
  EXPECT_EQ(call("remprop", lookup_args), nil());
  call("put", put_args);
  EXPECT_EQ(v->count, 1);
  // The value itself is not copied: only its list pair and one entry are new.
  EXPECT_EQ(in_use(), used + 2) << "a list pair and an entry";
  EXPECT_EQ(call("remprop", lookup_args), v);
  // remprop hands the value back unheld; it is freed only by the erase below.
  EXPECT_EQ(v->count, 0) << "handed back as a temporary";
  EXPECT_EQ(call("remprop", lookup_args), nil());
  EXPECT_EQ(in_use(), used);
  erase(v);
  // Erasing frees the string's storage, the ten bytes of "value text".
  EXPECT_EQ(lcb->string_bytes, bytes - 10);
}

TEST_F(SymtabTest, RempropOfAMiddleEntry) {
  Cell* foo = sym("foo-middle");
  Cell* keys[] = {sym("k1"), sym("k2"), sym("k3")};
  for (int i = 0; i < 3; i++) eputprop(foo, newicell(i), keys[i]);
  // Unlinking the middle entry must leave its neighbours and the print name reachable.
  EXPECT_EQ(fixnum_of(remprop(foo, keys[1])), 1);
  EXPECT_EQ(fixnum_of(getprop(foo, keys[0])), 0);
  EXPECT_EQ(getprop(foo, keys[1]), nil());
  EXPECT_EQ(fixnum_of(getprop(foo, keys[2])), 2);
  EXPECT_STREQ(pname(foo), "foo-middle");
}

TEST_F(SymtabTest, NumbersCarryProperties) {
  Cell* n = reference(newicell(4));
  // A fixnum keeps its value while carrying a property list.
  eputprop(n, sym("v"), sym("k"));
  EXPECT_EQ(getprop(n, sym("k")), sym("v"));
  EXPECT_EQ(fixnum_of(n), 4);
  purge(n);
}

TEST_F(SymtabTest, StringsHaveNoPropertyList) {
  // Two string lengths, and each property operation on each must unwind without changing the
  // string, its storage or its count.
  for (const char* text : {"ab", "abcdefgh"}) {
    Cell* s = str(text);
    int bytes = lcb->string_bytes;
    EXPECT_UNWINDS(call("put", list({s, sym("k"), newicell(1)})));
    EXPECT_UNWINDS(call("get", list({s, sym("k")})));
    EXPECT_UNWINDS(call("remprop", list({s, sym("k")})));
    EXPECT_UNWINDS(call("symbol-plist", list({s})));
    EXPECT_STREQ(csr(s), text);
    EXPECT_EQ(lcb->string_bytes, bytes);
    EXPECT_EQ(s->count, 1);  // held by the control block, the offending cell
  }
}

TEST_F(SymtabTest, MalformedPropertyListIsReported) {
  Cell* l = list({sym("a"), sym("b")});  // its rest (b) read as a property list
  EXPECT_UNWINDS(getprop(l, sym("k")));
}

// ---------------------------------------------------------------- classes and slots

TEST_F(SymtabTest, ClassOfEachKind) {
  // Asking slot for the class key answers the built-in class of each kind of cell; a void cell has
  // none and answers nil.
  const struct {
    Cell* object;
    const char* class_name;  // null: nil
  } cases[] = {
      {newicell(5), "fixnum"},          {str("ab"), "string"},  {str("abcdef"), "string"},
      {list({newicell(1)}), "cons"},    {newflocell(1), "float"}, {value(sym("car")), "subr"},
      {value(sym("defconstant")), "fsubr"}, {newocell(stdout), "stream"}, {newvoidcell(lcb), nullptr},
      {sym("plain"), "symbol"},
  };
  for (const auto& c : cases) {
    Cell* got = call("slot", list({c.object, lcb->class_key}));
    EXPECT_EQ(got, c.class_name ? sym(c.class_name) : nil()) << (c.class_name ? c.class_name : "nil");
  }
}

TEST_F(SymtabTest, SlotsFollowTheClassChain) {
  Cell* rex = sym("rex");
  Cell* animal = sym("animal");
  eputprop(rex, animal, lcb->class_key);
  eputprop(animal, newicell(4), sym("legs"));
  // The slot is absent on rex, so the search follows the class key to animal.
  EXPECT_EQ(fixnum_of(call("slot", list({rex, sym("legs")}))), 4);
  EXPECT_EQ(call("slot", list({rex, lcb->class_key})), animal);
  // An absent slot is reported, with the object and the slot name as the thrown pair.
  EXPECT_UNWINDS(call("slot", list({rex, sym("wings")})));
  EXPECT_EQ(car_(reported_pair()), rex);
  EXPECT_EQ(cdr_(reported_pair()), sym("wings"));

  // A nil own value falls through to the class.
  eputprop(rex, nil(), sym("legs"));  // nil counts as absent
  EXPECT_EQ(fixnum_of(call("slot", list({rex, sym("legs")}))), 4);
  eputprop(rex, newicell(3), sym("legs"));
  EXPECT_EQ(fixnum_of(call("slot", list({rex, sym("legs")}))), 3);

  // Properties put on the built-in class symbol fixnum reach every fixnum through slot.
  eputprop(sym("fixnum"), sym("twice"), sym("double"));
  EXPECT_EQ(call("slot", list({newicell(12), sym("double")})), sym("twice"));
}

// Chains of classes c0 -> c1 -> ... -> c(n-1) -> c(loop_to), for every
// lead-in and cycle length: a slot put on any class is found, an absent one
// is reported, and the search always ends.
TEST_F(SymtabTest, CyclicClassChainsEnd) {
  for (int n = 1; n <= 7; n++)
    for (int loop_to = 0; loop_to < n; loop_to++) {
      std::vector<Cell*> classes;
      for (int i = 0; i < n; i++) classes.push_back(newidcell(str(("C" + std::to_string(i)).c_str())));
      // The last class points back to class loop_to, closing a cycle whose length is n - loop_to.
      for (int i = 0; i < n; i++) eputprop(classes[i], classes[i + 1 < n ? i + 1 : loop_to], lcb->class_key);
      Cell* slot_name = sym("missing");
      EXPECT_UNWINDS(call("slot", list({classes[0], slot_name}))) << n << "/" << loop_to;
      for (int holder = 0; holder < n; holder++) {
        // A fresh, unfiled identifier per holder, so only one class in the chain ever holds the
        // slot being searched for.
        Cell* name = newidcell(str("found"));
        eputprop(classes[holder], newicell(holder), name);
        Cell* got = call("slot", list({classes[0], name}));
        EXPECT_EQ(fixnum_of(got), holder) << n << "/" << loop_to << " held by " << holder;
      }
    }
}

}  // namespace

// ---------------------------------------------------------------- refused allocations

// An operation whose allocations are refused from any point on (a cell block
// once the pool is used up, its name's block) leaves no string block and no
// extra count behind, and files nothing.
class RefusedAllocation : public SymtabTest {
 protected:
  // Takes cells until the free list is empty and the current block is full, so the next cell must
  // come from a new block, an allocation the budget can refuse.
  void use_up_the_pool() {
    while (lcb->free_count > 0 || lcb->block_fill < CELLS_PER_BLOCK) get_cell();
  }
  // Runs the operation with the allocations after the first `allowed`
  // refused; true when it unwound.
  static bool refused(Native builtin, Cell* args, long allowed) {
    // Allowed allocations succeed, later ones are refused; -1 lifts the limit again even when the
    // builtin unwound.
    oru_alloc_budget = allowed;
    bool unwound = false;
    try {
      builtin(args);
    } catch (const Unwind&) {
      unwound = true;
    }
    oru_alloc_budget = -1;
    return unwound;
  }
};

TEST_F(RefusedAllocation, LeavesNoStringBlockOrCountBehind) {
  struct Case {
    const char* builtin;
    bool pool_used_up;
  };
  const Case cases[] = {{"intern", true}, {"intern", false}, {"put", true}, {"gensym", true}, {"gensym", false}};
  Cell* owner = sym("owner");
  Cell* held_value = reference(str("fourteen-bytes"));
  // Sets the gensym counter before the gensym cases run.
  call("gensym", list({newicell(1000000)}));
  for (const Case& c : cases) {
    std::string name = std::string("twenty-one-chars-") + std::to_string(&c - cases);
    // The key's name starts four characters into the name, so filing the key does not file the
    // name that intern must file.
    Cell* key = sym(name.c_str() + 4);
    std::string builtin_name = c.builtin;
    // put stores the held value under the key, intern files a fresh string, and gensym takes no
    // argument.
    Cell* args = reference(builtin_name == "put"      ? list({owner, key, held_value})
                           : builtin_name == "intern" ? list({str(name.c_str())})
                                                      : nil());
    Native builtin = cfr(value(sym(c.builtin)));
    std::string what = c.builtin + std::string(c.pool_used_up ? " with the pool used up" : "");
    // Raises the allowance one at a time until the builtin completes; every refused run before
    // that must leave the state as it found it.
    for (long allowed = 0;; allowed++) {
      if (c.pool_used_up) use_up_the_pool();
      int bytes = lcb->string_bytes;
      int value_count = held_value->count;
      if (!refused(builtin, args, allowed)) break;
      EXPECT_EQ(lcb->string_bytes, bytes) << what << " after " << allowed;
      EXPECT_EQ(held_value->count, value_count) << what << " after " << allowed;
      EXPECT_EQ(getprop(owner, key), nil()) << what << " after " << allowed;
      Cell* query = str(name.c_str());
      // Nothing may be filed under the name after a refused run.
      EXPECT_EQ(rdsym(query), nil()) << what << " after " << allowed;
      erase(query);
    }
    purge(args);
  }
  purge(held_value);
}

// cases.cpp: the shared table of cases over cells, counts, strings, symbols
// and properties. Every case prints what it observes; nothing here knows the
// expected results: the kernel and user-space transcripts are compared.
#include "cases.h"
#include "commn.h"
#include "gc.h"
#include "symtab.h"

#include <stdio.h>

namespace {

// Every helper reads the block through current_lcb, so a case works on whichever block is current
// when run_cases runs it.
Lcb* lcb() { return current_lcb(); }
// Cells taken from the pool: pool size less the free count. run_cases reads it before and after
// each case and prints the difference.
long in_use() { return lcb()->pool_size - lcb()->free_count; }

Cell* str(const char* text) {
  // The length is counted up to the first zero byte, so the cell gets the text without its
  // terminator: "abcd" gives n = 4.
  int32_t n = 0;
  while (text[n] != '\0') n++;
  return newscell(text, n);
}
Cell* sym(const char* name) { return lookup(name); }
Cell* num(int32_t i) { return newicell(i); }
Cell* list() { return nil(); }
// The list is built from the last element back: list(a, b, c) conses a onto list(b, c), which ends
// in the nil() of the empty overload.
template <typename... Rest>
Cell* list(Cell* first, Rest... rest) { return cons(first, list(rest...)); }

// Calls a builtin as the evaluator does: the argument list is held for the
// call, the result survives the release of the arguments as a temporary.
Cell* call(Native fn, Cell* args) {
  reference(args);
  Cell* result = reference(fn(args));
  // The result is held before the arguments are purged, so a result that is one of the arguments,
  // or shares their cells, outlives their release.
  purge(args);
  dereference(result);
  return result;
}

// A held value for the length of a case; released with drop.
Cell* keep(Cell* c) { return reference(c); }
// Each keep in a case needs one drop, or run_cases reports the cells as still in use.
void drop(Cell* c) { purge(c); }

// ---------------------------------------------------------------- cells

void pool_blocks(Transcript& out) {
  // Read before anything is taken, so the printed lines show growth from the case's own start.
  long pool = lcb()->pool_size, fill = lcb()->block_fill, frees = lcb()->free_count;
  Cell* taken = keep(nil());
  // CELLS_PER_BLOCK + 1 pairs, each with its number, take more cells than one block holds, so the
  // pool's growth and block fill show in the transcript.
  for (int i = 0; i < CELLS_PER_BLOCK + 1; i++) {
    Cell* pair = cons(num(i), taken);
    // The new head is held before the old head's hold is dropped, so the growing chain is never
    // left without a hold.
    reference(pair);
    purge(taken);
    taken = pair;
  }
  out << "pool grew by " << long(lcb()->pool_size - pool) << ", fill " << fill << " -> "
      << long(lcb()->block_fill) << ", free " << frees << " -> " << long(lcb()->free_count)
      << "\n";
  // One purge of the head releases the chain; the next line shows how far the free count rose and
  // the watermark.
  purge(taken);
  out << "after purge free grew by " << long(lcb()->free_count - frees) << ", watermark "
      << long(lcb()->lowest_watermark) << "\n";
  // A cell taken back after the purge shows the type, count and cdr that a recycled cell comes
  // back with; c_release returns it.
  Cell* again = get_cell();
  out << "get_cell from free list: type " << long(again->type) << " count "
      << long(again->count) << " cdr nil " << long(cdr_(again) == nil()) << "\n";
  c_release(again);
}

void strings(Transcript& out) {
  // Lengths 0, 1, 3, 4 and 22, from the empty string up to a long one.
  const char* texts[] = {"", "a", "abc", "abcd", "a longer text of bytes"};
  for (const char* text : texts) {
    long bytes = lcb()->string_bytes;
    Cell* s = keep(str(text));
    // The buffer starts as "untouched", so the transcript shows whether c_tostr wrote into it.
    char buffer[64] = "untouched";
    Cell* copied = c_tostr(buffer, s);
    out << "string " << s << ": type " << long(s->type) << " csr \"" << csr(s) << "\" len "
        << long(c_lenstr(s)) << " tostr " << copied << " \"" << buffer << "\" bytes +"
        << long(lcb()->string_bytes - bytes) << "\n";
    drop(s);
    // The string bytes still outstanding after drop, measured from before the string was made.
    out << "  released, bytes +" << long(lcb()->string_bytes - bytes) << "\n";
  }
  // A null source with length 6: the line shows the length and the byte at index 6, the
  // terminator's place.
  Cell* blank = keep(newscell(nullptr, 6));
  out << "null source: length " << long(string_length(blank)) << " terminator "
      << long(string_bytes(blank)[6]) << "\n";
  drop(blank);
  char buffer[16] = "untouched";
  Cell* quote_len = keep(sym("quote"));
  // c_lenstr and c_tostr on an identifier and a number, not on a string.
  out << "c_lenstr quote " << long(c_lenstr(quote_len)) << ", of 5 " << long(c_lenstr(num(5)))
      << "; tostr of 5 " << c_tostr(buffer, num(5)) << " \"" << buffer << "\"\n";
  drop(quote_len);
}

void equality(Transcript& out) {
  // f fills both sides of one row, so eq sees the same cell; the first row builds two floats of
  // the same value.
  Cell* f = newflocell(1.5f);
  Cell* pairs[][2] = {
      {newflocell(1.5f), newflocell(1.5f)},
      {f, f},
      {list(sym("a"), str("abcd"), num(3)), list(sym("a"), str("abcd"), num(3))},
      {list(sym("a"), str("abcd"), num(3)), list(sym("a"), str("abcd"), num(4))},
      {list(num(1), list(num(2))), list(num(1), list(num(2)))},
      {str("xyz"), str("xyz")},
      {str("xyz"), str("xyw")},
      {str("abcd"), str("abcde")},
      {nil(), nil()},
      {nil(), list(num(1))},
      {num(3), num(3)},
      {num(3), newflocell(3.0f)},
      {newvoidcell(&out), newvoidcell(&out)},
  };
  for (auto& p : pairs) {
    // The {f, f} row is kept twice and dropped twice, so its count balances like the rest.
    Cell* a = keep(p[0]);
    Cell* b = keep(p[1]);
    out << "equal " << a << " " << b << " -> " << equal(a, b) << ", eq " << eq(a, b) << "\n";
    drop(a);
    drop(b);
  }
}

void positions(Transcript& out) {
  Cell* l = keep(list(num(1), num(2), num(3)));
  // -1 and 7 fall outside the three elements; 0 to 3 show where counting starts and ends.
  for (int n : {-1, 0, 1, 2, 3, 7}) out << "nth " << long(n) << " -> " << nth(n, l) << "\n";
  for (int x : {2, 3, 4}) out << "member " << long(x) << " -> " << member(num(x), l) << "\n";
  drop(l);
  // Static because the lambdas given to run_guarded capture nothing and so cannot see a local.
  static Cell* improper;
  improper = keep(cons(num(1), num(2)));
  // nth past the end of an improper list; a false from run_guarded prints "unwound".
  bool ok = run_guarded([](Transcript& o) { o << "nth 3 of (1 . 2) -> " << nth(3, improper); }, out);
  out << (ok ? "\n" : "unwound\n");
  drop(improper);
}

void accessors(Transcript& out) {
  out << "cir -2.7 " << long(cir(newflocell(-2.7f))) << ", cir 7 " << long(cir(num(7)))
      << ", cflor 3 " << long(cflor(num(3)) == 3.0f) << ", fixp 5 " << fixp(num(5))
      << ", fixp \"a\" " << fixp(str("a")) << ", fixp nil " << fixp(nil()) << "\n";
  Cell* c = keep(num(4));
  // rplci changes the integer in place; the print of c and ccr shows the new value.
  rplci(c, 9);
  out << "rplci -> " << c << ", ccr " << long(ccr(c)) << "\n";
  drop(c);
  static int marker;
  // Each "same" is a pointer round trip: the pointer given to the constructor against the one its
  // accessor gives back.
  Cell* p = newvoidcell(&marker);
  out << "cvoidr same " << long(cvoidr(p) == &marker) << ", cor same "
      << long(cor(newocell(&marker)) == &marker) << ", cfr same "
      << long(cfr(newfcell(bash)) == bash) << "\n";
  erase(p);
  using Body = void (*)(Transcript&);
  // Each body calls an accessor on the wrong type or on nil; the loop prints "returned" or
  // "unwound" for each.
  const Body failing[] = {
      [](Transcript& o) { o << "csr 5 " << csr(num(5)); },
      [](Transcript& o) { o << "cir \"a\" " << long(cir(str("a"))); },
      [](Transcript& o) { o << "cflor nil " << long(cflor(nil()) > 0); },
      [](Transcript& o) { o << "cor 5 " << long(cor(num(5)) != nullptr); },
      [](Transcript& o) { o << "cfr 5 " << long(cfr(num(5)) != nullptr); },
      [](Transcript& o) { o << "cvoidr 5 " << long(cvoidr(num(5)) != nullptr); },
      [](Transcript& o) { o << "ccr nil " << long(ccr(nil())); },
      [](Transcript& o) { rplci(nil(), 1); o << "rplci nil"; },
      [](Transcript& o) { rplcf(nil(), bash, SUBR); o << "rplcf nil"; },
      [](Transcript& o) { o << "car of 5 " << car(num(5)); },
  };
  for (Body body : failing) {
    out << "failing accessor: ";
    out << (run_guarded(body, out) ? " returned\n" : "unwound\n");
  }
  // After all the failing calls, including rplci and rplcf on nil, nil's print and count show
  // whether nil was changed.
  out << "nil still " << nil() << " count " << long(nil()->count) << "\n";
}

// Float bits in and out through newflocell, cflor and cir, at the edges of
// rounding and of the integer range.
void floats(Transcript& out) {
  // 16777217 is 2^24 + 1, which a float cannot hold exactly; 2147483520 is the largest float below
  // 2^31; 2147483648 is 2^31, one past INT32_MAX; -2147483904 is the float just below INT32_MIN;
  // 1e-40 is subnormal.
  const float values[] = {0.0f, -0.0f, 0.75f, -2.5f, 16777217.0f, 2147483520.0f,
                          2147483648.0f, -2147483648.0f, -2147483904.0f, 1e30f,
                          __builtin_inff(), -__builtin_inff(), __builtin_nanf(""), 1e-40f};
  for (float f : values) {
    Cell* c = keep(newflocell(f));
    uint32_t bits;
    float back = cflor(c);
    __builtin_memcpy(&bits, &back, sizeof bits);
    // The cell's car, as a 32-bit integer, beside cflor's bits, so a change in the stored bits
    // shows as a difference between the two.
    out << "float " << long(int32_t(c->car)) << ": cflor bits " << long(int32_t(bits)) << ", cir " << long(cir(c))
        << "\n";
    drop(c);
  }
  // Rounding to float, worked: 33554435 goes to 33554436, the nearer multiple of 4. -16777219 is a
  // tie between -16777218 and -16777220 and goes to the even mantissa, -16777220. 2147483583 lies
  // one below the midpoint 2147483584 and goes down to 2147483520. -2147483584 is the midpoint
  // itself and goes to -2147483648.
  const int32_t integers[] = {0, 1, -1, 16777217, -16777219, 33554435, INT32_MAX, INT32_MIN,
                              2147483583, -2147483584, 123456789};
  for (int32_t i : integers) {
    Cell* n = keep(num(i));
    float f = cflor(n);
    uint32_t bits;
    __builtin_memcpy(&bits, &f, sizeof bits);
    out << "cflor " << long(i) << " -> bits " << long(int32_t(bits)) << "\n";
    drop(n);
  }
}

// ---------------------------------------------------------------- counts

void counts_of(Transcript& out, const char* label, Cell* l) {
  // Each element prints as [pair count, element count]; the walk stops at nil, so the list must be
  // proper.
  out << label << ":";
  for (Cell* p = l; p != nil(); p = cdr_(p))
    out << " [" << long(p->count) << " " << long(car_(p)->count) << "]";
  out << "\n";
}

void reference_counts(Transcript& out) {
  long frees = lcb()->free_count;
  // Built with no hold, then held twice and purged twice; the second purge drops the last hold,
  // and the free count's growth is printed.
  Cell* l = list(num(1), num(2), num(3));
  reference(l);
  counts_of(out, "one reference", l);
  reference(l);
  counts_of(out, "two references", l);
  purge(l);
  counts_of(out, "one purge", l);
  purge(l);
  out << "second purge frees " << long(lcb()->free_count - frees) << "\n";
  l = list(num(1), num(2));
  reference(l);
  // reference then dereference on a fresh list, to compare counts with the lines above; erase then
  // releases it.
  dereference(l);
  counts_of(out, "reference then dereference", l);
  erase(l);
  // An identifier held by the case is put inside an erased list; the line shows whether erase left
  // its count as it was.
  Cell* held = keep(sym("held-in-table"));
  long ident_count = held->count;
  frees = lcb()->free_count;
  erase(list(num(1), held, num(3)));
  out << "erase frees " << long(lcb()->free_count - frees) << ", identifier count kept "
      << long(held->count == ident_count) << "\n";
  drop(held);
  // t's count before and after a purge is compared, not printed.
  long t_count = t()->count;
  purge(t());
  out << "purge t keeps count " << long(t()->count == t_count) << "\n";
}

void ident_release(Transcript& out) {
  // A fresh identifier with a value and a property; purge drops the case's only hold, and the line
  // reports the cells and string bytes freed.
  Cell* id = keep(newidcell(str("loose")));
  set(id, list(num(1), num(2)));
  eputprop(id, str("a property value"), sym("colour"));
  long frees = lcb()->free_count, bytes = lcb()->string_bytes;
  purge(id);
  out << "purge of a last identifier reference frees " << long(lcb()->free_count - frees)
      << " cells and " << long(bytes - lcb()->string_bytes) << " string bytes\n";
}

void links(Transcript& out) {
  Cell* pair = keep(cons(nil(), nil()));
  Cell* x = keep(num(8));
  // Each call prints its result and then x's count; c_decr of nil shows whether nil's count moves.
  out << "c_alinkcell -> " << c_alinkcell(pair, x) << ", x count " << long(x->count);
  out << "; c_dlinkcell -> " << c_dlinkcell(pair, x) << ", x count " << long(x->count);
  out << "; c_decr -> " << c_decr(x) << ", x count " << long(x->count);
  c_decr(nil());
  out << "; nil count " << long(nil()->count) << "\n";
  c_decr(x);
  // Both halves of the pair are cleared before drop, so releasing the pair purges nothing through
  // them.
  set_car(pair, nil());
  set_cdr(pair, nil());
  drop(pair);
  drop(x);
  // Built by hand: count set to 1 while both halves are linked, then set to 0 before c_unlinkaux,
  // so the printed growth is what c_unlinkaux frees from a cell whose own count is already zero.
  Cell* top = cons(num(1), cons(num(2), nil()));
  top->count = 1;
  c_link(&top->car, car_(top));
  Cell* second = cdr_(top);
  c_link(&top->cdr, second);
  long frees = lcb()->free_count;
  top->count = 0;
  c_unlinkaux(top);
  out << "c_unlinkaux frees " << long(lcb()->free_count - frees) << "\n";
}

void saturation(Transcript& out) {
  Cell* x = keep(num(1));
  Cell* holder = keep(cons(nil(), nil()));
  // COUNT_MAX + 10 links, then as many references, push the count past its ceiling; the two lines
  // show where it stops.
  for (int i = 0; i < COUNT_MAX + 10; i++) c_link(&holder->car, x);
  out << "count after many links " << long(x->count) << "\n";
  for (int i = 0; i < COUNT_MAX + 10; i++) reference(x);
  out << "count after many references " << long(x->count) << "\n";
  long frees = lcb()->free_count;
  // 2 * COUNT_MAX + 40 purges are more than the 2 * COUNT_MAX + 20 links and references, so the
  // line shows whether a saturated cell is ever freed.
  for (int i = 0; i < 2 * COUNT_MAX + 40; i++) purge(x);
  out << "saturated cell freed by purges " << long(lcb()->free_count - frees) << ", count "
      << long(x->count) << "\n";
  // Clearing holder's car before drop keeps its release from reaching x again.
  set_car(holder, nil());
  drop(holder);
}

void replacing(Transcript& out) {
  Cell* var = keep(list(num(1), num(2)));
  Cell* fresh = keep(list(num(7), num(8)));
  // var is printed right after c_replace and again after fresh is dropped, to show whether var
  // shares fresh's cells or holds its own.
  Cell* result = c_replace(var, fresh);
  out << "c_replace -> " << result << " same " << long(result == var) << ", var " << var
      << "\n";
  drop(fresh);
  out << "after the replacement is released: " << var << "\n";
  out << "replace by itself same " << long(c_replace(var, var) == var) << "\n";
  static Cell* target;
  static Cell* outer;
  target = var;
  // outer contains var, so replacing var by outer would make var contain itself; run_guarded
  // reports whether that is refused.
  outer = keep(list(num(0), var));
  out << "circular: " << (run_guarded([](Transcript& o) { c_replace(target, outer); o << "ok"; }, out)
                              ? "\n" : "unwound\n");
  out << "circularp " << long(c_circularp(var, outer)) << " " << long(c_circularp(outer, var))
      << " " << long(c_circularp(nil(), outer)) << "\n";
  drop(outer);
  static Cell* big;
  big = keep(str("four"));
  out << "bigstring replacement: "
      << (run_guarded([](Transcript& o) { c_replace(target, big); o << "ok"; }, out) ? "\n"
                                                                                  : "unwound\n");
  out << "bigstring target: "
      << (run_guarded([](Transcript& o) { c_replace(big, target); o << "ok"; }, out) ? "\n"
                                                                                  : "unwound\n");
  out << "target unchanged " << var << ", big " << big << "\n";
  drop(big);
  // var becomes an identifier's value, to see whether c_circularp follows it; the value is reset
  // to nil before drop.
  Cell* id = keep(sym("holder-of-pair"));
  set(id, var);
  out << "circularp through identifier " << long(c_circularp(var, id)) << "\n";
  set(id, nil());
  drop(id);
  drop(var);
}

// ---------------------------------------------------------------- symbols

void interning(Transcript& out) {
  long before = long(c_lenstr(nil()));
  Cell* first = lookup("fresh-name");
  Cell* again = lookup("fresh-name");
  out << "lookup twice same " << long(first == again) << ", nil gives nil "
      << long(lookup("nil") == nil()) << ", c_lenstr nil " << before << "\n";
  // The oblist is counted before and after one new name; the growth and its first and last entries
  // show where a new name goes.
  Cell* names = keep(call(boblist, nil()));
  long count = 0;
  for (Cell* p = names; p != nil(); p = cdr_(p)) count++;
  lookup("another-fresh-name");
  Cell* more = keep(call(boblist, nil()));
  long count2 = 0;
  for (Cell* p = more; p != nil(); p = cdr_(p)) count2++;
  out << "oblist grew by " << (count2 - count) << ", first " << car_(more) << ", last "
      << nth(count2 - 1, more) << "\n";
  drop(names);
  drop(more);
  out << "intern_sym of a new identifier: ";
  // The identifier is made outside the table; lookup finding it afterwards shows whether
  // intern_sym filed it.
  Cell* id = newidcell(str("filed-late"));
  intern_sym(id);
  out << long(lookup("filed-late") == id) << "\n";
  Cell* added = call(baddsym, list(str("ab")));
  Cell* added_again = call(baddsym, list(str("ab")));
  Cell* put_out = call(boutsym, list(str("ab")));
  out << "addsym twice same " << long(added == added_again) << "; outsym new "
      << long(put_out != added) << "; lookup finds the newest " << long(lookup("ab") == put_out)
      << "\n";
}

void values(Transcript& out) {
  Cell* x = sym("some-var");
  out << "boundp before " << call(bboundp, list(x));
  call(bset, list(x, num(5)));
  out << ", after " << call(bboundp, list(x)) << ", value " << value(x) << "\n";
  static Cell* target;
  // set on t, a number and nil, each guarded; target is static for the capture-less lambda.
  for (Cell* c : {t(), num(5), nil()}) {
    target = c;
    out << "set " << c << ": "
        << (run_guarded([](Transcript& o) { set(target, num(1)); o << "ok"; }, out) ? "\n"
                                                                                  : "unwound\n");
  }
  out << "value of 5: "
      << (run_guarded([](Transcript& o) { o << value(num(5)); }, out) ? "\n" : "unwound\n");
  Cell* k = sym("k-constant");
  out << "defconstant -> " << call(bdefconstant, list(k, num(3))) << " type " << long(k->type);
  static Cell* kk;
  kk = k;
  // A second defconstant with 4 is guarded; the value printed after shows whether it changed the
  // constant.
  out << "; again: "
      << (run_guarded([](Transcript&) { call(bdefconstant, list(kk, num(4))); }, out)
              ? "ok" : "unwound")
      << "; value " << value(k) << "\n";
  out << "symbol-value t " << call(bsymval, list(t())) << ", symbol-name t "
      << call(bnameof, list(t())) << "\n";
  out << "symbol-value unset: "
      << (run_guarded([](Transcript&) { call(bsymval, list(sym("never-set"))); }, out)
              ? "ok\n" : "unwound\n");
  out << "symbol-name 5: "
      << (run_guarded([](Transcript&) { call(bnameof, list(num(5))); }, out) ? "ok\n"
                                                                              : "unwound\n");
  out << "pname nil: "
      << (run_guarded([](Transcript& o) { o << pname(nil()); }, out) ? "\n" : "unwound\n");
  out << "pname t " << pname(t()) << ", nameof quote " << nameof(sym("quote")) << "\n";
}

void generated(Transcript& out) {
  Cell* g = call(bgensym, list(num(100)));
  Cell* h = call(bgensym, nil());
  // Whether lookup of "G100" gives a cell other than g; g's count is printed too.
  out << "gensym 100 -> " << g << ", next " << h << ", not interned "
      << long(lookup("G100") != g) << ", count " << long(g->count) << "\n";
  // Neither generated symbol is held anywhere else, so each is erased directly.
  erase(g);
  erase(h);
}

void hashing(Transcript& out) {
  // The first byte has the top bit set, which is negative where char is signed.
  const char high[] = {'\xe9', 'a', '\0'};
  Cell* keys[] = {str("foo"), sym("foo"), list(sym("a"), sym("b")), nil(), str(high),
                  list(list(sym("a")), num(1), str("xy")), num(12)};
  for (Cell* key : keys) {
    // The key is held around the call, as call purges its argument list.
    keep(key);
    Cell* h = call(bash, list(key));
    out << "hash " << key << " -> " << h << ", hashany " << long(hashany(key)) << "\n";
    drop(key);
  }
  out << "hashstr high bytes " << long(hashstr(high, 2)) << "\n";
  Cell* high_id = lookup(high);
  out << "high-byte name found again " << long(lookup(high) == high_id) << ", rdsym "
      << long(rdsym(str(high)) == high_id) << "\n";
}

void matching(Transcript& out) {
  Cell* star = sym("*");
  Cell* a = sym("a");
  Cell* b = sym("b");
  Cell* c = sym("c");
  // The symbol * stands at the head, tail and whole of a pattern; the remaining rows compare plain
  // data and a symbol against a list.
  Cell* cases[][2] = {
      {list(a, star, c), list(a, list(b, c), c)},
      {cons(a, star), list(a, b, c)},
      {list(a, star), list(a, b, c)},
      {star, num(5)},
      {list(a, num(1)), list(a, num(1))},
      {list(a, num(1)), list(a, num(2))},
      {a, list(a)},
      {list(a), a},
  };
  for (auto& m : cases)
    out << "match " << m[0] << " " << m[1] << " -> " << call(bmatch, list(m[0], m[1])) << "\n";
  Cell* name = list(sym("f"), num(1));
  // A list as a name, then queried through rdpsym, inpsym and rdpsym again.
  Cell* id = call(boutsym, list(name));
  out << "outsym name " << nameof(id) << " hash " << long(hashany(name));
  Cell* query = keep(list(sym("f"), star));
  out << "; rdpsym " << long(call(brdsym, list(query)) == id);
  out << "; inpsym " << call(binsym, list(query));
  out << "; again " << call(brdsym, list(query)) << "\n";
  drop(query);
  Cell* fresh = keep(lookup("removable"));
  // After inpsym on an interned identifier, a second lookup shows whether the name is made afresh.
  out << "inpsym identifier -> " << call(binsym, list(fresh));
  out << "; intern again new " << long(lookup("removable") != fresh) << "\n";
  drop(fresh);
  out << "rdpsym of a string: " << call(brdsym, list(str("quote"))) << ", missing "
      << call(brdsym, list(str("no-such-name-here"))) << "\n";
}

// symbol-plist's answer is a fresh list that refers to the values without
// holding them: it is printed and freed before any of them can go.
void print_plist(Transcript& out, Cell* owner) {
  Cell* plist = call(bplist, list(owner));
  out << plist;
  erase(plist);
}

void properties(Transcript& out) {
  Cell* foo = sym("prop-owner");
  Cell* a = sym("a");
  Cell* value = keep(str("first value"));
  call(bputprop, list(foo, a, num(1)));
  out << "plist ";
  print_plist(out, foo);
  // The same key put twice; value's count shows whether the property holds it.
  call(bputprop, list(foo, a, value));
  out << "\nput again: plist ";
  print_plist(out, foo);
  out << ", value count " << long(value->count) << "\n";
  call(bputprop, list(foo, sym("b"), num(2)));
  out << "get a " << call(bgetprop, list(foo, a)) << ", get z "
      << call(bgetprop, list(foo, sym("z"))) << "\n";
  // remprop twice; value's count printed again after removal.
  out << "remprop a " << call(bremprop, list(foo, a)) << ", again "
      << call(bremprop, list(foo, a)) << ", value count " << long(value->count) << "\n";
  out << "symbol-plist () " << call(bplist, nil()) << "\n";
  Cell* n = keep(num(5));
  eputprop(n, sym("x"), sym("on-a-number"));
  out << "property on a number " << getprop(n, sym("on-a-number")) << "\n";
  drop(n);
  drop(value);
  static Cell* bad;
  // The list (1) stands as a malformed property list for getprop, guarded.
  bad = keep(list(num(1)));
  out << "malformed plist: "
      << (run_guarded([](Transcript& o) { o << getprop(bad, sym("a")); }, out) ? "\n"
                                                                              : "unwound\n");
  drop(bad);
}

void slots(Transcript& out) {
  Cell* rex = sym("rex");
  Cell* animal = sym("animal");
  // rex's class is animal and animal has legs, so rex is asked both for its own property and for
  // its class's; the queries also cover a number, a string, a float and a list.
  call(bputprop, list(rex, sym("class"), animal));
  call(bputprop, list(animal, sym("legs"), num(4)));
  call(bputprop, list(sym("fixnum"), sym("double"), str("twice")));
  Cell* queries[][2] = {
      {num(5), sym("class")},       {str("s"), sym("class")},   {sym("plain"), sym("class")},
      {rex, sym("legs")},           {rex, sym("class")},        {num(9), sym("double")},
      {newflocell(1.0f), sym("class")}, {list(num(1)), sym("class")},
  };
  for (auto& q : queries)
    out << "slot " << q[0] << " " << q[1] << " -> " << call(bslot, list(q[0], q[1])) << "\n";
  out << "slot rex wings: "
      << (run_guarded([](Transcript&) { call(bslot, list(sym("rex"), sym("wings"))); }, out)
              ? "ok\n" : "unwound\n");
  // The thrown slot, printed after the guarded slot lookup that failed.
  out << "thrown " << lcb()->thrown << "\n";
  out << "emksymbol " << call(emksymbol, list(str("made"))) << "\n";
}

struct Case {
  const char* name;
  void (*run)(Transcript&);
};

// Cases run in this order against one interpreter, so symbols and properties set by earlier cases
// remain for later ones.
const Case CASES[] = {
    {"pool and blocks", pool_blocks},
    {"strings", strings},
    {"equal and eq", equality},
    {"nth and member", positions},
    {"accessors", accessors},
    {"floats", floats},
    {"reference counts", reference_counts},
    {"releasing an identifier", ident_release},
    {"links", links},
    {"saturated counts", saturation},
    {"replacing cells", replacing},
    {"interning", interning},
    {"values and constants", values},
    {"gensym", generated},
    {"hashing", hashing},
    {"matching and pattern lookup", matching},
    {"properties", properties},
    {"classes and slots", slots},
};

}  // namespace

// A printer of its own for the transcript: pairs are walked along the cdr and recursed on the car,
// with an improper tail after " . ".
void Transcript::print(Cell* c) {
  if (c == nil()) {
    text_ += "nil";
    return;
  }
  char buffer[32];
  switch (c->type) {
    case PAIR:
      text_ += "(";
      for (;;) {
        print(car_(c));
        c = cdr_(c);
        if (c == nil()) break;
        if (!is_pair(c)) {
          text_ += " . ";
          print(c);
          break;
        }
        text_ += " ";
      }
      text_ += ")";
      return;
    case IDENT:
    case CONSTANT: {
      // An identifier prints its pname property; if that is not a string, "#ident" and the
      // property are printed instead.
      Cell* name = getprop(c, lcb()->pname_key);
      if (is_string(name)) text_ += string_bytes(name);
      else {
        text_ += "#ident";
        print(name);
      }
      return;
    }
    case FIXNUM: snprintf(buffer, sizeof buffer, "%d", fixnum_of(c)); break;
    case FLOAT: snprintf(buffer, sizeof buffer, "%g", double(float_of(c))); break;
    case STRING:
    case BIGSTRING:
      text_ += "\"";
      // Appended as a C string, so a string prints up to its first zero byte.
      text_ += string_bytes(c);
      text_ += "\"";
      return;
    default: snprintf(buffer, sizeof buffer, "#type%d", int(c->type)); break;
  }
  text_ += buffer;
}

Transcript& Transcript::operator<<(Cell* cell) {
  print(cell);
  return *this;
}

void start_interpreter(Lcb* block) {
  // The symbol table comes after the cells, and error-tag is set last because lookup needs the
  // table; it points at the block's top-level recovery.
  InitLcb(block);
  InitCells();
  InitSymtab();
  set(lookup("error-tag"), newvoidcell(&block->toplevel));
}

std::string run_cases() {
  Transcript out;
  for (const Case& c : CASES) {
    long used = in_use(), bytes = lcb()->string_bytes;
    out << "== " << c.name << "\n";
    // Each case runs guarded, so one that unwinds still gets its usage line and the cases after it
    // still run.
    if (!run_guarded(c.run, out)) out << "case unwound\n";
    out << "cells in use " << (in_use() - used >= 0 ? "+" : "") << (in_use() - used)
        << ", string bytes +" << long(lcb()->string_bytes - bytes) << "\n";
  }
  return out.text();
}

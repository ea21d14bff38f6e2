// symtab.cpp: identifiers and constants, the hashed symbol table, values,
// pattern lookup, property lists, classes and slots, and their builtins.
// Built for the kernel too: no standard library, helpers static.
#include "symtab.h"

#include "commn.h"
#include "gc.h"

#ifndef ORU_KERNEL
#include <stdio.h>

#include "symindex.h"
#include "walk.h"
#endif

static Lcb* lcb() { return current_lcb(); }

static int32_t text_length(const char* text) {
  int32_t n = 0;
  while (text[n]) n++;
  return n;
}

// ---------------------------------------------------------------- hashing

int hashstr(const char* bytes, int length) {
  int h = 0;
  for (int i = 0; i < length; i++) h ^= static_cast<signed char>(bytes[i]);
  return h % SYMTAB_SIZE;
}

// The shape hash: h(nil) = 0, h(atom) = 1, h(pair) = 2 (h(car) + h(cdr)) mod
// 257, unrolled along the cdr chain: each element's hash weighs twice the one
// before it.
int hashanyaux(Cell* key) {
  int sum = 0;
  int weight = 1;
  for (; is_pair(key); key = cdr_(key)) {
    weight = weight * 2 % SYMTAB_SIZE;
    if (nesting_too_deep()) return sum;
    sum = (sum + weight * hashanyaux(car_(key))) % SYMTAB_SIZE;
  }
  int tail = key == nil() ? 0 : 1;
  return (sum + weight * tail) % SYMTAB_SIZE;
}

int hashany(Cell* key) {
  if (is_string(key)) return hashstr(string_bytes(key), string_length(key));
  return hashanyaux(key);
}

// ---------------------------------------------------------------- the table
// Each bucket head is a cell of the control block whose cdr holds the list.

static Cell* bucket(Cell* key) { return &lcb()->symtab[bucket_of(key)]; }

// Gives back a temporary pair or identifier without touching what it held.
static void give_back(Cell* c) {
  set_car(c, nil());
  set_cdr(c, nil());
  purge(c);
}

// Pushes the identifier in front of the bucket with a fresh pair, which takes
// over the head's hold on the rest of the list.
static void file_with(Cell* head, Cell* pair, Cell* ident) {
  set_car(pair, ident);
  reference(pair);
  set_cdr(pair, cdr_(head));
  set_cdr(head, pair);
#ifndef ORU_KERNEL
  index_filed(static_cast<int>(head - lcb()->symtab), ident);
#endif
}

// The newest identifier of the bucket whose print name is equal to name, or
// nil. In user space a string name is looked up in the index.
static Cell* find_named(Cell* head, Cell* name) {
#ifndef ORU_KERNEL
  if (is_string(name)) return indexed_ident(static_cast<int>(head - lcb()->symtab), name);
#endif
  for (Cell* l = cdr_(head); l != nil(); l = cdr_(l))
    if (equal(name, nameof(car_(l))) != nil()) return car_(l);
  return nil();
}

// False when the pair was refused.
static bool file_in(Cell* head, Cell* ident) {
  Cell* pair = cons(nil(), nil());
  if (pair == nil()) return false;
  file_with(head, pair, ident);
  return true;
}

// Takes a cell (or block) with make; should it be refused, undo gives back
// what the operation took before it. The kernel's allocator answers nil; in
// user space the refusal unwinds, and undo runs on the way out.
template <class Make, class Undo>
static Cell* or_undo(Make make, Undo undo) {
#ifndef ORU_KERNEL
  Cell* c;
  try {
    c = make();
  } catch (...) {
    undo();
    throw;
  }
#else
  Cell* c = make();
#endif
  if (c == nil()) undo();
  return c;
}

// A new identifier whose name the caller makes afterwards and gives it with
// name_ident: its cells come first, so that a refused cell leaves no name
// behind. nil when a cell was refused.
static Cell* nameless_ident() {
  Cell* entry = cons(lcb()->pname_key, nil());
  if (entry == nil()) return nil();
  Cell* plist = or_undo([&] { return cons(entry, nil()); }, [&] { give_back(entry); });
  if (plist == nil()) return nil();
  Cell* ident = or_undo([&] { return cons(unbound(), plist); }, [&] {
    give_back(plist);
    give_back(entry);
  });
  if (ident == nil()) return nil();
  reference(plist);
  ident->type = IDENT;
  return ident;
}

static void name_ident(Cell* ident, Cell* name) { set_cdr(car_(cdr_(ident)), reference(name)); }

Cell* newidcell(Cell* name) {
  Cell* ident = nameless_ident();
  if (ident != nil()) name_ident(ident, name);
  return ident;
}

Cell* new_constant(const char* name, Cell* cell, Cell* value) {
  cell->type = CONSTANT;
  cell->count = COUNT_MAX;
  set_car(cell, value);
  // The pairs come first: should the name's block not be had, nothing is
  // left outside the pool.
  Cell* entry = cons(lcb()->pname_key, nil());
  Cell* plist = entry == nil() ? nil() : reference(cons(entry, nil()));
  set_cdr(cell, plist);
  if (plist != nil())
    set_cdr(entry, reference(newscell(name, text_length(name))));
  else if (entry != nil())
    give_back(entry);
  return plist;
}

void intern_sym(Cell* ident) { file_in(bucket(nameof(ident)), ident); }

Cell* outsym(Cell* name, Cell* key) {
  Cell* ident = newidcell(name);
  if (ident == nil()) return nil();
  Cell* pair = or_undo([] { return cons(nil(), nil()); }, [&] { purge(ident); });
  if (pair == nil()) return nil();
  file_with(bucket(key), pair, ident);
  return ident;
}

static bool is_nil_text(const char* s, int32_t length) {
  return length == 3 && s[0] == 'n' && s[1] == 'i' && s[2] == 'l';
}

static bool names_nil(Cell* name) {
  return name->type == STRING && is_nil_text(string_bytes(name), string_length(name));
}

#ifdef ORU_KERNEL
static bool has_text(Cell* name, const char* text, int32_t length) {
  if (!is_string(name) || string_length(name) != length) return false;
  const char* s = string_bytes(name);
  for (int32_t i = 0; i < length; i++)
    if (s[i] != text[i]) return false;
  return true;
}
#endif

// The newest identifier of the bucket whose print name is a string of the
// text, or nil.
static Cell* find_text(Cell* head, const char* text, int32_t length) {
#ifndef ORU_KERNEL
  return indexed_text(static_cast<int>(head - lcb()->symtab), text, static_cast<size_t>(length));
#else
  for (Cell* l = cdr_(head); l != nil(); l = cdr_(l))
    if (has_text(nameof(car_(l)), text, length)) return car_(l);
  return nil();
#endif
}

Cell* addsym(Cell* name, Cell* key) {
  if (names_nil(name)) return nil();
  if (is_symbol(name)) return name;
  Cell* found = find_named(bucket(key), name);
  return found != nil() ? found : outsym(name, key);
}

// addsym of a string of the text, searched without making one. A new
// identifier's cells are all made before its name, and it is filed only once
// named, so that a refused allocation leaves nothing behind.
Cell* lookup(const char* name) {
  int32_t length = text_length(name);
  if (is_nil_text(name, length)) return nil();
  Cell* head = &lcb()->symtab[bucket_index(hashstr(name, length))];
  Cell* found = find_text(head, name, length);
  if (found != nil()) return found;
  Cell* pair = cons(nil(), nil());
  if (pair == nil()) return nil();
  Cell* ident = or_undo(nameless_ident, [&] { give_back(pair); });
  if (ident == nil()) return nil();
  Cell* text = or_undo([&] { return newscell(name, length); }, [&] {
    purge(ident);
    give_back(pair);
  });
  if (text == nil()) return nil();
  name_ident(ident, text);
  file_with(head, pair, ident);
  return ident;
}

// ---------------------------------------------------------------- patterns

// Two pairs match when their cars and cdrs do, which covers their being
// equal: equal is left to the atoms, so that each level is compared once.
Cell* match(Cell* pattern, Cell* datum) {
  for (;;) {
    if (pattern == lcb()->wildcard) return t();
    if (!is_pair(pattern) || !is_pair(datum)) return equal(pattern, datum);
    if (nesting_too_deep()) return nil();
    if (match(car_(pattern), car_(datum)) == nil()) return nil();
    pattern = cdr_(pattern);
    datum = cdr_(datum);
  }
}

// The bucket pair before the first identifier whose name the query matches
// (the bucket head when it is the first), or null.
static Cell* before_match(Cell* query) {
  if (is_symbol(query)) query = nameof(query);
  Cell* prev = bucket(query);
  for (Cell* l = cdr_(prev); l != nil(); prev = l, l = cdr_(l))
    if (match(query, nameof(car_(l))) != nil()) return prev;
  return nullptr;
}

Cell* rdsym(Cell* query) {
  Cell* prev = before_match(query);
  return prev ? car_(cdr_(prev)) : nil();
}

Cell* insym(Cell* query) {
  Cell* prev = before_match(query);
  if (!prev) return nil();
  Cell* pair = cdr_(prev);
  set_cdr(prev, cdr_(pair));
#ifndef ORU_KERNEL
  index_unfiled(car_(pair));
#endif
  Cell* name = reference(nameof(car_(pair)));
  set_cdr(pair, nil());
  purge(pair);
  dereference(name);
  return name;
}

// ---------------------------------------------------------------- values

void set(Cell* ident, Cell* value) {
  if (ident->type != IDENT) {
    c_prints(ident);
    c_error(" can't set to a nonidentifier or constant", ident);
    return;
  }
  reference_quick(value);
  purge_quick(car_(ident));
  set_car(ident, value);
}

Cell* value(Cell* ident) {
  if (!is_symbol(ident)) {
    c_error(":value: cannot value non-identifyer", ident);
    return nil();
  }
  return car_(ident);
}

Cell* boundp(Cell* ident) { return truth(value(ident) != unbound()); }

// ---------------------------------------------------------------- properties
// A property list lives in the cdr word; a string's cdr word holds its
// characters, so strings are refused before anything is read or changed.

static Cell* plist_of(Cell* c) {
  if (is_string(c)) {
    c_error("a string has no property list", c);
    return nil();
  }
  return cdr_(c);
}

// Storing or removing a print name changes what the name index must say; a
// pair's property list is its cdr, so a change to it rewrites a list.
static void note_property_change(Cell* c, Cell* key) {
  if (is_pair(c)) code_changed();
#ifndef ORU_KERNEL
  if (key == lcb()->pname_key) index_names_changed();
#else
  (void)key;
#endif
}

// The list pair of the entry for the key, or nil; *prev becomes the pair
// before it (the cell itself when the entry is first). An entry that is not
// a pair is reported by car and never matches.
static Cell* find_entry(Cell* c, Cell* key, Cell** prev) {
  *prev = c;
  Cell* l = plist_of(c);
  // Well-formed entries go by in a tight loop; anything else is left to the
  // checked walk below, which reports it.
  for (; is_pair(l) && is_pair(car_(l)); *prev = l, l = cdr_(l))
    if (car_(car_(l)) == key) return l;
  for (; l != nil(); *prev = l, l = cdr(l)) {
    Cell* entry = car(l);
    if (car(entry) == key && is_pair(entry)) return l;
  }
  return nil();
}

// A new entry's pairs are made before the value gains its reference, so
// that a refused pair leaves the value's count as it was.
Cell* eputprop(Cell* ident, Cell* value, Cell* key) {
  Cell* prev;
  Cell* l = find_entry(ident, key, &prev);
  note_property_change(ident, key);
  if (l != nil()) {
    Cell* entry = car_(l);
    reference(value);
    purge(cdr_(entry));
    set_cdr(entry, value);
    return value;
  }
  Cell* entry = cons(key, value);
  if (entry == nil()) return value;
  Cell* pair = cons(entry, nil());
  if (pair == nil()) {
    give_back(entry);
    return value;
  }
  reference(pair);
  set_cdr(pair, cdr_(ident));
  set_cdr(ident, pair);
  return value;
}

Cell* getprop(Cell* ident, Cell* key) {
  Cell* prev;
  Cell* l = find_entry(ident, key, &prev);
  return l == nil() ? nil() : cdr_(car_(l));
}

Cell* remprop(Cell* ident, Cell* key) {
  Cell* prev;
  Cell* l = find_entry(ident, key, &prev);
  if (l == nil()) return nil();
  note_property_change(ident, key);
  set_cdr(prev, cdr_(l));
  set_cdr(l, nil());
  Cell* value = reference(cdr_(car_(l)));
  purge(l);
  dereference(value);
  return value;
}

Cell* nameof(Cell* ident) {
  if (!is_symbol(ident)) {
    serr("non-symbol passed to symbol-name");
    return nil();
  }
  return getprop(ident, lcb()->pname_key);
}

char* pname(Cell* ident) {
  if (ident == nil() || !is_symbol(ident)) {
    serr("nil passed to pname");
    static char no_name[1];
    return no_name;
  }
  return csr(nameof(ident));
}

// ---------------------------------------------------------------- classes

static Cell* class_of(Cell* object) {
  switch (object->type) {
    case IDENT:
    case CONSTANT:
      return object;
    case PAIR:
      return lookup("cons");
    case FIXNUM:
      return lookup("fixnum");
    case SUBR:
      return lookup("subr");
    case FSUBR:
      return lookup("fsubr");
    case STRING:
    case BIGSTRING:
      return lookup("string");
    case STREAM:
      return lookup("stream");
    case FLOAT:
      return lookup("float");
    default:  // POINTER
      return nil();
  }
}

static Cell* next_class(Cell* c) { return getprop(c, lcb()->class_key); }

// Searches the class chain from start for the slot. A chain that comes back
// to a class already searched ends: once a second walker at double speed
// meets the searched class after i steps, the next i classes cover the cycle.
static Cell* search_classes(Cell* object, Cell* start, Cell* slot_name) {
  Cell* cls = start;
  Cell* fast = start;
  long remaining = -1;  // classes left to search once a cycle is seen
  for (long step = 1;; step++) {
    Cell* found = getprop(cls, slot_name);
    if (found != nil()) return found;
    cls = next_class(cls);
    if (cls == nil() || remaining == 1) break;
    if (remaining > 1) {
      remaining--;
      continue;
    }
    for (int i = 0; i < 2 && fast != nil(); i++) fast = next_class(fast);
    if (fast == cls) remaining = step;
  }
  c_error("object has no slot", cons(object, slot_name));
  return nil();
}

static Cell* slot(Cell* object, Cell* slot_name) {
  Cell* cls = class_of(object);
  if (slot_name == lcb()->class_key) {
    if (!is_symbol(object)) return cls;
    if (next_class(object) == nil()) return lookup("symbol");
  }
  return search_classes(object, cls, slot_name);
}

// ---------------------------------------------------------------- builtins

static int new_symbol = 1;  // the gensym counter, shared by every control block

static Cell* third(Cell* args) { return car(cdr(cdr(args))); }

// The second argument, or the first when there is none.
static Cell* key_or_name(Cell* args) { return cdr(args) == nil() ? first(args) : second(args); }

extern "C" {

Cell* bdefconstant(Cell* args) {
  Cell* ident = first(args);
#ifndef ORU_KERNEL
  Walk walk(ident);
#endif
  Cell* v = eval(second(args));
#ifndef ORU_KERNEL
  try {
#endif
    set(ident, v);
#ifndef ORU_KERNEL
  } catch (...) {  // refused: nothing else holds the value
    erase(v);
    throw;
  }
#endif
  if (ident->type == IDENT) {  // set refuses others (and may return)
    ident->type = CONSTANT;
    code_changed();  // a parameter list naming it no longer binds it
  }
#ifndef ORU_KERNEL
  return walk.finish(v);  // ident may hold it alone
#else
  return v;
#endif
}

Cell* bset(Cell* args) {
  Cell* ident = first(args);
  Cell* v = second(args);
  set(ident, v);
  return v;
}

Cell* bash(Cell* args) { return newicell(hashany(first(args))); }
Cell* bboundp(Cell* args) { return boundp(first(args)); }

Cell* boblist(Cell*) {
  Cell* result = nil();
  for (Cell& head : lcb()->symtab)
    for (Cell* l = cdr_(&head); l != nil(); l = cdr_(l)) result = cons(car_(l), result);
  return result;
}

// A pair's property list is its cdr, which need not be a list of entries.
// In user space a part that is not a pair unwinds, and the list begun is
// given back; in the kernel the reports return nil, which ends the walk.
Cell* bplist(Cell* args) {
  if (args == nil()) return nil();
  Cell* result = nil();
#ifndef ORU_KERNEL
  try {
#endif
    for (Cell* l = plist_of(first(args)); l != nil(); l = cdr(l)) {
      Cell* entry = car(l);
      result = cons(car(entry), cons(cdr(entry), result));
    }
#ifndef ORU_KERNEL
  } catch (...) {
    erase(result);
    throw;
  }
#endif
  return result;
}

Cell* bnameof(Cell* args) { return nameof(first(args)); }

Cell* bsymval(Cell* args) {
  Cell* ident = first(args);
  if (!is_symbol(ident) || car_(ident) == unbound()) {
    c_error(":value: cannot value non-symbol", ident);
    return nil();
  }
  return car_(ident);
}

Cell* bputprop(Cell* args) { return eputprop(first(args), third(args), second(args)); }
Cell* bgetprop(Cell* args) { return getprop(first(args), second(args)); }
Cell* emksymbol(Cell* args) { return lookup(csr_whole(first(args))); }
Cell* bremprop(Cell* args) { return remprop(first(args), second(args)); }

// The identifier's cells are made before its name (nameless_ident).
Cell* bgensym(Cell* args) {
  if (args != nil()) new_symbol = cir(first(args));
  Cell* ident = nameless_ident();
  if (ident == nil()) return ident;
  char name[16];
  int length = sprintf(name, "G%d", new_symbol);
  new_symbol = static_cast<int>(static_cast<unsigned>(new_symbol) + 1u);
  Cell* text = or_undo([&] { return newscell(name, length); }, [&] { purge(ident); });
  if (text == nil()) return nil();
  name_ident(ident, text);
  return ident;
}

Cell* bmatch(Cell* args) { return match(first(args), second(args)); }
Cell* boutsym(Cell* args) { return outsym(first(args), key_or_name(args)); }
Cell* baddsym(Cell* args) { return addsym(first(args), key_or_name(args)); }
Cell* brdsym(Cell* args) { return rdsym(first(args)); }
Cell* binsym(Cell* args) { return insym(first(args)); }
Cell* bslot(Cell* args) { return slot(first(args), second(args)); }

}  // extern "C"

// Registered in this order; the wildcard and the class key are filed between
// the segments, so the order of names in the buckets stays as it always was.
static const Builtin BUILTINS_BEFORE_WILDCARD[] = {
    {"defconstant", bdefconstant, true},
    {"set", bset, false},
    {"hash", bash, false},
    {"boundp", bboundp, false},
    {"oblist", boblist, false},
    {"symbol-plist", bplist, false},
    {"symbol-name", bnameof, false},
    {"symbol-value", bsymval, false},
    {"put", bputprop, false},
    {"get", bgetprop, false},
    {"intern", emksymbol, false},
    {"remprop", bremprop, false},
    {"gensym", bgensym, false},
};
static const Builtin BUILTINS_BEFORE_CLASS_KEY[] = {
    {"_match", bmatch, false},
    {"outsym", boutsym, false},
    {"addsym", baddsym, false},
    {"rdpsym", brdsym, false},
    {"inpsym", binsym, false},
};
static const Builtin BUILTINS_AFTER_CLASS_KEY[] = {
    {"slot", bslot, false},
};

void InitSymtab() {
  Lcb* l = lcb();
  register_builtins(BUILTINS_BEFORE_WILDCARD, ORU_COUNT_OF(BUILTINS_BEFORE_WILDCARD));
  l->wildcard = reference(lookup("*"));
  register_builtins(BUILTINS_BEFORE_CLASS_KEY, ORU_COUNT_OF(BUILTINS_BEFORE_CLASS_KEY));
  l->class_key = reference(lookup("class"));
  register_builtins(BUILTINS_AFTER_CLASS_KEY, ORU_COUNT_OF(BUILTINS_AFTER_CLASS_KEY));
}

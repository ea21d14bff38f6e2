// commn.cpp: the cell store (blocks, free list, strings), constructors and
// checked accessors, equality, the control block's set-up and tear-down, and
// the operations on single cells and slots that reference counting rests on.
// Built for the kernel too: no standard library, helpers static.
#include "commn.h"

#include "gc.h"
#include "lex.h"
#include "symtab.h"

#ifdef ORU_KERNEL
#include "kernel/float_bits.h"
#else
#include <stdio.h>
#include <string.h>

#include "symindex.h"
#endif

static Lcb* lcb() { return current_lcb(); }

static void zero_bytes(void* block, size_t n) {
  char* p = static_cast<char*>(block);
  for (size_t i = 0; i < n; i++) p[i] = 0;
}

// The kernel has no C library; user space takes its word-at-a-time forms.
static void copy_bytes(char* dest, const char* src, size_t n) {
#ifdef ORU_KERNEL
  for (size_t i = 0; i < n; i++) dest[i] = src[i];
#else
  memcpy(dest, src, n);
#endif
}

static bool bytes_equal(const char* p, const char* q, size_t n) {
#ifdef ORU_KERNEL
  for (size_t i = 0; i < n; i++)
    if (p[i] != q[i]) return false;
  return true;
#else
  return memcmp(p, q, n) == 0;
#endif
}

// ---------------------------------------------------------------- the pool

// Null when no block could be had (and the report returned).
static Cell* carve_cell(Lcb* l) {
  if (l->block_fill >= CELLS_PER_BLOCK) {
    CellBlock* block = static_cast<CellBlock*>(oru_alloc(sizeof(CellBlock)));
    if (!block) {
      serr("no more free memory");
      return nullptr;
    }
    block->older = l->blocks;
    l->blocks = block;
    l->block_fill = 0;
  }
  l->pool_size++;
  Cell* c = &l->blocks->cells[l->block_fill++];
  set_car(c, nil());  // a fresh cell's car is read by FreeLcb if no caller sets it
  return c;
}

Cell* get_cell() {
  Lcb* l = lcb();
  if (l->free_list != nil()) return take_cell(l);
  Cell* c = carve_cell(l);
  if (!c) return nil();
  set_cdr(c, nil());
  c->type = PAIR;
  c->count = 0;
  c->spare = 0;
  return c;
}

// ---------------------------------------------------------------- constructors

static Cell* new_atom(CellType type, Word car) {
  Cell* c = take_cell(lcb());
  if (c == nil()) return c;
  c->type = type;
  c->car = car;
  return c;
}

Cell* cons(Cell* a, Cell* d) { return cons_cell(lcb(), a, d); }

Cell* newicell(int32_t i) { return new_atom(FIXNUM, static_cast<Word>(static_cast<intptr_t>(i))); }

// The float's bits, moved as an integer (in the kernel build the compiler
// has no FPU to move them through).
Cell* newflocell(float f) {
  uint32_t bits;
  __builtin_memcpy(&bits, &f, sizeof bits);
  return new_atom(FLOAT, bits);
}

Cell* newfcell(Native fn) { return new_atom(SUBR, reinterpret_cast<Word>(fn)); }
Cell* newffcell(Native fn) { return new_atom(FSUBR, reinterpret_cast<Word>(fn)); }
Cell* newocell(void* stream) {
  Cell* c = new_atom(STREAM, reinterpret_cast<Word>(stream));
  oru_stream_held(stream);
  return c;
}
Cell* newvoidcell(void* address) { return new_atom(POINTER, reinterpret_cast<Word>(address)); }

// A BIGSTRING block: the cell header, then the bytes and a zero from the cdr
// word on; never smaller than a cell, so the header reads as one.
static Cell* new_bigstring(int32_t length) {
  size_t bytes = offsetof(Cell, cdr) + static_cast<size_t>(length) + 1;
  if (bytes < sizeof(Cell)) bytes = sizeof(Cell);
  Cell* c = static_cast<Cell*>(oru_alloc(bytes));
  if (!c) {
    serr("no more free memory");
    return nil();
  }
  c->count = 0;
  c->type = BIGSTRING;
  lcb()->string_bytes += static_cast<size_t>(length);
  return c;
}

Cell* newscell(const char* bytes, int32_t length) {
  if (length < 0) length = 0;
  Cell* c;
  if (length <= 3) {
    c = take_cell(lcb());
    if (c == nil()) return c;
    c->type = STRING;
    c->cdr = 0;
  } else {
    c = new_bigstring(length);
  }
  if (c == nil()) return c;
  c->car = static_cast<Word>(length);
  char* text = string_bytes(c);
  if (bytes) copy_bytes(text, bytes, static_cast<size_t>(length));
  text[length] = 0;
  return c;
}

// ---------------------------------------------------------------- accessors

// Should a report return, the accessors answer an empty text, zero, a null
// stream or address, and a builtin that answers nil.
static char no_text[1];

char* csr(Cell* c) {
  if (!is_string(c)) {
    c_error(" not STRING for CSR", c);
    return no_text;
  }
  return string_bytes(c);
}

#ifdef ORU_KERNEL
// Kernel code leaves the FPU alone: a float is its bits (float_bits.h).
static int32_t truncate_float(Cell* c) { return float_bits_to_int(static_cast<uint32_t>(c->car)); }

// The bits of cflor's answer, under a plain name for the call below.
[[gnu::used]] static uint32_t cflor_bits(Cell* c) __asm__("cflor_bits");
static uint32_t cflor_bits(Cell* c) {
  if (fixp(c) != nil()) return int_to_float_bits(fixnum_of(c));
  if (c->type == FLOAT) return static_cast<uint32_t>(c->car);
  serr("non-float passed to cflor");
  return 0;
}

// float cflor(Cell*). The calling convention returns a float on the x87
// stack, which the compiler, kept from the FPU, cannot do: the flds here is
// the one FPU instruction of the kernel objects, and the facility saves the
// FPU state around a call of cflor.
__asm__(
    ".pushsection .text\n"
    ".globl cflor\n"
    ".type cflor, @function\n"
    "cflor:\n\t"
    "pushl 4(%esp)\n\t"
    "call cflor_bits\n\t"
    "movl %eax, (%esp)\n\t"
    "flds (%esp)\n\t"
    "addl $4, %esp\n\t"
    "ret\n"
    ".size cflor, . - cflor\n"
    ".popsection\n");
#else
// Float to integer by truncation; values beyond the integer range (and NaN)
// give the i386 conversion's answer, the most negative integer.
static int32_t truncate_float(Cell* c) {
  float f = float_of(c);
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}

float cflor(Cell* c) {
  if (fixp(c) != nil()) return static_cast<float>(fixnum_of(c));
  if (c->type == FLOAT) return float_of(c);
  serr("non-float passed to cflor");
}
#endif

int32_t cir(Cell* c) {
  if (fixp(c) != nil()) return fixnum_of(c);
  if (c->type == FLOAT) return truncate_float(c);
  serr("non-integer passed to cir");
  return 0;
}

// The kernel has no standard streams: a refused cell gives the null stream.
void* cor(Cell* c) {
  if (c->type != STREAM) {
    serr("non-file passed to cor");
#ifdef ORU_KERNEL
    return nullptr;
#else
    return stdout;
#endif
  }
  return reinterpret_cast<void*>(c->car);
}

static Cell* answers_nil(Cell*) { return nil(); }

Native cfr(Cell* c) {
  if (c->type != SUBR && c->type != FSUBR) {
    serr("non-subrp passed to cfr");
    return answers_nil;
  }
  return reinterpret_cast<Native>(c->car);
}

void* cvoidr(Cell* c) {
  if (c->type != POINTER) {
    serr("non-pointer passed to cvoidr");
    return nullptr;
  }
  return reinterpret_cast<void*>(c->car);
}

int ccr(Cell* c) {
  if (c == nil()) serr("nil passed to ccr");
  return c->count;
}

Cell* fixp(Cell* c) {
  if (c == nil()) {
    c_warn_header("nil passed to fixp");
    return nil();
  }
  return truth(c->type == FIXNUM);
}

void rplcf(Cell* c, Native fn, int type) {
  if (c == nil()) {
    serr("nil passed to rplcf");
    return;
  }
  c->type = static_cast<uint8_t>(type);
  c->car = reinterpret_cast<Word>(fn);
}

void rplci(Cell* c, Word w) {
  if (c == nil()) {
    serr("nil passed to rplci");
    return;
  }
  c->car = w;
}

Cell* nth(int n, Cell* list) {
  for (int i = 0; i < n && list != nil(); i++) list = cdr(list);
  return list == nil() ? nil() : car(list);
}

// Whether equal(x, y) can be told without a call: a symbol is equal only to
// itself, a FIXNUM to a FIXNUM of its value.
static inline bool plainly_equal(Cell* x, Cell* y) {
  if (x->type == FIXNUM) return y->type == FIXNUM && y->car == x->car;
  return x == y;
}

// The pairs go by in a tight loop when x is such an atom; a list that ends
// in an atom is left to the checked walk, which reports it.
Cell* member(Cell* x, Cell* list) {
  if (x->type == FIXNUM || is_symbol(x))
    for (; is_pair(list); list = cdr_(list))
      if (plainly_equal(x, car_(list))) return list;
  for (; list != nil(); list = cdr(list))
    if (equal(x, car(list)) != nil()) return list;
  return nil();
}

// ---------------------------------------------------------------- equality

static bool same_bytes(Cell* a, Cell* b) {
  int32_t n = string_length(a);
  return n == string_length(b) && bytes_equal(string_bytes(a), string_bytes(b), static_cast<size_t>(n));
}

// Two atoms of the same type.
static bool atoms_equal(Cell* a, Cell* b) {
  switch (a->type) {
    case IDENT:
    case CONSTANT:
      return a == b;
    case FIXNUM:
    case SUBR:
    case FSUBR:
    case STREAM:
      return a->car == b->car;
    case STRING:
    case BIGSTRING:
      return same_bytes(a, b);
    default:  // FLOAT and POINTER never compare equal
      return false;
  }
}

Cell* equal(Cell* a, Cell* b) {
  for (;;) {
    if (a == nil()) return truth(b == nil());
    if (b == nil() || a->type != b->type) return nil();
    if (a->type != PAIR) return truth(atoms_equal(a, b));
    if (nesting_too_deep()) return nil();
    if (equal(car_(a), car_(b)) == nil()) return nil();
    a = cdr_(a);
    b = cdr_(b);
  }
}

Cell* eq(Cell* a, Cell* b) { return truth(a == b); }

// ---------------------------------------------------------------- text of a cell

// The print name of an identifier, the cell itself for a string, else null.
static Cell* text_cell(Cell* c) {
  if (is_symbol(c)) {
    Cell* name = nameof(c);
    return is_string(name) ? name : nullptr;
  }
  return is_string(c) ? c : nullptr;
}

// The buffer must hold c_lenstr(c) + 1 bytes.
Cell* c_tostr(char* dest, Cell* c) {
  if (!is_symbol(c) && !is_string(c)) return nil();
  sprintf(dest, "%s", is_symbol(c) ? pname(c) : string_bytes(c));
  return t();
}

int c_lenstr(Cell* c) {
  Cell* text = text_cell(c);
  return text ? string_length(text) : -1;
}

// ---------------------------------------------------------------- start and end

void InitLcb(Lcb* target) {
  zero_bytes(target, sizeof(Lcb));
  Cell* n = nil();  // the address of the current block's nil, as everywhere
  target->blocks = nullptr;
  target->block_fill = CELLS_PER_BLOCK;
  Cell** cell_fields[] = {
      &target->pname_key,       &target->unbound_c,      &target->free_list,
      &target->t_c,             &target->eof,            &target->lpar,
      &target->rpar,            &target->quote_prefix,   &target->quote,
      &target->backquote_prefix, &target->backquote,     &target->comma_prefix,
      &target->comma,           &target->comma_at_prefix, &target->comma_at,
      &target->quser1_prefix,   &target->quser1,         &target->quser2_prefix,
      &target->quser2,          &target->function_prefix, &target->function,
      &target->period,          &target->lambda,         &target->macro,
      &target->lambdaq,         &target->rest,           &target->optional,
      &target->token,           &target->wildcard,       &target->thrown,
      &target->class_key,
  };
  for (Cell** field : cell_fields) *field = n;
  target->ch = ' ';
  target->line = 1;
  target->toplevel.outer = nullptr;
  target->recovery = &target->toplevel;
#ifdef ORU_KERNEL
  init_lcb_extension(target);  // the facility's semaphore, word, pointer and area
#endif
}

// An identifier named by the string, kept for good by a control-block field.
static void hold_ident(Cell** field, const char* name) { *field = reference(lookup(name)); }

static void init_tokens(Lcb* l) {
  hold_ident(&l->eof, "_*eof*");
  hold_ident(&l->lpar, "lpar");
  hold_ident(&l->rpar, "rpar");
  hold_ident(&l->backquote_prefix, "`");
  hold_ident(&l->comma_prefix, ",");
  hold_ident(&l->quote_prefix, "'");
  hold_ident(&l->quser1_prefix, "#!");
  hold_ident(&l->quser2_prefix, "#?");
  hold_ident(&l->function_prefix, "#'");
  hold_ident(&l->comma_at_prefix, ",@");
  hold_ident(&l->quote, "quote");
  hold_ident(&l->quser1, "quser1");
  hold_ident(&l->quser2, "quser2");
  hold_ident(&l->function, "function");
  hold_ident(&l->backquote, "backquote");
  hold_ident(&l->comma, "comma");
  hold_ident(&l->comma_at, "comma-at");
  hold_ident(&l->period, "period");
}

void InitCells() {
  Lcb* l = lcb();
#ifndef ORU_KERNEL
  index_names_changed();  // the table starts empty
#endif
  l->lowest_watermark = 0;
  for (Cell& bucket : l->symtab) {  // each head's cdr holds its bucket list
    bucket.type = PAIR;
    set_car(&bucket, nil());
    set_cdr(&bucket, nil());
  }
  l->t_c = &l->t_cell;
  l->pname_key = &l->pname_cell;
  // Every walk ends at nil: it is no pair even before it is built (should
  // pname's name be refused, filing pname hashes nil).
  l->nil_cell.type = CONSTANT;
  new_constant("pname", &l->pname_cell, &l->pname_cell);
  intern_sym(&l->pname_cell);
  new_constant("nil", &l->nil_cell, &l->nil_cell);
  l->unbound_c = &l->unbound_cell;
  new_constant("unbound", &l->unbound_cell, &l->unbound_cell);
  intern_sym(&l->unbound_cell);
  new_constant("t", &l->t_cell, &l->t_cell);
  intern_sym(&l->t_cell);
  init_tokens(l);
}

// FreeLcb visits every BIGSTRING that a handed-out cell refers to: the car of
// a pair or identifier, the cdr of a pair, and the text and record block of
// an open string stream. Constants are not visited.
using StringVisit = void (*)(Cell* string, Lcb* l);

static void visit_if_bigstring(Cell* c, StringVisit visit, Lcb* l) {
  if (c->type == BIGSTRING) visit(c, l);
}

static void visit_cell_strings(Cell* c, StringVisit visit, Lcb* l) {
  if (c->type == PAIR || c->type == IDENT) visit_if_bigstring(car_(c), visit, l);
  if (c->type == PAIR) visit_if_bigstring(cdr_(c), visit, l);
  if (c->type != STREAM) return;
  void* stream = reinterpret_cast<void*>(c->car);
  if (stream && is_string_stream(stream)) {
    StringStream* s = static_cast<StringStream*>(stream);
    visit_if_bigstring(s->source, visit, l);
    visit_if_bigstring(s->holder, visit, l);  // last: it holds the record
  }
}

static void visit_all_strings(Lcb* l, StringVisit visit) {
  int fill = l->block_fill;
  for (CellBlock* b = l->blocks; b; b = b->older, fill = CELLS_PER_BLOCK)
    for (int i = 0; i < fill; i++) visit_cell_strings(&b->cells[i], visit, l);
}

static void lower_by_visit(Cell* s, Lcb*) { count_down(s); }
// The first visit finds the count lowered by every visit and clamps it at
// zero; every visit, the first included, then raises it by one, and the
// later ones find it above zero.
static void clamp_and_raise(Cell* s, Lcb*) {
  if (s->count < 0) s->count = 0;
  count_up(s);
}

// A string's count can fall short of the visits to it (temporary pairs that
// an error left behind refer to strings without counting): make every count
// at least its number of visits, so that dropping one count per visit frees
// each block once, at its last visit, and never touches it afterwards.
static void cover_visits(Lcb* l) {
  visit_all_strings(l, lower_by_visit);
  visit_all_strings(l, clamp_and_raise);
}

// Strings go before any block does: a cell may refer to a cell of a newer
// block, whose type must still be readable.
void FreeLcb(Lcb* target) {
  cover_visits(target);
  visit_all_strings(target, purgebstr);
  while (target->blocks) {
    CellBlock* block = target->blocks;
    target->blocks = block->older;
    oru_free(block);
  }
  target->block_fill = CELLS_PER_BLOCK;
  if (target->string_bytes > 0) oru_console("stringcount not zero %lu\n", target->string_bytes);
#ifndef ORU_KERNEL
  oru_free(target->holds);
#endif
  oru_free(target);
}

// ---------------------------------------------------------------- single cells

Cell* c_link(Word* slot, Cell* c) {
  *slot = as_word(c);
  if (c != nil()) count_up(c);
  return nil();
}

Cell* c_alinkcell(Cell* pair, Cell* c) { return c_link(&pair->car, c); }
Cell* c_dlinkcell(Cell* pair, Cell* c) { return c_link(&pair->cdr, c); }

Cell* c_decr(Cell* c) {
  if (c != nil()) count_down(c);
  return nil();
}

// Drops the hold of a released pair on one of its parts.
static void unlink_part(Cell* part) {
  if (part == nil()) return;
  count_down(part);
  if (part->count <= 0) c_unlinkaux(part);
}

void c_unlinkaux(Cell* c) {
  while (c != nil() && c->type != CONSTANT) {
    if (!is_pair(c)) {
      c_release(c);
      return;
    }
    if (nesting_too_deep()) return;  // what is left stays in the pool
    unlink_part(car_(c));
    Cell* rest = cdr_(c);
    c_release(c);
    if (rest == nil()) return;
    count_down(rest);
    if (rest->count > 0) return;
    c = rest;
  }
}

static void free_bigstring(Cell* s, Lcb* l) {
  l->string_bytes -= static_cast<size_t>(string_length(s));
  oru_free(s);
}

void c_release(Cell* c) {
  Lcb* l = lcb();
  if (c == nil() || c->type == CONSTANT) return;
  if (c->type == BIGSTRING) {
    free_bigstring(c, l);
    return;
  }
  if (c->type == STREAM) oru_stream_dropped(reinterpret_cast<void*>(c->car));
  give_back_cell(l, c);
}

void purgebstr(Cell* c, Lcb* l) {
  if (c->type != BIGSTRING) return;
  count_down(c);
  if (c->count <= 0) free_bigstring(c, l);
}

// Identifiers are not looked into, but one may itself be p: an identifier
// moved into a list that ends in it would make a cycle.
int c_circularp(Cell* p, Cell* x) {
  for (; p != nil() && x != nil(); x = cdr_(x)) {
    if (x == p) return 1;
    if (is_symbol(x)) return 0;
    if (!is_pair(x)) return 0;
    if (nesting_too_deep()) return 1;  // not known to be free of p
    if (c_circularp(p, car_(x))) return 1;
  }
  return 0;
}

// Refuses, before anything is written, a source c_movecell cannot copy.
static bool movable(Cell* source) {
  if (source->type == BIGSTRING) {
    serr("c_copycell not defined for BIGSTRING");
    return false;
  }
  if (source->type > FLOAT) {
    serr("unknown Cell type passed to c_copycell");
    return false;
  }
  return true;
}

// Types whose cdr word is part of the value (list rest, property list,
// characters); the others keep their cdr as a property list of their own.
static bool cdr_is_content(int type) { return type == PAIR || type == IDENT || type == STRING; }

void c_movecell(Cell* target, Cell* source) {
  if (target == nil() || source == nil()) {
    serr(" attempt to replace cell with NIL in c_movecell");
    return;
  }
  if (target == source || !movable(source)) return;
  code_changed();
  target->type = source->type;
  target->car = source->car;
  if (cdr_is_content(source->type)) target->cdr = source->cdr;
}

// After c_movecell of the replacement, the target's cdr word: a type that
// keeps the cdr must not keep a former list rest, name list or characters
// (the saved copy gives those up), only a property list of its own; one
// whose cdr is overwritten drops its former property list.
static Cell* settle_old_cdr(Cell* target, Cell* saved, Cell* old_cdr) {
  bool old_plist = !cdr_is_content(saved->type);
  if (!cdr_is_content(target->type)) {
    if (!old_plist) set_cdr(target, nil());
    return nil();
  }
  return old_plist ? old_cdr : nil();
}

// An identifier that a move changes no longer stands for its name: it leaves
// the symbol table, so that every bucket keeps holding identifiers alone and
// reading the name later files a new one. The bucket's hold on it goes; the
// caller of the move still holds it.
static void unfile(Cell* ident) {
  for (Cell& head : lcb()->symtab)
    for (Cell* prev = &head; cdr_(prev) != nil(); prev = cdr_(prev)) {
      Cell* pair = cdr_(prev);
      if (car_(pair) != ident) continue;
      set_cdr(prev, cdr_(pair));  // prev takes over the pair's hold on the rest
#ifndef ORU_KERNEL
      index_unfiled(ident);
#endif
      count_down(ident);
      c_release(pair);
      return;
    }
}

Cell* c_replace(Cell* target, Cell* replacement) {
  if (target == nil() || replacement == nil()) {
    serr("can't replace cell with NIL in c_replace");
    return target;
  }
  if (target == replacement) return target;
  if (c_circularp(target, replacement)) {
    c_error("circular structure in c_replace", cons(target, replacement));
    return target;
  }
  if (!movable(target) || !movable(replacement)) return target;
  Cell* saved = get_cell();
  if (saved == nil()) return target;
  reference(replacement);  // stays valid even if the target's old contents held it last
  if (target->type == IDENT) unfile(target);
#ifndef ORU_KERNEL
  if (target->type == STRING || replacement->type == STRING) index_names_changed();  // a print name's text may change
#endif
  c_movecell(saved, target);
  Cell* old_cdr = cdr_(target);
  c_movecell(target, replacement);
  Cell* dropped_plist = settle_old_cdr(target, saved, old_cdr);
  if (target->type == PAIR || target->type == IDENT) {
    reference(car_(target));
    reference(cdr_(target));
  }
  purge(saved);
  purge(dropped_plist);
  dereference(replacement);
  return target;
}

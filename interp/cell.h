// cell.h: the Cell, its type codes, the control block Lcb, the checked
// accessors, and the diagnostics and stack-depth checks they rely on. The
// store, reference counting and the symbol table have headers of their own
// (commn.h, gc.h, symtab.h).
// Compiled both in user space and, for commn and symtab, freestanding in the
// kernel (ORU_KERNEL): keep it free of the C++ standard library.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------- the cell

using Word = uintptr_t;

enum CellType : uint8_t {
  PAIR = 0,
  IDENT = 1,
  FIXNUM = 2,
  SUBR = 3,
  FSUBR = 4,
  STRING = 5,     // up to 3 bytes and a zero inside the cdr word
  STREAM = 6,
  FLOAT = 7,      // single precision
  BIGSTRING = 8,  // its own heap block: header, then the bytes and a zero
  POINTER = 10,
  CONSTANT = 11,
};

// One tagged record for every value. 12 bytes on i386; on 64-bit targets the
// words are wide enough for an address.
struct Cell {
  int16_t count;  // references held; 0 for a temporary; saturates at COUNT_MAX
  uint8_t type;
  uint8_t spare;  // user space: a lambda list's slot in the shape cache, or 0
  Word car;
  Word cdr;
};

#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(Cell) == 12, "a cell is 12 bytes on 32-bit targets");
#endif

constexpr int16_t COUNT_MAX = 32767;  // a count that reaches this stays there
constexpr int CELLS_PER_BLOCK = 1000;
constexpr int SYMTAB_SIZE = 257;
constexpr uint32_t STRING_STREAM_MAGIC = 0xFBAE0000u;

// A builtin: takes the argument list, returns a cell.
using Native = Cell* (*)(Cell* args);

// A block of pool cells: the link to the older block, then the cells.
struct CellBlock {
  CellBlock* older;
  Cell cells[CELLS_PER_BLOCK];
};

// A recovery point: the top level's, or one per active catch. The value of a
// catch tag is a POINTER cell holding the address of one. Live points form a
// chain (innermost first) so that an unwind can tell a live point from an
// ended one.
struct RecoveryPoint {
  RecoveryPoint* outer;
#ifndef ORU_KERNEL
  size_t mark;  // the hold stack's mark when the point was armed (unwind.h)
#endif
};

// The control block: every piece of interpreter state.
struct Lcb {
  CellBlock* blocks;   // newest block
  int block_fill;      // cells handed out from the newest block
  int free_count;
  int lowest_watermark;
  int pool_size;       // cells ever carved from blocks
  size_t string_bytes; // total length of live BIGSTRING blocks: every counted
                       // byte takes address space, so this cannot overflow
  Cell* pname_key;
  Cell* unbound_c;
  Cell* free_list;
  Cell* t_c;
  Cell* eof;
  Cell* lpar;
  Cell* rpar;
  Cell* quote_prefix;
  Cell* quote;
  Cell* backquote_prefix;
  Cell* backquote;
  Cell* comma_prefix;
  Cell* comma;
  Cell* comma_at_prefix;
  Cell* comma_at;
  Cell* quser1_prefix;
  Cell* quser1;
  Cell* quser2_prefix;
  Cell* quser2;
  Cell* function_prefix;
  Cell* function;
  Cell* period;
  int extensions;
  int trace;
  int trace_depth;
  Cell* lambda;
  Cell* macro;
  Cell* lambdaq;
  Cell* rest;       // &rest
  Cell* optional;   // &optional
  Cell* token;      // current token
  int ch;           // current character
  int line;         // line counter
  Cell* wildcard;
  Cell* thrown;     // thrown value / offending cell of the last error, held
  Cell* class_key;
  Cell nil_cell;
  Cell unbound_cell;
  Cell t_cell;
  Cell pname_cell;
  Cell symtab[SYMTAB_SIZE];  // bucket heads; each a list of identifiers
  RecoveryPoint toplevel;    // target of every error unwind by default
  RecoveryPoint* recovery;   // innermost live recovery point
#ifndef ORU_KERNEL
  Word* holds;      // the hold stack (unwind.h): its block, top and end
  Word* holds_top;
  Word* holds_end;
#endif
#ifdef ORU_KERNEL
#include "kernel/lcb_ext.h"
#endif
};

// ---------------------------------------------------------------- platform

#ifdef ORU_KERNEL
#include "kernel/platform.h"
#else
extern "C" Lcb* lcbptr;
static inline Lcb* current_lcb() { return lcbptr; }
void* oru_alloc(size_t bytes);  // heap block, or null
void oru_free(void* block);
void oru_console(const char* fmt, unsigned long value);  // FreeLcb's closing line
// One more STREAM cell holds the stream, or one less: a stream that no cell
// holds any more is closed (parse.cpp). Null (a closed stream) is ignored.
void oru_stream_held(void* stream);
void oru_stream_dropped(void* stream);
#endif

// ---------------------------------------------------------------- code epoch
// The evaluator caches what it learns about a lambda list's shape (see
// analysis.h). Every operation that rewrites a cell already in use in place
// (move, a property list on a pair, defconstant) calls code_changed, which
// makes every cached shape stale, and has the walks over code under way hold
// what they will read next (walk.h). The kernel objects cache nothing.

#ifndef ORU_KERNEL
void hold_walked_code();
inline uint32_t code_epoch = 0;
static inline void code_changed() {
  code_epoch++;
  hold_walked_code();
}
#else
static inline void code_changed() {}
#endif

// ---------------------------------------------------------------- stack depth
// Recursion into deeply nested data or forms checks this first and reports
// through serr instead of overrunning the machine stack. The kernel platform
// header supplies its own.

#ifndef ORU_KERNEL
#include <pthread.h>
#include <signal.h>

constexpr size_t STACK_RESERVE = 256 * 1024;  // kept free for the report and the unwind

// Out of line, so that the frames of the recursive callers stay small.
[[gnu::noinline, gnu::cold]] static inline uintptr_t lowest_safe_frame() {
  uintptr_t lowest_safe = 0;
  pthread_attr_t attr;
  void* base;
  size_t size;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    // A stack of less than twice the reserve keeps half of itself back.
    if (pthread_attr_getstack(&attr, &base, &size) == 0)
      lowest_safe = reinterpret_cast<uintptr_t>(base) + (size > 2 * STACK_RESERVE ? STACK_RESERVE : size / 2);
    pthread_attr_destroy(&attr);
  }
  return lowest_safe;
}

// The lowest frame address at which recursion may go on: the highest address
// until the first check, then a provisional floor a little below that first
// frame, and once recursion passes that, the floor the stack's extent gives
// (0 when it cannot be found), so that every check is one compare and only
// the first two take the slow path. Finding the extent reads the process's
// memory map: a program that never recurses deep never pays for it.
inline uintptr_t stack_floor = UINTPTR_MAX;
inline bool stack_floor_known = false;
inline bool stack_floor_provisional = false;
constexpr size_t STACK_PROVISIONAL_DEPTH = 64 * 1024;

// The interrupt key on a terminal sets this and raises the floor to the top
// (term.cpp): the next check then takes the slow path, which unwinds, and
// checking for an interrupt costs the evaluator nothing of its own. Every
// call of Lisp code and every round of a loop passes a check, so that no
// evaluation escapes the key.
inline volatile sig_atomic_t interrupt_requested = 0;
[[noreturn]] void take_interrupt();

[[gnu::noinline, gnu::cold]] static inline bool below_stack_floor(uintptr_t frame) {
  if (!stack_floor_known && !stack_floor_provisional) {
    stack_floor_provisional = true;
    stack_floor = frame - STACK_PROVISIONAL_DEPTH;
  } else if (!stack_floor_known) {
    stack_floor_known = true;
    stack_floor = lowest_safe_frame();
  }
  if (interrupt_requested) take_interrupt();
  return frame < stack_floor;
}

static inline bool stack_exhausted() {
  uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return frame < stack_floor && below_stack_floor(frame);
}
#endif

static inline Cell* nil() { return &current_lcb()->nil_cell; }
static inline Cell* t() { return &current_lcb()->t_cell; }
static inline Cell* unbound() { return &current_lcb()->unbound_cell; }

// ---------------------------------------------------------------- diagnostics
// Every error prints one line on standard error and unwinds; none returns.
// The kernel facility supplies its own, which may return: there, code after
// a report goes on with a harmless value (nil, zero, a null stream) and
// writes nothing it has not checked.

#ifdef ORU_KERNEL
#define ORU_UNWINDS
#else
#define ORU_UNWINDS [[noreturn]]
#endif

extern "C" {
void c_warn_header(const char* msg);
void c_warning(const char* msg, Cell* cell);
ORU_UNWINDS void c_error(const char* msg, Cell* cell);
ORU_UNWINDS void c_error_func(const char* msg, Cell* cell);
ORU_UNWINDS void serr(const char* msg);
ORU_UNWINDS void fatal_err(const char* msg);
void c_prints(Cell* cell);  // princ to standard output
Cell* eval(Cell* form);
}

// Guard for recursion into nested data: reports near the limit; true when the
// report returned and the caller must stop recursing.
static inline bool nesting_too_deep() {
  if (!stack_exhausted()) return false;
  serr("nesting too deep for the stack");
  return true;
}

static inline void check_stack_depth() { nesting_too_deep(); }

// ---------------------------------------------------------------- raw access
// Unchecked: use only where the type is already known.

static inline Cell* as_cell(Word w) { return reinterpret_cast<Cell*>(w); }
static inline Word as_word(Cell* c) { return reinterpret_cast<Word>(c); }
static inline Cell* car_(Cell* c) { return as_cell(c->car); }
static inline Cell* cdr_(Cell* c) { return as_cell(c->cdr); }
static inline void set_car(Cell* c, Cell* x) { c->car = as_word(x); }
static inline void set_cdr(Cell* c, Cell* x) { c->cdr = as_word(x); }
static inline bool is_pair(Cell* c) { return c->type == PAIR; }
static inline bool is_symbol(Cell* c) { return c->type == IDENT || c->type == CONSTANT; }
static inline bool is_string(Cell* c) { return c->type == STRING || c->type == BIGSTRING; }
static inline int32_t fixnum_of(Cell* c) { return static_cast<int32_t>(static_cast<intptr_t>(c->car)); }
static inline float float_of(Cell* c) {
  float f;
  __builtin_memcpy(&f, &c->car, sizeof f);
  return f;
}
// The bytes of a STRING or BIGSTRING start at the cdr word in both forms.
static inline char* string_bytes(Cell* c) { return reinterpret_cast<char*>(&c->cdr); }
static inline int32_t string_length(Cell* c) { return static_cast<int32_t>(c->car); }

// Counts saturate: a cell whose count reaches COUNT_MAX keeps it for good and
// is never freed, so a cell held more often than a count can say stays valid.
static inline void count_up(Cell* c) {
  if (c->count < COUNT_MAX) c->count++;
}
static inline void count_down(Cell* c) {
  // One unsigned compare for INT16_MIN < count < COUNT_MAX.
  if (static_cast<uint16_t>(c->count - INT16_MIN - 1) < UINT16_MAX - 1) c->count--;
}

// Checked car and cdr: anything but a PAIR (nil included) is an error.
// Should the report return, the answer is nil.
static inline Cell* car(Cell* c) {
  if (c->type != PAIR) {
    c_error_func("not PAIR for CAR", c);
    return nil();
  }
  return car_(c);
}
static inline Cell* cdr(Cell* c) {
  if (c->type != PAIR) {
    c_error_func("not PAIR for CDR", c);
    return nil();
  }
  return cdr_(c);
}

// Builtins take their arguments by position; predicates answer t or nil.
static inline Cell* first(Cell* args) { return car(args); }
static inline Cell* second(Cell* args) { return car(cdr(args)); }
static inline Cell* truth(bool b) { return b ? t() : nil(); }

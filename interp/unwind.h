// unwind.h: error recovery: the unwind in flight, the recovery points that
// receive it (the top level, catch), throw, and the hold stack, where a frame
// keeps the cells it holds, which an unwind gives back down to its
// receiver's mark.
#pragma once
#include "cell.h"
#include "commn.h"

// A frame that holds a cell across anything that may unwind (an evaluated
// argument, a saved binding, the code being run, a partial result) pushes it
// here instead of keeping it in a local, and pops it on the normal path: the
// frame's count moves with the entry. Functions return with the stack as
// they found it. A receiver (the top level, catch) takes the stack's mark
// when it is armed; an unwind to it gives back every entry above the mark
// (unwind_to, before the unwind leaves the frames, so that an entry may
// stand for a record in a frame). A frame whose cells are on the stack gives
// nothing back on its own when an unwind passes: the kinds of entry say how
// it is given back. The evaluator's and the reader's frames still release
// what they hold in their own catch blocks; moving them onto the stack
// without slowing calls down is the work in bench/ceiling/holds-on-stack.patch.
enum HoldKind : Word {
  HELD = 0,       // a cell held once: purged
  TEMPORARY = 1,  // a temporary (count 0) that only its maker knows: erased
  BODY = 2,       // a body being run, held once: noted for the call chain, purged
  FRAME = 3,      // a HoldFrame in a frame of the evaluator: abandoned
};
constexpr Word HOLD_KIND_MASK = 3;  // cells and records are aligned to 4 at least

// What a frame holds in a record of its own (the arguments and saved
// bindings of a call, say): abandon gives it back when an unwind passes.
struct HoldFrame {
  void (*abandon)(HoldFrame* frame);
};

[[gnu::cold, gnu::noinline]] void grow_hold_stack(Word entry);

[[gnu::always_inline]] static inline void push_entry(Word entry) {
  Lcb* l = current_lcb();
  Word* top = l->holds_top;
  if (top == l->holds_end) [[unlikely]]
    return grow_hold_stack(entry);
  *top = entry;
  l->holds_top = top + 1;
}

static inline Cell* entry_cell(Word entry) { return as_cell(entry & ~HOLD_KIND_MASK); }

static inline void push_held(Cell* c) { push_entry(as_word(c)); }
static inline void push_temporary(Cell* c) { push_entry(as_word(c) | TEMPORARY); }
static inline void push_body(Cell* forms) { push_entry(as_word(forms) | BODY); }
static inline void push_frame(HoldFrame* frame) { push_entry(reinterpret_cast<Word>(frame) | FRAME); }

// The top entry's cell, its count the caller's again.
static inline Cell* pop_held() {
  Lcb* l = current_lcb();
  return entry_cell(*--l->holds_top);
}
static inline void pop_entry() { current_lcb()->holds_top--; }

// The top entry, read or replaced in place (a partial result that changes).
static inline Cell* top_held() { return entry_cell(current_lcb()->holds_top[-1]); }
static inline void set_top(Cell* c, HoldKind kind = HELD) { current_lcb()->holds_top[-1] = as_word(c) | kind; }
static inline void set_top_frame(HoldFrame* frame) { current_lcb()->holds_top[-1] = reinterpret_cast<Word>(frame) | FRAME; }

// The mark a receiver takes when armed: entries below it are not its own.
static inline size_t hold_mark() {
  Lcb* l = current_lcb();
  return static_cast<size_t>(l->holds_top - l->holds);
}

// Gives back every entry above mark, the topmost first, and leaves the stack
// at mark.
void release_holds_to(size_t mark);

// The stack's first block, taken at start-up; FreeLcb gives it back.
void InitHoldStack();

// A frame's own way of giving back what it holds, for what a plain entry
// cannot say (a single cell freed, a count put back): f runs if an unwind
// passes before done(). Pushed when made.
template <class F>
class OnUnwind : public HoldFrame {
 public:
  explicit OnUnwind(F f) : HoldFrame{run}, f_(f) { push_frame(this); }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;
  void done() { pop_entry(); }

 private:
  static void run(HoldFrame* frame) { static_cast<OnUnwind*>(frame)->f_(); }
  F f_;
};

// ---------------------------------------------------------------- recovery

// An unwind in flight: thrown by the error entry points and by throw, caught
// only by the top level and by catch. An unwind undoes no binding: every
// parameter of a call it leaves keeps the value it has, and the trace depth,
// output and open files stay as they are. But it gives back, exactly once,
// the memory the abandoned frames held: each frame that holds cells
// releases them as the unwind passes it (argument lists, evaluated
// arguments, saved bindings, whose previous values are dropped, temporaries
// of builtins, a datum the reader was building). The offending cell or
// thrown value outlives them all: the control block holds it (set_thrown)
// until the next error or throw replaces it.
struct Unwind {
  int code;               // 1 c_error, 2 serr, 3 fatal_err, UNWIND_INTERRUPT (throw uses 1)
  RecoveryPoint* target;  // where it must land
};

// The interrupt key: the reader abandons the datum it was reading instead of
// reading on to its end, as it does after an error.
constexpr int UNWIND_INTERRUPT = 4;

// Unwinds to a live recovery point; a point that is no longer live is
// reported instead of resumed.
[[noreturn]] void unwind_to(RecoveryPoint* target, int code);

// The catch point that ordinary errors go to: the value of error-tag.
RecoveryPoint* error_target();

// Makes the cell the thrown value, held by the control block, and drops the
// hold on the one it replaces.
void set_thrown(Cell* cell);

// Keeps a recovery point on the live chain for the scope of a receiver.
class ActiveRecovery {
 public:
  ActiveRecovery() : lcb_(current_lcb()) {
    point.outer = lcb_->recovery;
    point.mark = hold_mark();
    lcb_->recovery = &point;
  }
  ~ActiveRecovery() {
    lcb_->recovery = point.outer;
    forget_catch_point();
  }
  ActiveRecovery(const ActiveRecovery&) = delete;
  ActiveRecovery& operator=(const ActiveRecovery&) = delete;

  // A POINTER cell designating this point, to be a tag's value. When the
  // point ends, the cell (if a program kept a copy) is emptied: a later point
  // at the same stack address must never be taken for this one.
  Cell* new_catch_point() {
    catch_point_ = newvoidcell(&point);
    return catch_point_;
  }

  RecoveryPoint point;

 private:
  // The cell may have been released and reused since: empty it only while it
  // still designates this point.
  void forget_catch_point() {
    if (catch_point_ != nullptr && catch_point_->type == POINTER && catch_point_->car == reinterpret_cast<Word>(&point))
      catch_point_->car = 0;
  }

  Lcb* lcb_;
  Cell* catch_point_ = nullptr;
};

// The catch and throw builtins. Math's table registers them, in the order
// that fixes where their names enter the symbol table.
Cell* bcatch(Cell* args);
Cell* bthrow(Cell* args);

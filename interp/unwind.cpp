// unwind.cpp: the hold stack, error recovery, catch and throw (see unwind.h).
#include "unwind.h"

#include "eval.h"
#include "gc.h"
#include "print.h"
#include "symtab.h"
#include "walk.h"

constexpr size_t HOLD_STACK_FIRST = 1024;  // entries in the first block

static void give_back_entry(Word entry) {
  Cell* c = entry_cell(entry);
  switch (entry & HOLD_KIND_MASK) {
    case HELD:
      purge(c);
      break;
    case TEMPORARY:
      erase(c);
      break;
    case BODY:
      note_body_unwound(c);
      purge(c);
      break;
    default: {
      HoldFrame* frame = reinterpret_cast<HoldFrame*>(entry & ~HOLD_KIND_MASK);
      frame->abandon(frame);
    }
  }
}

// An entry given back may push and pop entries of its own (a catch puts its
// tag back), which may move the stack to a larger block.
void release_holds_to(size_t mark) {
  Lcb* l = current_lcb();
  while (hold_mark() > mark) {
    Word entry = *--l->holds_top;
    give_back_entry(entry);
  }
}

// A block twice the size, or none (then the entry is given back and the
// want of memory reported).
static bool take_larger_block(Lcb* l) {
  size_t used = static_cast<size_t>(l->holds_top - l->holds);
  size_t size = l->holds ? 2 * static_cast<size_t>(l->holds_end - l->holds) : HOLD_STACK_FIRST;
  Word* block = static_cast<Word*>(oru_alloc(size * sizeof(Word)));
  if (block == nullptr) return false;
  for (size_t i = 0; i < used; i++) block[i] = l->holds[i];
  oru_free(l->holds);
  l->holds = block;
  l->holds_top = block + used;
  l->holds_end = block + size;
  return true;
}

void grow_hold_stack(Word entry) {
  Lcb* l = current_lcb();
  if (!take_larger_block(l)) {
    give_back_entry(entry);
    serr("no more free memory");
  }
  *l->holds_top++ = entry;
}

void InitHoldStack() {
  Lcb* l = current_lcb();
  if (l->holds == nullptr && !take_larger_block(l)) serr("no more free memory");
}

// ================================================================ recovery

// The top level is always live: it is the outermost receiver of every run.
static bool is_live(const RecoveryPoint* target) {
  Lcb* lcb = current_lcb();
  if (target == &lcb->toplevel) return true;
  for (const RecoveryPoint* p = lcb->recovery; p != nullptr; p = p->outer)
    if (p == target) return true;
  return false;
}

// A value of error-tag that is not a POINTER makes cvoidr report and go to
// the top level.
RecoveryPoint* error_target() {
  return static_cast<RecoveryPoint*>(cvoidr(value(lookup("error-tag"))));
}

// A point that has ended (or a copy of one) is never resumed. The report goes
// where ordinary errors go, unless error-tag is itself such a point.
[[noreturn]] static void report_ended_target(const RecoveryPoint* target) {
  if (target == error_target()) serr("error-tag holds a catch that has ended");
  c_error("throw to a catch that has ended", current_lcb()->thrown);
}

void set_thrown(Cell* cell) {
  Lcb* lcb = current_lcb();
  Cell* previous = lcb->thrown;
  lcb->thrown = reference(cell);
  purge(previous);
}

[[noreturn]] void unwind_to(RecoveryPoint* target, int code) {
  forget_call_chain();
  if (is_live(target)) {
    release_holds_to(target->mark);  // the receiver's, while the frames are still there
    throw Unwind{code, target};
  }
  report_ended_target(target);
}

// ================================================================ catch and throw

// Puts the tag's previous value back, which drops the catch point. The result
// is held over the exchange: it may be that very catch point. A tag that the
// body rewrote (move) into a cell that takes no value refuses, and both the
// previous value and the result are given back.
static Cell* end_activation(Cell* tag, Cell* saved, Cell* result) {
  push_held(reference(result));
  dereference(saved);
  push_temporary(saved);
  set(tag, saved);
  pop_entry();
  pop_entry();
  dereference(result);
  return result;
}

// An unwind to this activation's point ends it with the thrown value; one
// passing on to a point further out restores the tag as it goes, so that no
// tag is left holding a point that has ended.
static Cell* catch_under(Cell* tag, Cell* body) {
  Cell* saved = reference(value(tag));
  ActiveRecovery activation;
  Cell* point = activation.new_catch_point();
  push_held(saved);  // a tag set refuses: the catch never began
  push_temporary(point);
  set(tag, point);
  pop_entry();
  pop_entry();
  Cell* result = nil();
  try {
    result = evprogn(body);
  } catch (const Unwind& unwind) {
    if (unwind.target != &activation.point) {
      end_activation(tag, saved, nil());
      throw;
    }
    return end_activation(tag, saved, current_lcb()->thrown);
  }
  return end_activation(tag, saved, result);
}

// A tag that nothing else holds (a fresh gensym) is held while the catch
// runs, and given back when it ends.
Cell* bcatch(Cell* args) {
  Walk walk(args);
  Cell* tag = eval(car(args));
  push_temporary(tag);
  Cell* body = cdr(args);  // args rewritten (move) into an atom refuse
  pop_entry();
  if (!is_symbol(tag) || tag->count != 0) return walk.finish(catch_under(tag, body));
  reference(tag);
  Cell* result;
  try {
    result = reference(catch_under(tag, body));
  } catch (...) {
    // Not on the hold stack: an unwind passing on to a point further out
    // releases the stack before catch_under's handler puts this tag back,
    // so the tag must outlive that release.
    purge(tag);
    throw;
  }
  purge(tag);
  dereference(result);
  return walk.finish(result);
}

// The tag argument is evaluated once more: (throw 'name v) reaches the catch
// point that name holds. A cell that evaluation made is given back before
// the jump, whether or not it named a catch point.
Cell* bthrow(Cell* args) {
  Cell* point = eval(car(args));
  push_temporary(point);
  set_thrown(car(cdr(args)));
  RecoveryPoint* target = static_cast<RecoveryPoint*>(cvoidr(point));
  pop_entry();
  erase(point);
  unwind_to(target, 1);
}

// unwind.cpp: the hold stack (see unwind.h).
#include "unwind.h"

#include "print.h"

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

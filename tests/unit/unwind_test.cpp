// unwind_test.cpp: the hold stack: what frames push on it is given back, down
// to the receiver's mark, when an unwind reaches the receiver.
#include "fixture.h"
#include "gc.h"

namespace {

class HoldStack : public Interp {
 protected:
  // A fresh pair, as a frame would hold it.
  static Cell* pair() { return cons(nil(), nil()); }
};

TEST_F(HoldStack, AnUnwindGivesBackEveryKindOfEntryAboveTheMark) {
  int used = in_use();
  bool abandoned = false;
  ActiveRecovery recovery;
  size_t mark = hold_mark();
  try {
    push_held(reference(pair()));
    push_temporary(pair());
    push_body(reference(list({pair(), pair()})));
    OnUnwind frame([&] { abandoned = true; });
    unwind_to(&recovery.point, 1);
  } catch (const Unwind& unwind) {
    EXPECT_EQ(unwind.target, &recovery.point);
  }
  EXPECT_EQ(hold_mark(), mark);
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(in_use(), used);
}

// What was pushed before the receiver was armed belongs to an outer frame.
TEST_F(HoldStack, EntriesBelowTheMarkStay) {
  Cell* outer = reference(pair());
  push_held(outer);
  {
    ActiveRecovery recovery;
    try {
      push_held(reference(pair()));
      unwind_to(&recovery.point, 1);
    } catch (const Unwind&) {
    }
    EXPECT_EQ(hold_mark(), recovery.point.mark);
  }
  EXPECT_EQ(pop_held(), outer);
  EXPECT_EQ(outer->count, 1);
  purge(outer);
}

// Far more entries than the first block holds: the stack grows, and every
// entry is still given back.
TEST_F(HoldStack, AGrownStackIsGivenBackWhole) {
  int used = in_use();
  ActiveRecovery recovery;
  try {
    for (int i = 0; i < 5000; i++) push_held(reference(pair()));
    unwind_to(&recovery.point, 1);
  } catch (const Unwind&) {
  }
  EXPECT_EQ(hold_mark(), recovery.point.mark);
  EXPECT_EQ(in_use(), used);
}

// On the normal path a frame pops what it pushed, and the count is its own
// again.
TEST_F(HoldStack, APopHandsTheCountBack) {
  size_t mark = hold_mark();
  Cell* c = reference(pair());
  push_held(c);
  EXPECT_EQ(top_held(), c);
  EXPECT_EQ(pop_held(), c);
  EXPECT_EQ(hold_mark(), mark);
  EXPECT_EQ(c->count, 1);
  purge(c);
}

}  // namespace

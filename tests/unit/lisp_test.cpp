// Unit tests of start-up: every failure of the heap during initialisation,
// at whatever allocation it comes, ends in a clean failure report.
#include <stdio.h>

#include <string>

#include "fixture.h"
#include "lisp.h"

namespace {

// Restores the allocator and the control block pointer after each test.
class StartUp : public ::testing::Test {
 protected:
  void TearDown() override {
    oru_alloc_budget = -1;
    lcbptr = nullptr;
  }

  // orulisp_main with the heap failing after `budget` blocks: its status and
  // standard output.
  static std::pair<int, std::string> run_main(long budget) {
    char name[] = "orulisp";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStdout();
    oru_alloc_budget = budget;
    int status = orulisp_main(1, argv);
    oru_alloc_budget = -1;
    fflush(stdout);
    return {status, testing::internal::GetCapturedStdout()};
  }
};

TEST_F(StartUp, NoControlBlockMeansNoProgram) {
  auto [status, out] = run_main(0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "Intialisation error, exiting...\n");
}

TEST_F(StartUp, NoCellBlockIsAnInitialisationError) {
  testing::internal::CaptureStderr();
  auto [status, out] = run_main(1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "Intialisation error, exiting...\n");
  EXPECT_EQ(err.rfind("OruLisp: ***** no more free memory at line 1\n", 0), 0u) << err;
  oru_free(lcbptr);
}

// Every allocation of the start-up sequence may fail: each failure is
// reported, none crashes, and with enough heap the start-up succeeds.
TEST_F(StartUp, EveryAllocationMayFail) {
  const long enough = 10000;
  char name[] = "orulisp";
  char* argv[] = {name, nullptr};
  long budget = 0;
  for (;; budget++) {
    ASSERT_LT(budget, enough) << "start-up never succeeded";
    Lcb* lcb = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
    lcbptr = lcb;
    testing::internal::CaptureStderr();
    oru_alloc_budget = budget;
    const char* startup_file = orulisp_init(1, argv);
    oru_alloc_budget = -1;
    std::string err = testing::internal::GetCapturedStderr();
    FreeLcb(lcb);
    if (startup_file != nullptr) break;
    EXPECT_NE(err.find("no more free memory"), std::string::npos) << "budget " << budget << ": " << err;
  }
  EXPECT_GT(budget, 1);
}

}  // namespace

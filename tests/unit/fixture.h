// fixture.h: a GoogleTest fixture that starts a fresh interpreter for each
// test as the program does (modules, command-line-args, error-tag) and tears
// it down afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "cell.h"
#include "eval.h"
#include "ipc.h"
#include "lisp.h"
#include "lispmath.h"
#include "parse.h"
#include "print.h"
#include "unix.h"
#include "unwind.h"

class Interp : public ::testing::Test {
 protected:
  void SetUp() override {
    lcb = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
    ASSERT_NE(lcb, nullptr);
    lcbptr = lcb;
    static char name[] = "unit_tests";
    char* argv[] = {name, nullptr};
    ASSERT_NE(orulisp_init(1, argv), nullptr) << "initialisation failed";
  }

  void TearDown() override {
    FreeLcb(lcb);
    lcbptr = nullptr;
  }

  // Cells handed out and not on the free list: the prompt's number.
  int in_use() const { return lcb->pool_size - lcb->free_count; }

  // A proper list of the given cells, as a temporary.
  static Cell* list(std::initializer_list<Cell*> items) {
    Cell* result = nil();
    for (auto it = items.end(); it != items.begin();) result = cons(*--it, result);
    return result;
  }

  static Cell* str(const char* text) {
    int32_t n = 0;
    while (text[n]) n++;
    return newscell(text, n);
  }

  Lcb* lcb = nullptr;
};

// A memory stream, closed and freed also when the printer unwinds.
struct MemoryStream {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  ~MemoryStream() {
    if (file) fclose(file);
    free(buffer);
  }
  std::string text() {
    fclose(file);
    file = nullptr;
    return std::string(buffer, size);
  }
};

// Text written by fprints.
inline std::string printed(Cell* x, int mode) {
  MemoryStream stream;
  fprints(stream.file, x, mode);
  return stream.text();
}

// Runs a statement that must report an error (any unwind).
#define EXPECT_UNWINDS(statement) EXPECT_THROW(statement, Unwind)

// Runs f as if the stack were exhausted, so that every stack check fails;
// true when f unwound. The stack floor is put back either way.
template <class F>
bool unwinds_short_of_stack(F f) {
  uintptr_t floor = stack_floor;
  bool known = stack_floor_known;
  stack_floor = UINTPTR_MAX;
  stack_floor_known = true;
  bool unwound = false;
  try {
    f();
  } catch (const Unwind&) {
    unwound = true;
  }
  stack_floor = floor;
  stack_floor_known = known;
  return unwound;
}

// cases.h: behaviours the kernel objects share with the user-space modules,
// as one table of cases. The kernel harness and a native program run the same
// table and write a transcript each; the two transcripts must be identical.
#pragma once

#include <string>

#include "cell.h"

// The symbol module's builtins, called here directly with argument lists.
extern "C" {
Cell* bputprop(Cell* args);
Cell* bgetprop(Cell* args);
Cell* bremprop(Cell* args);
Cell* bplist(Cell* args);
Cell* bsymval(Cell* args);
Cell* bnameof(Cell* args);
Cell* bash(Cell* args);
Cell* boutsym(Cell* args);
Cell* baddsym(Cell* args);
Cell* bmatch(Cell* args);
Cell* brdsym(Cell* args);
Cell* binsym(Cell* args);
Cell* boblist(Cell* args);
Cell* bboundp(Cell* args);
Cell* bdefconstant(Cell* args);
Cell* bset(Cell* args);
Cell* emksymbol(Cell* args);
Cell* bgensym(Cell* args);
Cell* bslot(Cell* args);
}

// What a case writes: one line per observation.
class Transcript {
 public:
  Transcript& operator<<(const char* text) { text_ += text; return *this; }
  Transcript& operator<<(long number) { text_ += std::to_string(number); return *this; }
  Transcript& operator<<(Cell* cell);  // the cell's printed form
  const std::string& text() const { return text_; }

 private:
  void print(Cell* cell);
  std::string text_;
};

// Supplied by each platform: runs body; false when an error unwound out of it.
bool run_guarded(void (*body)(Transcript&), Transcript& out);

// The start-up the cases assume: control block, constants, symbol module,
// error-tag at the top level. lcb must already be the current block.
void start_interpreter(Lcb* lcb);

// Runs every case on the current control block and returns the transcript.
std::string run_cases();

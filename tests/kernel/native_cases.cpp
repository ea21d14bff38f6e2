// native_cases.cpp: the shared cases on the user-space modules, for comparison
// with the kernel harness's transcript (argv[1] receives this one).
#include <stdio.h>

#include "cases.h"
#include "commn.h"
#include "print.h"
#include "unwind.h"

// The user-space top level receives every unwind; so does this runner.
bool run_guarded(void (*body)(Transcript&), Transcript& out) {
  try {
    body(out);
    return true;
  } catch (const Unwind&) {
    return false;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TRANSCRIPT\n", argv[0]);
    return 2;
  }
  Lcb* block = static_cast<Lcb*>(oru_alloc(sizeof(Lcb)));
  lcbptr = block;
  start_interpreter(block);
  std::string text = run_cases();
  FreeLcb(block);
  FILE* f = fopen(argv[1], "w");
  if (f == nullptr || fputs(text.c_str(), f) < 0 || fclose(f) != 0) return 2;
  return 0;
}

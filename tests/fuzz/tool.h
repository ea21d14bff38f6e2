// tool.h: what the fuzz targets that compile a tool's source share. The tool
// ends with exit, which such a target defines to throw instead, and its input
// comes from a memory stream.
#pragma once

#include <stdio.h>
#include <stdlib.h>

namespace fuzz {

struct ToolExit {
  int status;
};

[[noreturn]] inline void tool_exit(int status) { throw ToolExit{status}; }

// A stream that reads exactly the given bytes. fmemopen refuses an empty
// buffer: an empty input is a buffer of one byte, read here already.
inline FILE* memory_stream(const void* bytes, size_t size) {
  static char filler[1];
  FILE* f = fmemopen(size ? const_cast<void*>(bytes) : filler, size ? size : 1, "r");
  if (f == nullptr) abort();
  if (size == 0) getc(f);
  return f;
}

}  // namespace fuzz

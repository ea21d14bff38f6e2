// orud_fuzz.cpp: libFuzzer target for orud's policy-file grammar.
// The tool's source is compiled into this file with its main renamed, so the
// grammar (copy_policy and the reading helpers) runs exactly as the tool
// runs it, over a memory stream of the input. The tool ends a refused file
// with exit(1); here exit throws instead, so that the harness can release
// the stream and the record and go on with the next input.
//
// Checked for every accepted file: the text fits the record, the offsets lie
// inside the text in order (header <= start <= end <= header + text), and
// the path block holds only "#/" lines and no blank or tab.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tool.h"

#define exit fuzz::tool_exit
#define main orud_main
#include "tools/orud.cpp"
#undef main
#undef exit

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "orud_fuzz: %s\n", what);
  abort();
}

// The path block between start and end: "#/" lines without blanks or tabs.
void check_path_block(const char* block, size_t n) {
  for (size_t i = 0; i < n;) {
    if (n - i < 2 || block[i] != '#' || block[i + 1] != '/') fail("path block line without #/");
    for (; i < n && block[i] != '\n'; i++)
      if (block[i] == ' ' || block[i] == '\t') fail("blank or tab left in the path block");
    i++;
  }
}

void check_record(const oru_queue& head, const Policy& p, size_t size) {
  const int32_t header = sizeof(oru_queue);
  if (p.len > size) fail("text longer than the file");
  if (head.start < header || head.start > head.end) fail("start outside the text or after end");
  if (static_cast<size_t>(head.end - header) > p.len) fail("end past the text");
  check_path_block(p.text + (head.start - header), static_cast<size_t>(head.end - head.start));
  if (strncmp(p.text + (head.end - header), kEndPath, strlen(kEndPath)) != 0) fail("end not at #end_path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fuzz::memory_stream(data, size);
  char* text = static_cast<char*>(malloc(size + 1));
  Policy p{f, "fuzz.oru", size, text, 0};
  oru_queue head{0, ORU_QUEUE_APPEND, 0, 0};
  try {
    copy_policy(p, head);
    check_record(head, p, size);
  } catch (const fuzz::ToolExit& e) {
    if (e.status != 1) fail("refused with a status other than 1");
  }
  fclose(f);
  free(text);
  return 0;
}

// orud_fuzz.cpp: libFuzzer target for orud's policy-file grammar.
// The tool's source is compiled into this file with its main renamed, so the
// grammar (copy_policy and the reading helpers) runs exactly as the tool
// runs it, over a memory stream of the input. The tool ends a refused file
// with exit(1); here exit throws instead, so that the harness can release
// the stream and the record and go on with the next input.
//
// Checked for every accepted file: the text fits the record, the offsets lie
// inside the text in order (header <= start <= end <= header + text), and
// the path block holds only "#/" lines and no blank or tab. And for every
// file without a zero byte (such files are the tool's to refuse or take),
// the grammar, written below line by line with no cleverness, must accept
// exactly the files the tool accepts and give the same text and offsets.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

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

// What the grammar makes of a file: the text and the path block's
// offsets into it, or nothing for a refused file.
struct Copy {
  std::string text;
  size_t start;
  size_t end;
};

// The file's lines, each with its line feed; the last may have none.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  for (size_t from = 0; from < file.size();) {
    size_t feed = file.find('\n', from);
    size_t to = feed == std::string::npos ? file.size() : feed + 1;
    lines.push_back(file.substr(from, to - from));
    from = to;
  }
  return lines;
}

bool begins(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }
bool ends_with_feed(const std::string& line) { return !line.empty() && line.back() == '\n'; }

std::string without_blanks(const std::string& line) {
  std::string kept;
  for (char c : line)
    if (c != ' ' && c != '\t') kept += c;
  return kept;
}

std::optional<Copy> reference_copy(const std::string& file) {
  std::vector<std::string> lines = lines_of(file);
  Copy copy;
  size_t i = 0;
  for (;; i++) {
    if (i == lines.size()) return std::nullopt;
    copy.text += lines[i];
    if (begins(lines[i], "#oru_path")) break;
  }
  if (!ends_with_feed(lines[i++])) return std::nullopt;
  copy.start = copy.text.size();
  for (;; i++) {
    if (i == lines.size()) return std::nullopt;
    if (begins(lines[i], "#end_path")) break;
    if (!begins(lines[i], "#/")) return std::nullopt;
    copy.text += without_blanks(lines[i]);
  }
  if (!ends_with_feed(lines[i])) return std::nullopt;
  copy.end = copy.text.size();
  copy.text += without_blanks(lines[i++]);
  for (; i < lines.size(); i++) copy.text += lines[i];
  return copy;
}

}  // namespace

void check_same_copy(const std::string& file, const oru_queue* head, const Policy& p) {
  if (file.find('\0') != std::string::npos) return;
  std::optional<Copy> expected = reference_copy(file);
  if (!expected) {
    if (head != nullptr) fail("took a file that the grammar refuses");
    return;
  }
  if (head == nullptr) fail("refused a file that the grammar takes");
  const size_t header = sizeof(oru_queue);
  if (std::string(p.text, p.len) != expected->text) fail("text other than the grammar's");
  if (static_cast<size_t>(head->start) != header + expected->start || static_cast<size_t>(head->end) != header + expected->end)
    fail("path block offsets other than the grammar's");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fuzz::memory_stream(data, size);
  char* text = static_cast<char*>(malloc(size + 1));
  Policy p{f, "fuzz.oru", size, text, 0};
  oru_queue head{0, ORU_QUEUE_APPEND, 0, 0};
  bool taken = false;
  try {
    copy_policy(p, head);
    check_record(head, p, size);
    taken = true;
  } catch (const fuzz::ToolExit& e) {
    if (e.status != 1) fail("refused with a status other than 1");
  }
  check_same_copy(std::string(reinterpret_cast<const char*>(data), size), taken ? &head : nullptr, p);
  fclose(f);
  free(text);
  return 0;
}

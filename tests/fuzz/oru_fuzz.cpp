// oru_fuzz.cpp: libFuzzer target for oru's policy input. The tool's source is
// compiled into this file with its main renamed, so that readfd and
// build_policy run exactly as the tool runs them; exit throws instead of
// ending the process. The input is the program path, a zero byte, then the
// policy file's bytes (no zero byte: the path alone and an empty file).
// Only the input is fuzzed: the first argument's descriptor numbers, the
// ioctl and the exec stay out of reach.
//
// Checked for every accepted file: readfd gives back the file's bytes and a
// zero byte; the buffer's length word counts the policy text (the file up to
// its first zero byte) and the form after it, and a zero byte ends them; and
// the interpreter's reader, given the form alone, reads (setq oru_path PATH)
// with PATH a string of exactly the program path's bytes; and the form is,
// byte for byte, a line feed, (setq oru_path "PATH") with a backslash before
// each double quote and backslash of the path, and a line feed.  And when
// the policy text ends with its last form whole, as oru requires of it
// (policy_text), the reader that reads the text and the form together reads
// that form, as itself, last.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "commn.h"
#include "gc.h"
#include "symtab.h"
#include "tool.h"

#define exit fuzz::tool_exit
#define main oru_main
#include "tools/oru.cpp"
#undef main
#undef exit

#include "interpreter.h"
#include "lex.h"
#include "parse.h"
#include "print.h"
#include "unwind.h"

namespace {

[[noreturn]] void check_failed(const char* what) {
  fprintf(stderr, "oru_fuzz: %s\n", what);
  abort();
}

// The file's bytes through readfd, as the tool reads a policy file.
char* read_policy_file(const std::string& file) {
  FILE* f = fuzz::memory_stream(file.data(), file.size());
  char* text = nullptr;
  try {
    text = readfd(f, "fuzz.oru");
  } catch (const fuzz::ToolExit& e) {
    if (e.status != 1) check_failed("refused with a status other than 1");
  }
  fclose(f);
  if (text != nullptr && (memcmp(text, file.data(), file.size()) != 0 || text[file.size()] != '\0'))
    check_failed("readfd changed the file's bytes");
  return text;
}

bool is_symbol_named(Cell* c, const char* name) { return c == lookup(name); }

bool is_oru_path_form(Cell* datum, const std::string& path) {
  if (!is_pair(datum) || !is_symbol_named(car_(datum), "setq")) return false;
  Cell* rest = cdr_(datum);
  if (!is_pair(rest) || !is_symbol_named(car_(rest), "oru_path")) return false;
  rest = cdr_(rest);
  if (!is_pair(rest) || cdr_(rest) != nil()) return false;
  Cell* value = car_(rest);
  return is_string(value) && string_length(value) == static_cast<int32_t>(path.size()) &&
         memcmp(string_bytes(value), path.data(), path.size()) == 0;
}

// What the interpreter's reader makes of the bytes, read datum after datum
// as a file is loaded; after a reader error it goes on with the next.
struct Reading {
  size_t data = 0;
  size_t refusals = 0;
  Cell* last = nullptr;  // held
};

Reading read_all(const char* bytes, size_t length) {
  Cell* text = reference(newscell(bytes, static_cast<int32_t>(length)));
  Cell* stream = reference(fuzz::call1("stropen", text));
  Reading reading;
  reading.last = reference(nil());
  // Each datum or refusal takes at least one byte: more would be a reader
  // that goes round without end.
  for (size_t round = 0; round <= length + 1; round++) {
    Cell* datum;
    try {
      datum = reads(cor(stream));
    } catch (const Unwind&) {
      fuzz::rearm_toplevel();
      reading.refusals++;
      if (input_ended()) check_failed("the reader ran into the end of the text");
      continue;
    }
    if (datum == fuzz::lcb->eof) {
      fuzz::call1("close", stream);
      purge(stream);
      purge(text);
      return reading;
    }
    purge(reading.last);
    reading.last = reference(datum);
    reading.data++;
  }
  check_failed("the reader went round without end");
}

// The form that follows the policy text reads back alone as itself.
void check_form_reads_back(const char* form, size_t length, const std::string& path) {
  Reading reading = read_all(form, length);
  if (reading.refusals != 0) check_failed("the reader refused the form");
  if (reading.data != 1) check_failed("more than one form after the policy text");
  if (!is_oru_path_form(reading.last, path)) check_failed("the form reads back as no (setq oru_path PATH)");
  purge(reading.last);
}

// A text that oru takes ends with its last form whole: the form after it
// is the last datum the reader reads from the two, and reads as itself.
void check_whole_text_keeps_form(const char* policy, size_t length, const char* text, const std::string& path) {
  if (check_policy_text(text, strlen(text)).fault != TextFault::none) return;
  Reading reading = read_all(policy, length);
  if (!is_oru_path_form(reading.last, path)) check_failed("a text oru takes swallowed the appended form");
  purge(reading.last);
}

std::string expected_form(const std::string& path) {
  std::string form = "\n(setq oru_path \"";
  for (char c : path) {
    if (c == '"' || c == '\\') form += '\\';
    form += c;
  }
  return form + "\")\n";
}

void check_policy(const char* buffer, const char* text, const std::string& path) {
  oru_policy head;
  memcpy(&head, buffer, sizeof head);
  const char* policy = buffer + sizeof head;
  size_t text_length = strlen(text);
  if (head.len < 0 || static_cast<size_t>(head.len) < text_length) check_failed("length word shorter than the text");
  if (memcmp(policy, text, text_length) != 0) check_failed("policy text differs from the file");
  if (policy[head.len] != '\0') check_failed("no zero byte after the policy");
  if (memchr(policy + text_length, '\0', static_cast<size_t>(head.len) - text_length) != nullptr)
    check_failed("zero byte inside the appended form");
  if (std::string(policy + text_length, static_cast<size_t>(head.len) - text_length) != expected_form(path))
    check_failed("the appended form differs from (setq oru_path \"PATH\") between line feeds");
  check_form_reads_back(policy + text_length, static_cast<size_t>(head.len) - text_length, path);
  check_whole_text_keeps_form(policy, static_cast<size_t>(head.len), text, path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start_interpreter("oru_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t zero = input.find('\0');
  std::string path = input.substr(0, zero);
  std::string file = zero == std::string::npos ? std::string() : input.substr(zero + 1);
  char* text = read_policy_file(file);
  if (text == nullptr) return 0;
  char* buffer = build_policy(text, path.c_str());
  if (buffer == nullptr) check_failed("no buffer for a small policy");
  check_policy(buffer, text, path);
  free(buffer);
  free(text);
  return 0;
}

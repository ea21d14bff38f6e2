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
// each double quote and backslash of the path, and a line feed.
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

// Reads the form that follows the policy text with the interpreter's reader.
void check_form_reads_back(const char* form, size_t length, const std::string& path) {
  Cell* text = reference(newscell(form, static_cast<int32_t>(length)));
  Cell* stream = reference(fuzz::call1("stropen", text));
  Cell* datum = nullptr;
  try {
    datum = reference(reads(cor(stream)));
  } catch (const Unwind&) {
    check_failed("the reader refused the form");
  }
  if (!is_symbol_named(car(datum), "setq") || !is_symbol_named(car(cdr(datum)), "oru_path"))
    check_failed("the form is no (setq oru_path ...)");
  Cell* value = car(cdr(cdr(datum)));
  if (!is_string(value) || cdr(cdr(cdr(datum))) != nil()) check_failed("oru_path is set to no single string");
  if (string_length(value) != static_cast<int32_t>(path.size()) || memcmp(string_bytes(value), path.data(), path.size()))
    check_failed("oru_path reads back other than the path");
  if (reads(cor(stream)) != fuzz::lcb->eof) check_failed("more than one form after the policy text");
  purge(datum);
  fuzz::call1("close", stream);
  purge(stream);
  purge(text);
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

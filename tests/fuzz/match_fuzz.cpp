// match_fuzz.cpp: differential libFuzzer target for the path matcher behind
// streq3. The first input byte gives the pattern's length (taken modulo the
// bytes that follow); the pattern comes next and the subject is the rest.
// Each goes into a heap block of its own size, so that AddressSanitizer sees
// any read past either. path_match must give the answer of the reference
// matcher below, or the target aborts.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "gc.h"
#include "lispmath.h"
#include "symtab.h"

namespace {

// The pattern language rule by rule, with no cleverness: plain recursion on
// the two positions. The answer for a pair of positions never changes, so it
// is kept, which keeps patterns with many wildcards fast.
class ReferenceMatcher {
 public:
  ReferenceMatcher(const std::string& pattern, const std::string& subject)
      : pattern_(pattern), subject_(subject), known_((pattern.size() + 1) * (subject.size() + 1), UNKNOWN) {}

  bool matches() { return match(0, 0); }

 private:
  enum Answer : int8_t { UNKNOWN, NO, YES };

  bool match(size_t p, size_t s) {
    int8_t& known = known_[p * (subject_.size() + 1) + s];
    if (known == UNKNOWN) known = decide(p, s) ? YES : NO;
    return known == YES;
  }

  bool decide(size_t p, size_t s) {
    size_t end = subject_.size();
    if (p == pattern_.size()) return s == end;
    char c = pattern_[p];
    bool last = p + 1 == pattern_.size();
    if (c == '*' && last) return true;
    if (c == '*') {
      for (size_t i = s; i < end; i++)
        if (match(p + 1, i)) return true;
      return false;
    }
    if (c == '+' && last) return subject_.find('/', s) == std::string::npos;
    if (c == '+') {
      for (size_t i = s; i < end; i++) {
        if (match(p + 1, i)) return true;
        if (subject_[i] == '/') return false;
      }
      return false;
    }
    // A backslash quotes the next byte; a trailing one, with nothing to
    // quote, stands for itself.
    size_t width = c == '\\' && !last ? 2 : 1;
    return s < end && subject_[s] == pattern_[p + width - 1] && match(p + width, s + 1);
  }

  const std::string& pattern_;
  const std::string& subject_;
  std::vector<int8_t> known_;
};

std::string shown(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    char escaped[8];
    snprintf(escaped, sizeof escaped, c >= 32 && c < 127 && c != '\\' ? "%c" : "\\x%02x", c);
    text += escaped;
  }
  return text;
}

// A heap block of exactly the text's size (never a null pointer, even when
// the text is empty, as a string cell's bytes never are).
std::unique_ptr<char[]> exact_copy(const std::string& text) {
  std::unique_ptr<char[]> block(new char[text.size()]);
  memcpy(block.get(), text.data(), text.size());
  return block;
}

bool native_match(const std::string& pattern, const std::string& subject) {
  auto p = exact_copy(pattern);
  auto s = exact_copy(subject);
  return path_match(p.get(), static_cast<int32_t>(pattern.size()), s.get(), static_cast<int32_t>(subject.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  size_t rest = size - 1;
  size_t pattern_length = rest == 0 ? 0 : data[0] % (rest + 1);
  std::string pattern(bytes, pattern_length);
  std::string subject(bytes + pattern_length, rest - pattern_length);
  bool expected = ReferenceMatcher(pattern, subject).matches();
  bool actual = native_match(pattern, subject);
  if (actual == expected) return 0;
  fprintf(stderr, "match_fuzz: pattern \"%s\" subject \"%s\": path_match %s, reference %s\n", shown(pattern).c_str(),
          shown(subject).c_str(), actual ? "t" : "nil", expected ? "t" : "nil");
  abort();
}

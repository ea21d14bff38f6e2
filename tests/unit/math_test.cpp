// Unit tests of the numbers-and-strings module: the path matcher against a
// table and against a direct recursive reading of its rules, float rounding
// of the arithmetic, and the argument checker.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "gc.h"
#include "symtab.h"

namespace {

bool matches(const std::string& pattern, const std::string& subject) {
  return path_match(pattern.data(), static_cast<int32_t>(pattern.size()), subject.data(),
                    static_cast<int32_t>(subject.size()));
}

// ------------------------------------------------------------ path matcher

struct PathCase {
  const char* pattern;
  const char* subject;
  bool expected;
};

TEST(PathMatch, EveryRuleOfThePatternLanguage) {
  const PathCase cases[] = {
      // end of pattern: only at the end of the subject
      {"", "", true},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "ab", false},
      {"ab", "abc", false},
      // "*" last: whatever is left, slashes and nothing included
      {"/usr/*", "/usr/a/b", true},
      {"/usr/*", "/usr/", true},
      {"*", "", true},
      {"*", "a/b", true},
      {"a*", "a", true},
      // "*" elsewhere: crosses "/", needs a subject byte for the rest
      {"/usr/*/lib", "/usr/a/b/lib", true},
      {"/usr/*/lib", "/usr/lib", false},
      {"*/", "a/b/", true},
      {"*b", "aab", true},
      {"*b", "b", true},
      {"*b", "", false},
      {"a**", "a", false},
      {"a**", "ab", true},
      {"*a*", "xa", true},  // the last "*" matches the empty rest
      {"*a*b", "xab", true},
      {"*a*b", "xa", false},  // the second "*" is reached at the end
      // "+" last: the rest when it holds no "/"
      {"/tmp/+", "/tmp/a", true},
      {"/tmp/+", "/tmp/", true},
      {"/tmp/+", "/tmp/a/b", false},
      {"+", "", true},
      {"+", "/", false},
      // "+" elsewhere: a run without "/", the empty run included
      {"/usr/+/lib", "/usr/local/lib", true},
      {"/usr/+/lib", "/usr/a/b/lib", false},
      {"a+/b", "a/b", true},
      {"a+/b", "axy/b", true},
      {"lib+.so", "libc.so", true},
      {"lib+.so", "lib.so", true},
      {"lib+.so", "lib/.so", false},
      {"a+", "a", true},
      {"a+b", "a", false},  // "+" reached at the end of the subject
      {"+/", "/", true},
      {"+b", "b", true},
      {"+b", "a/b", false},
      {"*+/c", "a/b/c", true},
      {"/+/*/x", "/a/b/c/x", true},
      {"/+/+/x", "/a/b/c/x", false},
      // the literal tail after the last wildcard: only at the subject's end
      {"*.conf", "/etc/app.conf", true},
      {"*.conf", ".conf", true},
      {"*.conf", "conf", false},
      {"*.conf", "a.conf.x", false},
      {"/var/+/+.log", "/var/log/syslog.log", true},
      {"/var/+/+.log", "/var/log/x/syslog.log", false},
      {"+x/y", "ab/x/y", false},
      {"*/+x/y", "ab/x/y", true},
      {"a*\\*", "a*", true},
      {"a*\\*", "ab", false},
      {"+*b", "a/b", true},
      // backslash: the next byte literally
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"a\\+", "a+", true},
      {"a\\+", "a", false},
      {"\\\\", "\\", true},
      {"\\a", "a", true},
      {"a\\", "a\\", true},  // a trailing backslash stands for itself
      {"a\\", "a", false},
      {"\\*x", "*x", true},
      // other bytes: equal bytes, and none past the end of the subject
      {"a/b", "a/b", true},
      {"a/b", "a/c", false},
      {"abc", "", false},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(matches(c.pattern, c.subject), c.expected) << "pattern \"" << c.pattern << "\" subject \""
                                                          << c.subject << "\"";
}

TEST(PathMatch, SeesEveryByteOfTheCounts) {
  EXPECT_TRUE(matches(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(matches(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(matches("a", std::string("a\0", 2)));
  EXPECT_TRUE(matches(std::string("*\0", 2), std::string("xy\0", 3)));
  // The counts bound the strings: nothing is read past them.
  EXPECT_TRUE(path_match("ab*", 2, "abz", 2));
  EXPECT_TRUE(path_match("a+", 2, "a/", 1));
  EXPECT_FALSE(path_match("a/", 1, "a/", 2));
}

// The rules read directly, recursively: the meaning the fast matcher must keep.
bool reference_match(const std::string& pat, size_t p, const std::string& sub, size_t s) {
  if (p == pat.size()) return s == sub.size();
  bool last = p + 1 == pat.size();
  if (pat[p] == '*') {
    if (last) return true;
    for (size_t i = s; i < sub.size(); i++)
      if (reference_match(pat, p + 1, sub, i)) return true;
    return false;
  }
  if (pat[p] == '+') {
    if (last) return sub.find('/', s) == std::string::npos;
    for (size_t i = s; i < sub.size(); i++) {
      if (reference_match(pat, p + 1, sub, i)) return true;
      if (sub[i] == '/') return false;
    }
    return false;
  }
  size_t width = pat[p] == '\\' && !last ? 2 : 1;
  if (s == sub.size() || sub[s] != pat[p + width - 1]) return false;
  return reference_match(pat, p + width, sub, s + 1);
}

// Every string of up to max_length bytes drawn from the alphabet.
std::vector<std::string> all_strings(const std::string& alphabet, size_t max_length) {
  std::vector<std::string> out{""};
  for (size_t begin = 0; begin < out.size(); begin++)
    if (out[begin].size() < max_length)
      for (char c : alphabet) out.push_back(out[begin] + c);
  return out;
}

TEST(PathMatch, AgreesWithTheRulesOnEverySmallCase) {
  const auto patterns = all_strings("a/*+\\", 5);
  const auto subjects = all_strings("a/*\\", 5);
  int disagreements = 0;
  for (const auto& pattern : patterns)
    for (const auto& subject : subjects)
      if (matches(pattern, subject) != reference_match(pattern, 0, subject, 0) && ++disagreements <= 5)
        ADD_FAILURE() << "pattern \"" << pattern << "\" subject \"" << subject << "\"";
  EXPECT_EQ(disagreements, 0);
}

TEST(PathMatch, BacktrackingStaysPolynomial) {
  // Exponential for a naive recursion: many wildcards that all fail at the end.
  std::string pattern;
  for (int i = 0; i < 40; i++) pattern += "*a";
  pattern += "b";
  std::string subject(4000, 'a');
  EXPECT_FALSE(matches(pattern, subject));
  std::string plus_pattern;
  for (int i = 0; i < 40; i++) plus_pattern += "+a";
  plus_pattern += "b";
  EXPECT_FALSE(matches(plus_pattern, subject));
  EXPECT_TRUE(matches(plus_pattern, subject + "b"));
}

// ------------------------------------------------------------ builtins

class MathBuiltins : public Interp {
 protected:
  // Calls a builtin as the evaluator does: the argument list is held for the call.
  Cell* call(const char* name, Cell* args) {
    reference(args);
    Cell* result = reference(cfr(value(lookup(name)))(args));
    purge(args);
    dereference(result);
    return result;
  }

  // The float a builtin gives; the result must be a FLOAT.
  float float_call(const char* name, Cell* args) {
    Cell* result = call(name, args);
    EXPECT_EQ(result->type, FLOAT) << name;
    float f = float_of(result);
    erase(result);
    return f;
  }

  static Cell* fix(int32_t i) { return newicell(i); }
  static Cell* flo(float f) { return newflocell(f); }
};

TEST_F(MathBuiltins, FloatSumsRoundAfterEveryStep) {
  // In double precision the two additions would reach 16777218.
  EXPECT_EQ(float_call("+", list({fix(16777216), flo(1.0f), flo(1.0f)})), 16777216.0f);
  // The integer phase is exact: the float mode starts from 16777218.
  EXPECT_EQ(float_call("+", list({fix(16777216), fix(2), flo(0.0f)})), 16777218.0f);
  EXPECT_EQ(float_call("+", list({fix(1), flo(2.5f)})), 3.5f);
}

TEST_F(MathBuiltins, ProductsSwitchToFloatOnOverflow) {
  EXPECT_EQ(float_call("*", list({fix(65536), fix(65536)})), 4294967296.0f);
  // The running product is rounded when float mode begins.
  EXPECT_EQ(float_call("*", list({fix(16777217), flo(1.0f)})), 16777216.0f);
  Cell* product = call("*", list({fix(46341), fix(46340)}));
  ASSERT_EQ(product->type, FIXNUM);
  EXPECT_EQ(fixnum_of(product), 46341 * 46340);
  erase(product);
}

// Whether a / b lies within half a float step of f: compared with the
// midpoints to f's neighbours, each exact in double; fma gives the sign of
// a - mid * b exactly.
bool is_nearest_float(float f, int32_t a, int32_t b) {
  auto quotient_vs = [&](double mid) {  // the sign of a / b - mid
    double residue = std::fma(-mid, static_cast<double>(b), static_cast<double>(a));
    return b > 0 ? (residue > 0) - (residue < 0) : (residue < 0) - (residue > 0);
  };
  double below = (static_cast<double>(f) + std::nextafterf(f, -INFINITY)) / 2;
  double above = (static_cast<double>(f) + std::nextafterf(f, INFINITY)) / 2;
  return quotient_vs(below) >= 0 && quotient_vs(above) <= 0;
}

TEST_F(MathBuiltins, InexactIntegerQuotientsAreRoundedOnce) {
  const int32_t cases[][2] = {
      {7, 2},
      {1, 3},
      {-2, 3},
      {558863096, -1661061062},  // a double quotient lands on a float midpoint
      {-891706518, -1313834377},
      {2147483647, 3},
  };
  for (const auto& c : cases) {
    float q = float_call("/", list({fix(c[0]), fix(c[1])}));
    EXPECT_TRUE(is_nearest_float(q, c[0], c[1])) << c[0] << " / " << c[1] << " gave " << q;
  }
}

TEST_F(MathBuiltins, ComparisonRoundsOnlyTheFirstOperand) {
  // 16777217 rounds to 16777216 as the first operand but not as the second.
  EXPECT_EQ(call(">", list({fix(16777217), flo(16777216.0f)})), nil());
  EXPECT_EQ(call("<", list({flo(16777216.0f), fix(16777217)})), t());
  EXPECT_EQ(call("<", list({fix(16777217), flo(16777216.0f)})), nil());
}

TEST_F(MathBuiltins, MostNegativeFixnumWraps) {
  const struct {
    const char* name;
    int32_t a, b, expected;
  } cases[] = {
      {"rem", INT32_MIN, -1, 0},
      {"-", INT32_MIN, 1, INT32_MAX},
      {"+", INT32_MAX, 1, INT32_MIN},
  };
  for (const auto& c : cases) {
    Cell* result = call(c.name, list({fix(c.a), fix(c.b)}));
    ASSERT_EQ(result->type, FIXNUM) << c.name;
    EXPECT_EQ(fixnum_of(result), c.expected) << c.name;
    erase(result);
  }
  Cell* result = call("-", list({fix(INT32_MIN)}));
  ASSERT_EQ(result->type, FIXNUM);
  EXPECT_EQ(fixnum_of(result), INT32_MIN);
  erase(result);
}

// Like an overflowing product, a quotient or an absolute value beyond 32 bits
// is a FLOAT.
TEST_F(MathBuiltins, QuotientAndAbsBeyondFixnumsAreFloats) {
  struct {
    const char* name;
    Cell* args;
  } cases[] = {
      {"/", list({fix(INT32_MIN), fix(-1)})},
      {"abs", list({fix(INT32_MIN)})},
  };
  for (const auto& c : cases) {
    Cell* result = call(c.name, c.args);
    ASSERT_EQ(result->type, FLOAT) << c.name;
    EXPECT_EQ(float_of(result), 2147483648.0f) << c.name;
    erase(result);
  }
}

TEST_F(MathBuiltins, UnrepresentableResultsAreErrors) {
  EXPECT_UNWINDS(call("/", list({fix(5), fix(0)})));
  EXPECT_UNWINDS(call("random", list({fix(0)})));
  EXPECT_UNWINDS(call("floor", list({flo(3e9f)})));
  EXPECT_UNWINDS(call("floor", list({flo(NAN)})));
  EXPECT_UNWINDS(call("seed", list({flo(-1e12f)})));
  Cell* floor = call("floor", list({flo(-2147483648.0f)}));
  EXPECT_EQ(fixnum_of(floor), INT32_MIN);
  erase(floor);
}

TEST_F(MathBuiltins, FtoaReturnsLongResultsWhole) {
  Cell* text = call("ftoa", list({flo(1.5f), fix(60), fix(2)}));
  ASSERT_EQ(string_length(text), 60);
  EXPECT_EQ(std::string(string_bytes(text)), std::string(56, ' ') + "1.50");
  erase(text);
  Cell* big = call("ftoa", list({flo(3e38f), fix(0), fix(3)}));
  EXPECT_EQ(string_length(big), 43);  // 39 digits, the point and 3 decimals
  erase(big);
  EXPECT_UNWINDS(call("ftoa", list({flo(1.5f), fix(8), fix(-1)})));
}

// The padding is written by hand: it must match the C library's, sign,
// zeros, left-justification, infinities and all.
TEST_F(MathBuiltins, FtoaPadsAsTheCLibraryDoes) {
  for (float v : {0.0f, -0.0f, 1.5f, -1.5f, 3.14159f, 3e38f, -3e38f, INFINITY, -INFINITY, NAN})
    for (int width : {-50, -8, -1, 0, 1, 5, 8, 39, 40, 41, 60})
      for (int precision : {0, 2, 39})
        for (bool zero_fill : {false, true}) {
          const char* format = zero_fill ? "%0*.*f" : "%*.*f";
          std::string expected(static_cast<size_t>(snprintf(nullptr, 0, format, width, precision, double{v})), ' ');
          snprintf(expected.data(), expected.size() + 1, format, width, precision, double{v});
          Cell* text = call("ftoa", list({flo(v), fix(width), fix(precision), zero_fill ? t() : nil()}));
          EXPECT_EQ(std::string(string_bytes(text), static_cast<size_t>(string_length(text))), expected)
              << format << " " << width << " " << precision << " " << v;
          erase(text);
        }
}

TEST_F(MathBuiltins, FtoaWidthBeyondAStringIsRefused) {
  EXPECT_UNWINDS(call("ftoa", list({flo(1.5f), fix(INT32_MIN), fix(2)})));
  Cell* wide = call("ftoa", list({flo(-1.5f), fix(1 << 20), fix(1), t()}));
  ASSERT_EQ(string_length(wide), 1 << 20);
  EXPECT_EQ(std::string(string_bytes(wide), 3), "-00");
  EXPECT_EQ(std::string(string_bytes(wide) + (1 << 20) - 3), "1.5");
  erase(wide);
}

TEST_F(MathBuiltins, BuiltinsLeaveNoCellsBehind) {
  int before = in_use();
  erase(call("split", list({str("a,,b;c"), str(",;")})));
  erase(call("split1", list({str(",a,,b,"), str(",")})));
  erase(call("join", list({str("abcd"), str("efgh")})));
  erase(call("substr", list({str("hello world"), fix(2), fix(9)})));
  erase(call("ftoa", list({flo(2.5f), fix(50), fix(3), t()})));
  erase(call("+", list({fix(1), flo(2.0f), fix(3)})));
  EXPECT_EQ(in_use(), before);
}

// ------------------------------------------------------------ argument checker

TEST_F(MathBuiltins, CheckArgsCountsAndKinds) {
  Cell* args = reference(list({str("abc"), fix(1), nil()}));
  EXPECT_EQ(oru_check_args("substr", "siI", 2, 3, args), 3);
  EXPECT_EQ(oru_check_args("x", "s", 1, 5, args), 3);  // later positions not examined
  EXPECT_UNWINDS(oru_check_args("x", "ss", 1, 3, args));
  EXPECT_UNWINDS(oru_check_args("x", "siI", 4, 5, args));
  EXPECT_UNWINDS(oru_check_args("x", "siI", 0, 2, args));
  EXPECT_UNWINDS(oru_check_args("x", "sii", 0, 3, args));
  EXPECT_UNWINDS(oru_check_args("x", "q", 0, 3, args));
  EXPECT_EQ(oru_check_args("x", "S", 0, 0, nil()), 0);
  purge(args);
}

TEST_F(MathBuiltins, CheckArgsNamesThePositionAndTheRest) {
  Cell* args = reference(list({str("abc"), str("d")}));
  try {
    oru_check_args("substr", "siI", 2, 3, args);
    ADD_FAILURE() << "no report";
  } catch (const Unwind&) {
    EXPECT_EQ(lcb->thrown, cdr_(args));
  }
  purge(args);
}

}  // namespace

// ------------------------------------------------------------ direct arithmetic

// fixnum_call answers exactly what the builtin answers for two FIXNUMs, or
// declines: every pair of edge values, for each builtin it covers.
TEST_F(Interp, FixnumCallAgreesWithTheBuiltins) {
  const char* names[] = {"+", "-", "*", "<", ">"};
  const int32_t values[] = {0, 1, -1, 2, 46340, 46341, 65536, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  int declined = 0;
  for (const char* name : names) {
    Native fn = cfr(value(lookup(name)));
    for (int32_t x : values) {
      for (int32_t y : values) {
        Cell* a = reference(newicell(x));
        Cell* b = reference(newicell(y));
        Cell* direct = fixnum_call(fn, a, b);
        Cell* args = reference(list({a, b}));
        Cell* expected = reference(fn(args));
        if (direct) {
          SCOPED_TRACE(std::string(name) + " " + std::to_string(x) + " " + std::to_string(y));
          EXPECT_EQ(equal(reference(direct), expected), t());
          purge(direct);
        } else {
          declined++;
          EXPECT_EQ(expected->type, FLOAT) << name << " declined " << x << " " << y;
        }
        purge(expected);
        purge(args);
        purge(a);
        purge(b);
      }
    }
  }
  EXPECT_GT(declined, 0);  // the products beyond 32 bits
  Cell* a = reference(newicell(1));
  Cell* f = reference(newflocell(1.5f));
  EXPECT_EQ(fixnum_call(cfr(value(lookup("+"))), a, f), nullptr);
  EXPECT_EQ(fixnum_call(cfr(value(lookup("car"))), a, a), nullptr);
  purge(f);
  purge(a);
}

// math.cpp: arithmetic and comparison, strings and conversions, the path
// wildcard matcher and the shared argument checker.
#include "gc.h"
#include "lispmath.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval.h"
#include "symtab.h"
#include "unwind.h"

static bool is_float(Cell* c) { return c->type == FLOAT; }

// 32-bit two's-complement results: the arithmetic is done unsigned so that
// overflow wraps instead of being undefined.
static int32_t wrapped(uint32_t u) { return static_cast<int32_t>(u); }
static uint32_t bits_of(int32_t i) { return static_cast<uint32_t>(i); }

// Float arithmetic is done in long double and rounded to single precision
// once per stored result. Its 64-bit significand holds every product of a
// float and a FIXNUM exactly, and leaves quotients close enough that the
// final rounding is the correct one (a double could round a quotient onto
// the midpoint of two floats).
using Wide = long double;

// cir, in line for the common FIXNUM.
static inline int32_t int_value(Cell* c) { return c->type == FIXNUM ? fixnum_of(c) : cir(c); }

// A number at its full value: a FIXNUM exactly (cflor would round it to
// single precision first), a FLOAT as stored; anything else is cflor's error.
static Wide full_value(Cell* c) {
  if (c->type == FIXNUM) return fixnum_of(c);
  return cflor(c);
}

// Rounds to single precision. The store through a volatile float makes the
// rounding happen on x87 too, where a cast alone may keep excess precision.
static float single(Wide v) {
  volatile float rounded = static_cast<float>(v);
  return rounded;
}
static Cell* float_result(Wide v) { return newflocell(single(v)); }

// A whole number as a FIXNUM; NaN and values beyond 32 bits are errors.
static int32_t fixnum_in_range(Wide v, const char* message, Cell* offending) {
  if (!(v >= INT32_MIN && v <= INT32_MAX)) c_error(message, offending);
  return static_cast<int32_t>(v);
}

// ================================================================ length, and, or

static Cell* explength(Cell* args) {
  Cell* x = car(args);
  if (!is_pair(x)) {
    int n = c_lenstr(x);  // strings and print names; -1 for anything else
    return newicell(n < 0 ? 0 : n);
  }
  int32_t count = 0;
  for (; is_pair(x); x = cdr_(x)) count++;
  if (x != nil()) c_error_func("not PAIR for CDR", x);
  return newicell(count);
}

// ================================================================ arithmetic

// Integers wrap until the first FLOAT; from there the sum is a float,
// rounded after every addition.
static Cell* plus(Cell* args) {
  if (args == nil()) c_error("parameter to + is not a number", nil());
  uint32_t sum = 0;
  Cell* p = args;
  for (; p != nil() && !is_float(car(p)); p = cdr(p)) sum += bits_of(int_value(car(p)));
  if (p == nil()) return newicell(wrapped(sum));
  float total = single(wrapped(sum));
  for (; p != nil(); p = cdr(p)) total = single(total + full_value(car(p)));
  return newflocell(total);
}

// Integers multiply exactly while the product fits 32 bits; an overflow or a
// FLOAT switches to a float product, rounded after every step.
static Cell* btimes(Cell* args) {
  int32_t product = 1;
  Cell* p = args;
  for (; p != nil(); p = cdr(p)) {
    Cell* factor = car(p);
    if (is_float(factor)) break;
    int64_t exact = static_cast<int64_t>(product) * int_value(factor);
    if (exact < INT32_MIN || exact > INT32_MAX) break;
    product = static_cast<int32_t>(exact);
  }
  if (p == nil()) return newicell(product);
  float total = single(product);
  for (; p != nil(); p = cdr(p)) total = single(total * full_value(car(p)));
  return newflocell(total);
}

static Cell* difference(Cell* args) {
  Cell* rest = cdr(args);
  Cell* a = car(args);
  if (rest == nil()) {
    if (is_float(a)) return newflocell(-float_of(a));
    return newicell(wrapped(0u - bits_of(int_value(a))));
  }
  Cell* b = car(rest);
  if (is_float(a) || is_float(b)) {
    Wide x = single(full_value(a));
    return float_result(x - full_value(b));
  }
  int32_t x = int_value(a);
  return newicell(wrapped(bits_of(x) - bits_of(int_value(b))));
}

static Cell* quotient(Cell* args) {
  Cell* rest = cdr(args);
  Cell* a = car(args);
  if (rest == nil()) return float_result(1 / full_value(a));
  Cell* b = car(rest);
  if (is_float(a) || is_float(b)) {
    Wide x = single(full_value(a));
    return float_result(x / full_value(b));
  }
  int32_t x = cir(a);
  int32_t y = cir(b);
  if (y == 0) c_error("Attempt to divide by zero in QUOTIENT", args);
  if (y == -1) return x == INT32_MIN ? float_result(-static_cast<Wide>(x)) : newicell(-x);  // as * overflows
  if (x % y != 0) return float_result(static_cast<Wide>(x) / y);
  return newicell(x / y);
}

static Cell* bzerop(Cell* args) {
  if (args == nil()) c_error("parameter to ZEROP is not a number", nil());
  return truth(full_value(car(args)) == 0);
}

static Cell* remainder(Cell* args) {
  Cell* divisor_args = cdr(args);
  if (bzerop(divisor_args) != nil()) c_error("Attempt to divide by zero in REMAINDER", args);
  Cell* a = car(args);
  Cell* b = car(divisor_args);
  if (is_float(a) || is_float(b)) {
    Wide x = single(full_value(a));
    return float_result(std::fmod(x, full_value(b)));
  }
  int32_t x = cir(a);
  int32_t y = cir(b);
  if (y == -1) return newicell(0);  // the most negative FIXNUM has no quotient to take
  return newicell(x % y);
}

static Cell* bfloor(Cell* args) {
  Cell* x = car(args);
  if (x->type == FIXNUM) return x;
  Wide v = std::floor(full_value(x));
  return newicell(fixnum_in_range(v, "FLOAT out of FIXNUM range in FLOOR", args));
}

static Cell* absof(Cell* args) {
  Cell* x = car(args);
  if (is_float(x)) return newflocell(std::fabs(float_of(x)));
  int32_t v = cir(x);
  if (v == INT32_MIN) return float_result(-static_cast<Wide>(v));  // as * overflows
  return newicell(v < 0 ? -v : v);
}

// The sign of a - b. With a FLOAT on either side a is rounded to single
// precision and b taken at its full value; a NaN compares as neither.
static int compare_numbers(Cell* args) {
  Cell* a = car(args);
  Cell* b = car(cdr(args));
  if (is_float(a) || is_float(b)) {
    Wide x = single(full_value(a));
    Wide y = full_value(b);
    return (x > y) - (x < y);
  }
  int32_t x = int_value(a);
  int32_t y = int_value(b);
  return (x > y) - (x < y);
}

static Cell* greaterp(Cell* args) { return truth(compare_numbers(args) > 0); }
static Cell* lessp(Cell* args) { return truth(compare_numbers(args) < 0); }

Cell* fixnum_call(Native fn, Cell* a, Cell* b) {
  if (a->type != FIXNUM || b->type != FIXNUM) return nullptr;
  int32_t x = fixnum_of(a);
  int32_t y = fixnum_of(b);
  if (fn == plus) return newicell(wrapped(bits_of(x) + bits_of(y)));
  if (fn == difference) return newicell(wrapped(bits_of(x) - bits_of(y)));
  if (fn == lessp) return truth(x < y);
  if (fn == greaterp) return truth(x > y);
  if (fn == btimes) {  // a product beyond 32 bits is btimes's float
    int64_t product = static_cast<int64_t>(x) * y;
    if (product < INT32_MIN || product > INT32_MAX) return nullptr;
    return newicell(static_cast<int32_t>(product));
  }
  return nullptr;
}

static Cell* bfloat(Cell* args) { return float_result(full_value(car(args))); }

static Cell* brandom(Cell* args) {
  int32_t bound = args == nil() ? 32000 : cir(car(args));
  if (bound == 0) c_error("Attempt to divide by zero in RANDOM", args);
  return newicell(rand() % bound);  // rand is never negative
}

static Cell* seed(Cell* args) {
  Wide v = std::trunc(full_value(car(args)));
  int32_t start = fixnum_in_range(v, "FLOAT out of FIXNUM range in SEED", args);
  srand(static_cast<unsigned>(start));
  return float_result(start);
}

// ================================================================ bop

// One step of bop: the accumulator combined with the operand at the head of
// operands. Shift counts are taken modulo 32 (a negative one included).
static uint32_t bit_operation(int32_t code, uint32_t accumulator, Cell* operands) {
  uint32_t v = bits_of(fixnum_of(car_(operands)));
  switch (code) {
    case 0: return accumulator & v;
    case 1: return accumulator | v;
    case 2: return accumulator << (v & 31);
    case 3: return bits_of(wrapped(accumulator) >> (v & 31));
    case 4: return ~v;
  }
  c_error("b_op operation must be >=0 and <=4", operands);
}

static Cell* b_op(Cell* args) {
  if (args == nil()) c_error("parameter to b_op is not a number", nil());
  for (Cell* p = args; p != nil(); p = cdr(p))
    if (fixp(car(p)) == nil()) c_error("parameter to b_op is not an integer", p);
  int32_t code = fixnum_of(car_(args));
  Cell* rest = cdr_(args);
  if (rest == nil()) return newicell(0);
  uint32_t accumulator = bits_of(fixnum_of(car_(rest)));
  for (Cell* p = cdr_(rest); p != nil(); p = cdr_(p)) accumulator = bit_operation(code, accumulator, p);
  return newicell(wrapped(accumulator));
}

// ================================================================ strings

// A temporary list of new strings built in order. The pair is linked before
// its string is made, so that a refused cell gives back the whole list.
class ListBuilder {
 public:
  void append_string(const char* bytes, int32_t length) {
    try {
      Cell* pair = cons(nil(), nil());
      if (last_ == nullptr) head_ = pair;
      else set_cdr(last_, pair);
      last_ = pair;
      set_car(pair, newscell(bytes, length));
    } catch (...) {
      erase(head_);
      throw;
    }
  }
  Cell* list() const { return head_; }

 private:
  Cell* head_ = nil();
  Cell* last_ = nullptr;
};

static const char* comparable_text(Cell* x) {
  if (is_symbol(x)) return pname(x);
  if (is_string(x)) return string_bytes(x);
  serr("non-string passed to stringcmp");
}

static Cell* stringcmp(Cell* args) {
  const char* a = comparable_text(car(args));
  const char* b = comparable_text(car(cdr(args)));
  return truth(strcmp(a, b) < 0);
}

// Every byte its own string; an empty text stands for itself.
static Cell* split_bytes(Cell* text) {
  int32_t n = string_length(text);
  if (n == 0) return cons(text, nil());
  ListBuilder pieces;
  for (int32_t i = 0; i < n; i++) pieces.append_string(string_bytes(text) + i, 1);
  return pieces.list();
}

// The separator bytes of split: one byte is sought with memchr, several
// through a table of all 256.
class SeparatorSet {
 public:
  explicit SeparatorSet(Cell* separators)
      : bytes_(reinterpret_cast<unsigned char*>(string_bytes(separators))), count_(string_length(separators)) {
    if (count_ == 1) return;
    memset(table_, 0, sizeof table_);
    for (int32_t i = 0; i < count_; i++) table_[bytes_[i]] = true;
  }

  // The position of the first separator in text at or after from, or n.
  int32_t next(const char* text, int32_t from, int32_t n) const {
    if (count_ == 1) {
      const void* hit = memchr(text + from, bytes_[0], static_cast<size_t>(n - from));
      return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - text) : n;
    }
    while (from < n && !table_[static_cast<unsigned char>(text[from])]) from++;
    return from;
  }

 private:
  const unsigned char* bytes_;
  int32_t count_;
  bool table_[256];
};

// split and split1: the pieces between separator bytes, empty ones kept or
// dropped. A text without separators stands for itself.
static Cell* split_text(Cell* args, bool keep_empty) {
  oru_check_args("split", "sS", 1, 2, args);
  Cell* text = car_(args);
  Cell* separators = cdr_(args) == nil() ? nil() : car_(cdr_(args));
  if (separators == nil() || string_length(separators) == 0) return split_bytes(text);

  SeparatorSet seps(separators);
  const char* bytes = string_bytes(text);
  int32_t n = string_length(text);
  int32_t i = seps.next(bytes, 0, n);
  if (i == n) return cons(text, nil());

  ListBuilder pieces;
  for (int32_t start = 0;; start = i + 1, i = seps.next(bytes, start, n)) {
    if (keep_empty || i > start) pieces.append_string(bytes + start, i - start);
    if (i == n) return pieces.list();
  }
}

static Cell* split(Cell* args) { return split_text(args, true); }
static Cell* split1(Cell* args) { return split_text(args, false); }

static Cell* join(Cell* args) {
  if (args == nil()) return nil();
  Cell* items = is_pair(car_(args)) ? car_(args) : args;
  int64_t total = 0;
  for (Cell* p = items; p != nil(); p = cdr(p)) {
    Cell* x = car(p);
    if (!is_string(x)) c_error("parameter to join not a string", items);
    total += string_length(x);
  }
  if (total > INT32_MAX) c_error("joined string too long", items);
  Cell* result = newscell(nullptr, static_cast<int32_t>(total));
  char* dest = string_bytes(result);
  for (Cell* p = items; p != nil(); p = cdr_(p)) {
    memcpy(dest, string_bytes(car_(p)), static_cast<size_t>(string_length(car_(p))));
    dest += string_length(car_(p));
  }
  return result;
}

// Start and end are clamped to the text; an end before the start gives "".
static Cell* substr(Cell* args) {
  oru_check_args("substr", "siI", 2, 3, args);
  Cell* text = car_(args);
  int32_t length = string_length(text);
  Cell* rest = cdr_(args);
  Cell* end_arg = cdr_(rest) == nil() ? nil() : car_(cdr_(rest));
  int32_t end = length;
  if (end_arg != nil() && fixnum_of(end_arg) >= 0 && fixnum_of(end_arg) < length) end = fixnum_of(end_arg);
  int32_t start = fixnum_of(car_(rest));
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (end < start) end = start;
  return newscell(string_bytes(text) + start, end - start);
}

static Cell* smatch(Cell* args) {
  oru_check_args("smatch", "ss", 2, 2, args);
  Cell* text = car_(args);
  Cell* sought = car_(cdr_(args));
  int32_t n = string_length(text);
  int32_t m = string_length(sought);
  if (n == 0 || m == 0) c_error("empty string as arg to smatch", cdr_(args));
  const void* hit = memmem(string_bytes(text), static_cast<size_t>(n), string_bytes(sought), static_cast<size_t>(m));
  return hit ? newicell(static_cast<int32_t>(static_cast<const char*>(hit) - string_bytes(text))) : nil();
}

// ================================================================ the path matcher
// The language: end of pattern matches the end of the subject; "*" matches
// any run of bytes, "+" any run without "/"; a "*" or "+" that is not the
// last pattern byte needs a subject byte left for the rest of the pattern to
// start on; a backslash takes the next byte literally (a trailing one stands
// for itself); any other byte matches itself.
//
// Iterative, with one retry point for the latest "*" and one for the latest
// "+" after it. Moving an earlier wildcard on can never help a later "+" that
// failed: either the earlier one is a "+" confined to the same component, or
// it is the "*" whose retries cover every start. O(pattern * subject) steps.
//
// The bytes after the last wildcard are literal, so they can only match the
// subject's last bytes: that is checked once, when the first wildcard is
// reached, and the last wildcard then needs no retries, only a bound.

namespace {

class PathMatcher {
 public:
  PathMatcher(const char* pattern, int32_t pattern_length, const char* subject, int32_t subject_length)
      : pattern_(pattern), pattern_end_(pattern_length), subject_(subject), subject_end_(subject_length) {}

  bool run() {
    for (;;) {
      switch (step()) {
        case Step::ADVANCED: continue;
        case Step::MATCHED: return true;
        case Step::FAILED:
          if (!retry()) return false;
      }
    }
  }

 private:
  enum class Step { ADVANCED, MATCHED, FAILED };

  bool subject_left() const { return s_ < subject_end_; }
  bool has_slash(int32_t from, int32_t to) const {
    return memchr(subject_ + from, '/', static_cast<size_t>(to - from)) != nullptr;
  }

  // Matches one pattern element, or a run of literal ones, at the current
  // positions.
  Step step() {
    if (p_ == pattern_end_) return subject_left() ? Step::FAILED : Step::MATCHED;
    char c = pattern_[p_];
    return c == '*' || c == '+' ? wildcard(c) : literals();
  }

  // A "*" or "+": matched outright when last, else a retry point is set, or
  // a bound checked when only the literal tail follows.
  Step wildcard(char c) {
    if (last_wildcard_ < 0 && !find_tail()) return give_up();
    if (p_ + 1 == pattern_end_) return c == '+' && has_slash(s_, subject_end_) ? Step::FAILED : Step::MATCHED;
    if (!subject_left()) return Step::FAILED;
    if (p_ == last_wildcard_) return c == '*' ? last_star() : last_plus();
    if (c == '*') {
      star_rest_ = ++p_;
      star_at_ = s_;
      plus_rest_ = -1;
    } else {
      plus_rest_ = ++p_;
      plus_at_ = s_;
    }
    return Step::ADVANCED;
  }

  // Bytes that match themselves (a backslash quotes the next), up to the next
  // wildcard or the end of the pattern.
  Step literals() {
    for (char c; p_ < pattern_end_ && (c = pattern_[p_]) != '*' && c != '+'; p_++, s_++) {
      if (c == '\\' && p_ + 1 < pattern_end_) c = pattern_[++p_];
      if (!subject_left() || subject_[s_] != c) return Step::FAILED;
    }
    return Step::ADVANCED;
  }

  // Finds the last wildcard and the literal tail after it; false when the
  // subject does not end with that tail, which no match can then mend.
  bool find_tail() {
    int32_t tail = 0;
    for (int32_t p = p_; p < pattern_end_; p++, tail++) {
      if (pattern_[p] == '*' || pattern_[p] == '+') {
        last_wildcard_ = p;
        tail = -1;
      } else if (pattern_[p] == '\\' && p + 1 < pattern_end_) {
        p++;
      }
    }
    tail_at_ = subject_end_ - tail;
    if (tail_at_ < 0) return false;
    for (int32_t p = last_wildcard_ + 1, s = tail_at_; p < pattern_end_; p++, s++) {
      if (pattern_[p] == '\\' && p + 1 < pattern_end_) p++;
      if (subject_[s] != pattern_[p]) return false;
    }
    return true;
  }

  // The last "*" before the tail: the tail matches when the subject left
  // reaches it. When not, the answer is no: this "*" takes the place of every
  // earlier retry point, and moving it on only starts it later.
  Step last_star() { return s_ <= tail_at_ ? Step::MATCHED : give_up(); }

  // The last "+" before the tail: the tail matches when the run up to it
  // holds no "/"; when not, only the latest "*" may still be moved on.
  Step last_plus() {
    if (s_ <= tail_at_ && !has_slash(s_, tail_at_)) return Step::MATCHED;
    plus_rest_ = -1;
    return Step::FAILED;
  }

  Step give_up() {
    star_rest_ = -1;
    plus_rest_ = -1;
    return Step::FAILED;
  }

  // Lets the latest "+" take one more byte, else the latest "*".
  bool retry() {
    if (plus_rest_ >= 0 && subject_[plus_at_] != '/' && plus_at_ + 1 < subject_end_) {
      p_ = plus_rest_;
      s_ = ++plus_at_;
      return true;
    }
    plus_rest_ = -1;
    if (star_rest_ >= 0 && star_at_ + 1 < subject_end_) {
      p_ = star_rest_;
      s_ = ++star_at_;
      return true;
    }
    return false;
  }

  const char* pattern_;
  int32_t pattern_end_;
  const char* subject_;
  int32_t subject_end_;
  int32_t p_ = 0;
  int32_t s_ = 0;
  int32_t star_rest_ = -1;      // pattern position after the latest "*", or -1
  int32_t star_at_ = 0;         // subject position the rest was last tried at
  int32_t plus_rest_ = -1;      // the same for the latest "+" since that "*"
  int32_t plus_at_ = 0;
  int32_t last_wildcard_ = -1;  // the last "*" or "+", once one is reached
  int32_t tail_at_ = 0;         // where the literal bytes after it must start
};

}  // namespace

bool path_match(const char* pattern, int32_t pattern_length, const char* subject, int32_t subject_length) {
  return PathMatcher(pattern, pattern_length, subject, subject_length).run();
}

static Cell* streq2(Cell* args) {
  oru_check_args("streq2", "ss", 2, 2, args);
  Cell* pattern = car_(args);
  Cell* subject = car_(cdr_(args));
  return truth(path_match(string_bytes(pattern), string_length(pattern), string_bytes(subject),
                          string_length(subject)));
}

// ================================================================ conversions

static Cell* eatoi(Cell* args) {
  long v = strtol(csr(car(args)), nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return newicell(static_cast<int32_t>(v));
}

static Cell* eitoa(Cell* args) {
  char text[16];
  int n = snprintf(text, sizeof text, "%d", cir(car(args)));
  return newscell(text, n);
}

static Cell* itos(Cell* args) {
  Cell* x = car(args);
  if (fixp(x) == nil()) serr("non-integer passed to itos");
  char byte = static_cast<char>(fixnum_of(x) & 0xff);
  return newscell(&byte, 1);
}

// Fixed-point text as "%*.*f" or "%0*.*f" gives it. The digits are formatted
// alone and the padding written here: the C library would make a pass over
// the whole width just to measure it, seconds for a width of a billion.
static Cell* efloat_to_ascii(Cell* args) {
  int width = cir(nth(1, args));
  int precision = cir(nth(2, args)) % 40;
  if (precision < 0) c_error("negative precision to ftoa", args);
  bool zero_fill = nth(3, args) == t();
  double v = cflor(nth(0, args));
  char digits[128];  // a float has at most 39 integer digits
  int length = snprintf(digits, sizeof digits, "%.*f", precision, v);
  bool left = width < 0;  // a negative width pads on the right, never with zeros
  int64_t field = left ? -static_cast<int64_t>(width) : width;
  int64_t total = field > length ? field : length;
  if (length < 0 || length >= static_cast<int>(sizeof digits) || total > INT32_MAX)
    c_error("ftoa result too long", args);
  Cell* result = newscell(nullptr, static_cast<int32_t>(total));
  char* out = string_bytes(result);
  size_t pad = static_cast<size_t>(total - length);
  if (left) {
    memcpy(out, digits, static_cast<size_t>(length));
    memset(out + length, ' ', pad);
  } else if (zero_fill && std::isfinite(v)) {  // zeros go after the sign
    size_t sign = digits[0] == '-' ? 1 : 0;
    memcpy(out, digits, sign);
    memset(out + sign, '0', pad);
    memcpy(out + sign + pad, digits + sign, static_cast<size_t>(length) - sign);
  } else {
    memset(out, ' ', pad);
    memcpy(out + pad, digits, static_cast<size_t>(length));
  }
  return result;
}

// A debugging hook: applies the value of the identifier s_5 to its name.
static Cell* test(Cell* /*args*/) {
  Cell* name = newscell("s_5", 3);
  Cell* ident = rdsym(name);
  if (ident == nil()) {
    c_release(name);
    return nil();
  }
  Cell* fn = value(ident);
  printf("type=%d\n", ident->type);
  printf("type=%d\n", fn->type);
  Cell* form = reference(cons(fn, cons(name, nil())));
  Cell* result;
  try {
    result = reference(eval(form));
  } catch (...) {
    purge(form);
    throw;
  }
  purge(form);
  purge(result);
  return t();
}

// ================================================================ argument signatures

static bool accepts(char letter, Cell* arg) {
  switch (letter) {
    case 's': return is_string(arg);
    case 'S': return arg == nil() || is_string(arg);
    case 'i': return arg->type == FIXNUM;
    case 'I': return arg == nil() || arg->type == FIXNUM;
    default: return false;
  }
}

[[noreturn]] static void reject(const char* name, char letter, int position, Cell* rest) {
  char message[80];
  if (letter == 's' || letter == 'S')
    snprintf(message, sizeof message, "%d argument to %s not a string", position, name);
  else if (letter == 'i' || letter == 'I')
    snprintf(message, sizeof message, "%d argument to %s not an integer", position, name);
  else
    snprintf(message, sizeof message, "format error in %s call to oru_check_args", name);
  c_error(message, rest);
}

// One walk: each argument the signature covers is checked as it is counted.
int oru_check_args(const char* name, const char* signature, int minimum, int maximum, Cell* args) {
  int count = 0;
  const char* letter = signature;
  for (Cell* rest = args; rest != nil(); rest = cdr(rest), count++) {
    if (*letter == '\0') continue;
    if (!accepts(*letter, car(rest))) reject(name, *letter, count, rest);
    letter++;
  }
  char message[80];
  if (count < minimum) {
    snprintf(message, sizeof message, "only %d arguments to %s", count, name);
    c_error(message, nil());
  }
  if (count > maximum) {
    snprintf(message, sizeof message, "%d arguments is so much for %s", count, name);
    c_error(message, nil());
  }
  return count;
}

// ================================================================ registration

static const Builtin MATH_BUILTINS[] = {
    {"length", explength, false},  {"and", evand, true},      {"or", evor, true},
    {"+", plus, false},            {"-", difference, false}, {"rem", remainder, false},
    {"floor", bfloor, false},      {"*", btimes, false},     {"/", quotient, false},
    {">", greaterp, false},        {"<", lessp, false},      {"string<", stringcmp, false},
    {"abs", absof, false},         {"random", brandom, false}, {"seed", seed, false},
    {"float", bfloat, false},      {"zerop", bzerop, false}, {"bop", b_op, false},
    {"split", split, false},       {"split1", split1, false}, {"join", join, false},
    {"substr", substr, false},     {"smatch", smatch, false}, {"streq3", streq2, false},
    {"catch", bcatch, true},       {"throw", bthrow, false}, {"atoi", eatoi, false},
    {"itoa", eitoa, false},        {"itos", itos, false},    {"ftoa", efloat_to_ascii, false},
    {"test", test, false},
};

void InitMath() { register_builtins(MATH_BUILTINS, ORU_COUNT_OF(MATH_BUILTINS)); }

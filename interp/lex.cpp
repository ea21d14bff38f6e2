// lex.cpp: the lexer. Turns the characters of the current input stream
// (stdio or StringStream) into tokens: strings, numbers, identifiers and the
// punctuation identifiers the control block keeps.
#include "lex.h"

#include <stdio.h>

#include <string>

#include "print.h"
#include "term.h"

void* input = nullptr;

// ---------------------------------------------------------------- characters

int getc1(void* stream) {
  if (!stream) fatal_err("getc for closed fd");
  if (!is_string_stream(stream)) {
    if (stream == stdin && on_terminal) return term_getc();
    return getc(static_cast<FILE*>(stream));
  }
  auto* ss = static_cast<StringStream*>(stream);
  if (ss->position < 0) fatal_err("unexpected EOF");
  if (ss->position >= ss->size) {
    ss->position = -1;  // end of data is reported once
    return EOF;
  }
  return static_cast<unsigned char>(ss->data[ss->position++]);
}

void ungetc1(int ch, void* stream) {
  if (!stream) fatal_err("ungetc for closed fd");
  if (!is_string_stream(stream)) {
    if (stream == stdin && on_terminal) term_ungetc(ch);
    else ungetc(ch, static_cast<FILE*>(stream));
    return;
  }
  // End of data, once reported, stays reported.
  auto* ss = static_cast<StringStream*>(stream);
  if (ss->position > 0) ss->position--;
}

// Folding follows the C locale: only A-Z change.
static int lower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; }
static bool is_decimal(int ch) { return ch >= '0' && ch <= '9'; }

// Reads the next character of input into the current character.
static int advance() { return current_lcb()->ch = getc1(input); }

// ---------------------------------------------------------------- numbers

// Multiplying further once the power is 0 or infinite changes nothing, so the
// loop stops there instead of running for a huge exponent.
long double lpower(float base, int exponent) {
  long double power = 1;
  for (int i = 0; i < exponent && power != 0 && power <= __LDBL_MAX__; i++) power *= base;
  for (int i = 0; i > exponent && power != 0 && power <= __LDBL_MAX__; i--) power /= base;
  return power;
}

static constexpr int MARK_POINT = 888;
static constexpr int MARK_EXPONENT = 999;
static constexpr int MARK_OTHER = 100;

// The digit value of ch in radix; anything else goes back to input and
// comes out as a marker.
int asc_to_int(int ch, int radix) {
  int value = MARK_OTHER;
  if (is_decimal(ch)) value = ch - '0';
  else if (ch >= 'a' && ch <= 'f') value = ch - 'a' + 10;
  else if (ch >= 'A' && ch <= 'F') value = ch - 'A' + 10;
  if (value < radix) return value;
  ungetc1(ch, input);
  if (ch == '.') return MARK_POINT;
  if (ch == 'e' || ch == 'E') return MARK_EXPONENT;
  return MARK_OTHER;
}

// A leading 0 selects radix 8, 0x radix 16, 0b radix 2.
static int read_radix() {
  if (current_lcb()->ch != '0') return 10;
  int ch = advance();
  if (ch == 'x' || ch == 'X') {
    advance();
    return 16;
  }
  if (ch == 'b' || ch == 'B') {
    advance();
    return 2;
  }
  return 8;
}

// The digits after the point, weighed 0.1, 0.1/radix, ...; *mark receives
// what ended them.
static float read_fraction(int radix, int* mark) {
  getc1(input);  // the point, pushed back by asc_to_int
  advance();
  float fraction = 0.0f;
  float scale = 0.1f;
  while ((*mark = asc_to_int(current_lcb()->ch, radix)) <= 9) {
    fraction += static_cast<float>(*mark) * scale;
    scale /= static_cast<float>(radix);
    advance();
  }
  return fraction;
}

// The exponent after e or E: an optional minus, then decimal digits. The
// character that ends it goes back to input.
static int read_exponent() {
  constexpr int EXPONENT_CAP = 1000000;  // far beyond any finite power
  getc1(input);                          // the e, pushed back by asc_to_int
  int ch = advance();
  bool negative = ch == '-';
  if (negative) ch = advance();
  int exponent = 0;
  for (; is_decimal(ch); ch = advance())
    if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (ch - '0');
  ungetc1(ch, input);
  return negative ? -exponent : exponent;
}

Cell* c_number(int sign) {
  int radix = read_radix();
  int mark = asc_to_int(current_lcb()->ch, radix);
  if (mark >= radix) return newicell(0);
  uint32_t value = 0;  // wraps like the machine's 32-bit arithmetic
  while (mark < radix) {
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(mark);
    mark = asc_to_int(advance(), radix);
  }
  bool is_float = mark == MARK_POINT;
  float fraction = is_float ? read_fraction(radix, &mark) : 0.0f;
  int exponent = mark == MARK_EXPONENT ? read_exponent() : 0;
  if (!is_float) return newicell(static_cast<int32_t>(sign < 0 ? 0u - value : value));
  float mantissa = static_cast<float>(static_cast<int32_t>(value)) + fraction;
  return newflocell(static_cast<float>(sign * mantissa * lpower(10.0f, exponent)));
}

// ---------------------------------------------------------------- text

int ident_char_p(int ch) {
  switch (ch) {
    case EOF: case '\t': case '\n': case '\f': case '\r': case ' ':
    case '"': case '\'': case '(': case ')': case ';': case '`':
      return 0;
    default:
      return 1;
  }
}

int inside_identifyer(int ch) {
  if (ident_char_p(ch)) return 1;
  ungetc1(ch, input);
  return 0;
}

// A backslash in a string literal stands for the character after it, or for
// one of these control characters.
static int string_escape(int ch) {
  switch (ch) {
    case 'e': return 27;
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return ch;
  }
}

// Text of any length, NUL and high bytes included, becomes a temporary
// string cell of exactly the collected bytes.
static Cell* string_cell(const std::string& text) {
  return newscell(text.data(), static_cast<int32_t>(text.size()));
}

Cell* c_string() {
  std::string text;
  for (int ch = advance(); ch != '"' && ch != EOF; ch = advance()) {
    if (ch == '\\') {
      ch = getc1(input);
      if (ch == EOF) break;
      ch = string_escape(ch);
    }
    text += static_cast<char>(ch);
  }
  return string_cell(text);
}

Cell* c_ident() {
  Lcb* lcb = current_lcb();
  std::string text;
  while (inside_identifyer(lcb->ch)) {
    if (lcb->ch == '\\' && advance() == EOF) break;  // a final backslash is dropped
    text += static_cast<char>(lcb->ch);
    lcb->ch = lower(getc1(input));
  }
  Cell* name = reference(string_cell(text));
  Cell* ident = addsym(name, name);
  purge(name);
  return ident;
}

// ---------------------------------------------------------------- tokens

// Skips a comment up to its newline or end of input, which the scan then
// reads again.
static void skip_comment() {
  int ch;
  do ch = getc1(input);
  while (ch != '\n' && ch != EOF);
  ungetc1(ch, input);
}

// After a number sign that is not a comment: a prefix, or an identifier
// that begins with the sign.
static Cell* number_sign_token() {
  Lcb* lcb = current_lcb();
  int ch = getc1(input);
  if (ch == '\'') return lcb->function_prefix;
  if (ch == '?') return lcb->quser2_prefix;
  if (ch == '!') return lcb->quser1_prefix;
  ungetc1(ch, input);
  lcb->ch = '#';
  return c_ident();
}

static Cell* comma_token() {
  Lcb* lcb = current_lcb();
  int ch = getc1(input);
  if (ch == '@') return lcb->comma_at_prefix;
  ungetc1(ch, input);
  lcb->ch = ',';
  return lcb->comma_prefix;
}

// A minus sign directly before a digit makes a negative number; otherwise it
// begins an identifier.
static Cell* minus_token() {
  Lcb* lcb = current_lcb();
  if (is_decimal(advance())) return c_number(-1);
  ungetc1(lcb->ch, input);
  lcb->ch = '-';
  return c_ident();
}

static void warn_illegal(int ch) {
  c_warn_header("Ignoring Illegal Character");
  fprintf(stderr, " %dd\n", ch);
}

// The token that starts with ch, or null when ch is skipped (blank, line
// end, comment, illegal character). first: ch opens the scan or its line.
static Cell* token_for(int ch, bool first) {
  Lcb* lcb = current_lcb();
  switch (ch) {
    case EOF: return lcb->eof;
    case '\n': case '\f': lcb->line++; return nullptr;
    case '\t': case '\r': case ' ': return nullptr;
    case '"': return c_string();
    case '#':
      if (!first) return number_sign_token();
      skip_comment();
      return nullptr;
    case '\'': return lcb->quote_prefix;
    case '(': return lcb->lpar;
    case ')': return lcb->rpar;
    case ',': return comma_token();
    case '-': return minus_token();
    case '.': return lcb->period;
    case ';': skip_comment(); return nullptr;
    case '`': return lcb->backquote_prefix;
    default: break;
  }
  if (is_decimal(ch)) return c_number(1);
  if (ch >= 32 && ch <= 126) {
    lcb->ch = lower(ch);
    return c_ident();
  }
  warn_illegal(ch);
  return nullptr;
}

void nextsym() {
  Lcb* lcb = current_lcb();
  int count = 0;  // characters read since the scan began or the last line end
  for (;;) {
    int ch = advance();
    count++;
    if (ch == '\n' || ch == '\f') count = 0;
    if (Cell* token = token_for(ch, count == 1)) {
      lcb->token = token;
      return;
    }
  }
}

// lex.cpp: the lexer. Turns the characters of the current input stream
// (stdio or StringStream) into tokens: strings, numbers, identifiers and the
// punctuation identifiers the control block keeps.
#include "lex.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "gc.h"
#include "symtab.h"
#include "term.h"

void* input = nullptr;

// ---------------------------------------------------------------- characters

// The bytes a string stream may read. A move into its source (a short
// string, the only kind a move can change) may have shortened it or made it
// something else, whose words are no text.
static int32_t readable_size(const StringStream* ss) {
  if (!is_string(ss->source)) return 0;
  int32_t length = string_length(ss->source);
  return length < ss->size ? length : ss->size;
}

int getc1(void* stream) {
  if (!stream) fatal_err("getc for closed fd");
  if (!is_string_stream(stream)) {
    if (stream == stdin && on_terminal) return term_getc();
    return file_getc(static_cast<FILE*>(stream));
  }
  auto* ss = static_cast<StringStream*>(stream);
  if (ss->position < 0) fatal_err("unexpected EOF");
  if (ss->position >= readable_size(ss)) {
    ss->position = -1;  // end of data is reported once
    return EOF;
  }
  return static_cast<unsigned char>(ss->data[ss->position++]);
}

bool input_ended() {
  if (!input) return true;
  return is_string_stream(input) && static_cast<StringStream*>(input)->position < 0;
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

// Appends the decimal digits that follow to text; returns the character that
// ends them, which has been read.
static int append_digits(std::string& text) {
  int ch;
  while (is_decimal(ch = advance())) text += static_cast<char>(ch);
  return ch;
}

// The rest of a float whose integer digits are text, from the point or the
// exponent marker that mark says ends them (pushed back by asc_to_int): the
// fraction digits, then e or E, an optional sign and the exponent digits (no
// digits count as 0). The C library rounds the whole text to the nearest
// float, however many digits it has.
static Cell* read_float(int sign, std::string text, int mark) {
  int ch = getc1(input);  // the point or the exponent marker
  if (mark == MARK_POINT) {
    text += '.';
    ch = append_digits(text);
  }
  if (ch == 'e' || ch == 'E') {
    text += 'e';
    ch = advance();
    if (ch == '-' || ch == '+' || is_decimal(ch)) {
      text += static_cast<char>(ch);
      ch = append_digits(text);
    }
  }
  ungetc1(ch, input);
  float magnitude = strtof(text.c_str(), nullptr);
  return newflocell(sign < 0 ? -magnitude : magnitude);
}

// A point or an exponent after 0x or 0b digits: the rest of the token is
// dropped, so that reading goes on after it, and the number is refused.
[[noreturn]] static void refuse_radix_fraction() {
  while (ident_char_p(advance())) {
  }
  ungetc1(current_lcb()->ch, input);
  serr("fraction or exponent after a radix prefix");
}

// Integers are read in their radix, wrapping in 32 bits. A point or an
// exponent makes a decimal float, after a leading 0 too (0.25, 017.4, 0e1).
Cell* c_number(int sign) {
  int radix = read_radix();
  bool prefixed = radix == 16 || radix == 2;
  std::string digits = radix == 8 ? "0" : "";  // the text of a float's integer part
  int mark = asc_to_int(current_lcb()->ch, radix);
  if (prefixed && mark >= radix) return newicell(0);
  uint32_t value = 0;  // wraps like the machine's 32-bit arithmetic
  for (; mark < radix; mark = asc_to_int(advance(), radix)) {
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(mark);
    digits += static_cast<char>(current_lcb()->ch);
  }
  if (mark == MARK_POINT || mark == MARK_EXPONENT) {
    if (prefixed) refuse_radix_fraction();
    return read_float(sign, digits, mark);
  }
  return newicell(static_cast<int32_t>(sign < 0 ? 0u - value : value));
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
  Cell* ident;
  try {
    ident = addsym(name, name);
  } catch (...) {
    purge(name);
    throw;
  }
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

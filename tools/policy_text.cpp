// The reader's view of a policy's text: its tokens, as the interpreter's
// lexer cuts them, and the lists they open and close.
#include "policy_text.h"

#include <stdio.h>
#include <string.h>

namespace {

enum class Token { end, open, close, prefix, early_end, atom };

// Only the names that the reader takes for punctuation matter here, and
// none is longer than this.
constexpr size_t kNameKept = 8;

class Lexer {
  public:
    Lexer(const char *text, size_t length)
        : text_(reinterpret_cast<const unsigned char *>(text)), length_(length) {}

    // The next token, as the interpreter's nextsym finds it.
    Token next();

    int line() const { return line_; }
    int reader_line() const { return reader_line_; }
    bool string_open() const { return string_open_; }
    bool escape_open() const { return escape_open_; }
    int string_line() const { return string_line_; }

  private:
    int get()
    {
        if (pos_ >= length_) {
            past_end_ = true;
            return EOF;
        }
        int c = text_[pos_++];
        if (c == '\n')
            ++line_;
        return c;
    }

    // Gives back the character just read; the end of the text stays read.
    void unget()
    {
        if (past_end_ || pos_ == 0)
            return;
        if (text_[--pos_] == '\n')
            --line_;
    }

    void skip_comment();
    void string();
    Token identifier(int first);
    void number(int first);
    void digits_in(int radix, int *c);
    void float_rest(int c);
    Token after_number_sign();

    const unsigned char *text_;
    size_t length_;
    size_t pos_ = 0;
    bool past_end_ = false;
    int line_ = 1;
    int reader_line_ = 1;
    bool string_open_ = false;
    int string_line_ = 0;
    bool escape_open_ = false;  // an identifier's backslash was the last byte
};

bool is_decimal(int c) { return c >= '0' && c <= '9'; }

// Folding follows the C locale: only A-Z change.
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The characters that end an identifier.
bool ends_identifier(int c)
{
    return c == EOF || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' ||
           c == '"' || c == '\'' || c == '(' || c == ')' || c == ';' || c == '`';
}

// The value of a digit in any radix up to 16, or 16 for anything else.
int digit_value(int c)
{
    if (is_decimal(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 16;
}

// What the reader makes of an identifier: some names are its punctuation.
Token identifier_token(const char *name, size_t length)
{
    if (length >= kNameKept)
        return Token::atom;
    static const char *const prefixes[] = {"'", "`", ",", ",@", "#'", "#!", "#?"};
    for (const char *prefix : prefixes)
        if (strcmp(name, prefix) == 0)
            return Token::prefix;
    if (strcmp(name, "lpar") == 0)
        return Token::open;
    if (strcmp(name, "rpar") == 0)
        return Token::close;
    if (strcmp(name, "_*eof*") == 0)
        return Token::early_end;
    return Token::atom;
}

// Up to its line feed or the end, which the scan then reads again.
void Lexer::skip_comment()
{
    int c;
    do
        c = get();
    while (c != '\n' && c != EOF);
    unget();
}

// After the opening double quote: a backslash takes the next character.
void Lexer::string()
{
    string_line_ = line_;
    for (int c = get(); c != '"'; c = get()) {
        if (c == '\\')
            c = get();
        if (c == EOF) {
            string_open_ = true;
            return;
        }
    }
}

// From its first character, already folded: a backslash takes the next
// character as it is; the character that ends it is read again.
Token Lexer::identifier(int first)
{
    char name[kNameKept + 1];
    size_t length = 0;
    for (int c = first; !ends_identifier(c); c = lower(get())) {
        if (c == '\\' && (c = get()) == EOF) {
            escape_open_ = true;
            break;
        }
        if (length < kNameKept)
            name[length] = static_cast<char>(c);
        ++length;
    }
    unget();
    name[length < kNameKept ? length : kNameKept] = '\0';
    return identifier_token(name, length);
}

// Reads the digits of the radix that follow *c, leaving in *c the first
// character that is none.
void Lexer::digits_in(int radix, int *c)
{
    while (digit_value(*c) < radix)
        *c = get();
}

// After the integer digits of a decimal float, from its point or exponent
// marker c: fraction digits, then e or E, a sign and exponent digits.
void Lexer::float_rest(int c)
{
    if (c == '.') {
        c = get();
        digits_in(10, &c);
    }
    if (c == 'e' || c == 'E') {
        c = get();
        if (c == '-' || c == '+' || is_decimal(c)) {
            c = get();
            digits_in(10, &c);
        }
    }
    unget();
}

// From its first digit: 0 opens radix 8, 0x radix 16 and 0b radix 2.  A
// point or an exponent after 0x or 0b digits takes the rest of the token.
void Lexer::number(int first)
{
    int radix = 10;
    int c = first;
    if (c == '0') {
        radix = 8;
        c = get();
        if (c == 'x' || c == 'X' || c == 'b' || c == 'B') {
            radix = (c == 'x' || c == 'X') ? 16 : 2;
            c = get();
            if (digit_value(c) >= radix) {
                unget();
                return;
            }
        }
    }
    digits_in(radix, &c);
    bool marker = c == '.' || c == 'e' || c == 'E';
    if (marker && (radix == 16 || radix == 2)) {
        while (!ends_identifier(c))
            c = get();
        unget();
    } else if (marker) {
        float_rest(c);
    } else {
        unget();
    }
}

// A number sign that does not open a comment: a prefix, or the first
// character of an identifier.
Token Lexer::after_number_sign()
{
    int c = get();
    if (c == '\'' || c == '?' || c == '!')
        return Token::prefix;
    unget();
    return identifier('#');
}

Token Lexer::next()
{
    // A number sign is a comment when it is the first character of the
    // scan or of its line.
    int count = 0;
    for (;;) {
        int c = get();
        ++count;
        switch (c) {
        case EOF:
            return Token::end;
        case '\n':
        case '\f':
            count = 0;
            ++reader_line_;
            continue;
        case '\t':
        case '\r':
        case ' ':
            continue;
        case '"':
            string();
            return Token::atom;
        case '#':
            if (count != 1)
                return after_number_sign();
            skip_comment();
            continue;
        case '\'':
        case '`':
            return Token::prefix;
        case '(':
            return Token::open;
        case ')':
            return Token::close;
        case ',':
            if (get() != '@')
                unget();
            return Token::prefix;
        case '-':
            c = get();
            if (is_decimal(c)) {
                number(c);
                return Token::atom;
            }
            unget();
            return identifier('-');
        case '.':
            return Token::atom;
        case ';':
            skip_comment();
            continue;
        default:
            break;
        }
        if (is_decimal(c)) {
            number(c);
            return Token::atom;
        }
        if (c >= 32 && c <= 126)
            return identifier(lower(c));
        // Any other byte is skipped with a warning.
    }
}

} // namespace

TextCheck check_policy_text(const char *text, size_t length, TokenLines each_token,
                            void *context)
{
    Lexer lex(text, length);
    int depth = 0;
    int outermost = 0;    // line of the outermost open list
    int prefix_line = 0;  // line of a prefix still waiting for its form
    for (;;) {
        Token token = lex.next();
        if (each_token != nullptr)
            each_token(context, lex.reader_line(), lex.line());
        switch (token) {
        case Token::end:
            if (lex.string_open())
                return {TextFault::open_string, lex.string_line()};
            if (lex.escape_open())
                return {TextFault::last_escape, lex.line()};
            if (depth > 0)
                return {TextFault::open_list, outermost};
            if (prefix_line != 0)
                return {TextFault::lone_prefix, prefix_line};
            return {TextFault::none, 0};
        case Token::early_end:
            return {TextFault::early_end, lex.line()};
        case Token::open:
            if (depth++ == 0)
                outermost = lex.line();
            prefix_line = 0;
            break;
        case Token::close:
            if (depth == 0)
                return {TextFault::stray_close, lex.line()};
            --depth;
            prefix_line = 0;
            break;
        case Token::prefix:
            if (prefix_line == 0)
                prefix_line = lex.line();
            break;
        case Token::atom:
            prefix_line = 0;
            break;
        }
    }
}

size_t oru_path_form(const char *path, char *out)
{
    static const char head[] = "\n(setq oru_path \"";
    static const char tail[] = "\")\n";
    size_t n = 0;
    auto put = [&](char c) {
        if (out != nullptr)
            out[n] = c;
        ++n;
    };
    for (const char *s = head; *s != '\0'; ++s)
        put(*s);
    for (const char *s = path; *s != '\0'; ++s) {
        if (*s == '"' || *s == '\\')
            put('\\');
        put(*s);
    }
    for (const char *s = tail; *s != '\0'; ++s)
        put(*s);
    return n;
}

const char *text_fault_message(TextFault fault)
{
    switch (fault) {
    case TextFault::open_list:
        return "unbalanced parentheses: the list opened here is never closed";
    case TextFault::stray_close:
        return "unbalanced parentheses: this \")\" closes no list";
    case TextFault::open_string:
        return "the string opened here is never closed";
    case TextFault::lone_prefix:
        return "no form follows this prefix";
    case TextFault::early_end:
        return "_*eof* here ends the text for the reader";
    case TextFault::last_escape:
        return "the backslash that ends the text would escape what follows it";
    case TextFault::none:
        break;
    }
    return "no fault";
}

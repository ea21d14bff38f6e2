// lex.h: characters to tokens; the two stream kinds the reader reads.
#pragma once
#include "cell.h"

// In-memory input stream made by stropen; lives inside a BIGSTRING (holder).
struct StringStream {
  uint32_t magic;    // STRING_STREAM_MAGIC
  int32_t size;      // bytes of text
  int32_t position;  // next byte; -1 once end of data was reported
  const char* data;  // the source string's text, read in place
  Cell* source;      // the string being read, held while open
  Cell* holder;      // the BIGSTRING whose storage holds this record
};

// A stream handle is a stdio FILE* or a StringStream*; the whole first word
// tells, so that a stream sharing only the magic's high half is no record.
static inline bool is_string_stream(const void* stream) {
  return *static_cast<const uint32_t*>(stream) == STRING_STREAM_MAGIC;
}

extern void* input;  // the stream the lexer reads

int getc1(void* stream);
// Whether reading input again is an error: it is closed, or a string stream
// that has reported its end.
bool input_ended();
void ungetc1(int ch, void* stream);
int asc_to_int(int ch, int radix);
Cell* c_number(int sign);
int ident_char_p(int ch);
int inside_identifyer(int ch);
Cell* c_string();
Cell* c_ident();
void nextsym();

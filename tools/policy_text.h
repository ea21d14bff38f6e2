// Whether a policy's text ends with its last form whole, read token by token
// as the interpreter's reader reads it (strings, comments, escapes, numbers,
// prefixes and the punctuation identifiers included).  oru appends a form
// to the text, and orud's policies get one from the facility: a text that
// ends inside a list, a string or after a prefix would take that form into
// itself.  Shared by oru, orud and orucheck; it needs the C library only.
#ifndef POLICY_TEXT_H
#define POLICY_TEXT_H

#include <stddef.h>

enum class TextFault {
    none,
    open_list,    // a list still open at the end: the line of the outermost
    stray_close,  // a ")" (or rpar) that closes no list
    open_string,  // a string still open at the end
    lone_prefix,  // a prefix (' ` , ,@ #' #! #?) with nothing after it
    early_end,    // the identifier _*eof*, which ends the reading there
    last_escape,  // a backslash at the very end, which would take what follows
};

struct TextCheck {
    TextFault fault;
    int line;  // the line (from 1) the fault points at; 0 with none
};

// Called for each token, and once more at the end of the text, with the
// reader's line counter (which skips line feeds inside strings and counts
// form feeds) and the line of the text where the token ends.
using TokenLines = void (*)(void *context, int reader_line, int line);

// The first fault of the text, in the order the reader meets them.
TextCheck check_policy_text(const char *text, size_t length,
                            TokenLines each_token = nullptr, void *context = nullptr);

// The form oru appends to a policy's text: a line feed, then
// (setq oru_path "PATH") with a backslash before each double quote and
// backslash of PATH, so that the reader gives back exactly the path, then a
// line feed.  Writes it to out unless out is null; returns its length.
size_t oru_path_form(const char *path, char *out);

// What the fault means, for a message that names its file and line.
const char *text_fault_message(TextFault fault);

#endif

// print.h: diagnostics, the printer and the output builtins.
#pragma once
#include "cell.h"

enum PrintMode { PRINC = 0, PRIN1 = 1, NAME_MODE = 2 };

extern void* output;  // the printer's current stdio stream

void fprints(void* stream, Cell* x, int mode);

// A diagnostic shows the first DIAGNOSTIC_BOUND bytes of the text of the
// atoms in the cell it reports (string bytes, names, numbers); a string or a
// list that goes on past them shows an ellipsis and its full length:
// "abc..."[100000 bytes], (1 2 ...)[5000 elements]. Nesting is not cut: a
// structure too deep is reported as the printer reports it.
constexpr long DIAGNOSTIC_BOUND = 256;

// fprints, bounded as a diagnostic is, at `bound` bytes of atom text.
void fprints_bounded(void* stream, Cell* x, int mode, long bound);
void fprintd(void* stream, Cell* rest, int mode);
void fprin1_ident(void* stream, const char* text);
Cell* single_form(Cell* form);
int specsym(const char* text);
Cell* bprinc1(Cell* args, int mode);
void InitPrint();

// Diagnostics that say where: the file being read beside the line, the line
// where an unclosed list opened, and the chain of calls an error reaching the
// top level left. Set for oruscript, and for orulisp at a terminal; orulisp
// over any other standard input reports as it always has.
extern bool diagnostics_say_where;

// fatal_err with a detail after the place: "OruLisp: msg at line n: detail".
[[noreturn]] void fatal_err_detail(const char* msg, const char* detail);

// Reports an interrupt as serr reports an error, and unwinds to the top level.
[[noreturn]] void report_interrupt();

// The chain of named calls an unwind leaves, innermost first. The evaluator
// notes, as an unwind passes, the body of each lambda list it leaves, and
// then each call through a symbol whose function had that body running: a
// call whose arguments failed is not in the chain. Each unwind starts the
// chain afresh. Cells are compared, never read, and a name is copied.
void note_body_unwound(const Cell* body);
void note_call_unwound(Cell* name, const Cell* body);

// Where diagnostics say where: the chain on standard error, a few lines at
// most ("; in f"), for an unwind that reached the top level. Else nothing.
void write_call_chain();

// Starts the chain afresh: every unwind does, before it gives anything back.
void forget_call_chain();

// Flushes standard output for the end of the run. A failure, now or in an
// earlier write, is reported and turns the exit status 0 into 1.
int flush_standard_output(int status);

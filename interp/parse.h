// parse.h: tokens to cells, backquote, streams, load and the read-eval-print loop.
#pragma once
#include <stdio.h>

#include "cell.h"

Cell* c_s_exp();
Cell* c_m_list();
Cell* reverse(Cell* list);
Cell* append(Cell* a, Cell* b);
Cell* backquote_fn(Cell* tmpl);

void prompt();
Cell* reads(void* stream);
// The read-eval-print loop over a stream; name is the file it reads, for
// diagnostics that say where (null for standard input and streams).
void readfile(void* in, void* out, int print, const char* name = nullptr);
// The name of the file the innermost reading loop reads, or null.
extern const char* source_name;
// The loop over an open file, on standard output, which is closed however
// the loop ends; 0 when reading it failed. name as for readfile.
int runfile(FILE* file, int print, const char* name);
int rawread(const char* name, int print, int verbose);
void InitParse();

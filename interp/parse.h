// parse.h: tokens to cells, backquote, streams, load and the read-eval-print loop.
#pragma once
#include "cell.h"

Cell* c_s_exp();
Cell* c_m_list();
Cell* reverse(Cell* list);
Cell* append(Cell* a, Cell* b);
Cell* backquote_fn(Cell* tmpl);

void prompt();
Cell* reads(void* stream);
void readfile(void* in, void* out, int print);
int rawread(const char* name, int print, int verbose);
void InitParse();

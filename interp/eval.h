// eval.h: evaluation, application, shallow binding and the trace.
#pragma once
#include "cell.h"

// eval itself is declared in cell.h (the symbol module calls it).
Cell* eval_list(Cell* head, Cell* args);
Cell* ref_evlis(Cell* forms);
Cell* apply(Cell* fn, Cell* args);
Cell* ap_lambda(Cell* body, Cell* params, Cell* args);
Cell* savelis(Cell* params);
void setlis(Cell* params, Cell* args);
void restorlis(Cell* saved);
Cell* evprogn(Cell* forms);
// and and or, beside cond; math's table registers them, in the order that
// fixes where their names enter the symbol table.
Cell* evand(Cell* forms);
Cell* evor(Cell* forms);
void traceaux(const char* text);
void trace_exp_aux(Cell* c);
void printn_spaces(int count);
void InitEval();

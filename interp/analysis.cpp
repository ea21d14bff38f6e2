// analysis.cpp: the shapes of lambda lists (see analysis.h).
#include "analysis.h"

LambdaShape lambda_shapes[256];  // slot 0 is never filled: a cell without a slot finds nothing there
static int next_slot = 1;

// A parameter named twice is bound twice: such a list is not plain.
static bool distinct(const LambdaShape& shape) {
  for (int i = 1; i < shape.params; i++)
    for (int j = 0; j < i; j++)
      if (shape.vars[i] == shape.vars[j]) return false;
  return true;
}

// Plain identifiers, at most STACK_ARGS of them, optionally ended by &rest
// and one identifier.
static bool read_parameters(Lcb* lcb, Cell* params, LambdaShape& shape) {
  int i = 0;
  for (Cell* p = params; p != &lcb->nil_cell; p = cdr_(p)) {
    if (!is_pair(p)) return false;
    Cell* var = car_(p);
    if (var->type != IDENT || var == lcb->optional) return false;
    if (var == lcb->rest) {
      Cell* tail = cdr_(p);
      if (!is_pair(tail) || cdr_(tail) != &lcb->nil_cell) return false;
      Cell* name = car_(tail);
      if (name->type != IDENT || name == lcb->rest || name == lcb->optional) return false;
      shape.fixed = static_cast<int8_t>(i);
      shape.vars[i++] = var;
      shape.vars[i++] = name;
      shape.params = static_cast<int8_t>(i);
      shape.rest = true;
      return distinct(shape);
    }
    if (i == STACK_ARGS) return false;
    shape.vars[i++] = var;
  }
  shape.fixed = shape.params = static_cast<int8_t>(i);
  return distinct(shape);
}

const LambdaShape* analyse_lambda(Lcb* lcb, Cell* fn) {
  LambdaShape& shape = lambda_shapes[next_slot];
  fn->spare = static_cast<uint8_t>(next_slot);
  next_slot = next_slot == 255 ? 1 : next_slot + 1;
  shape = LambdaShape{};
  shape.fn = fn;
  shape.epoch = code_epoch;
  Cell* rest = cdr_(fn);
  if (!is_pair(rest)) return &shape;
  shape.body = cdr_(rest);
  shape.plain = read_parameters(lcb, car_(rest), shape);
  return &shape;
}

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

static bool is_marker(Lcb* lcb, Cell* c) { return c == lcb->optional || c == lcb->rest; }

// One parameter after &optional: an identifier, or (identifier default).
static bool read_optional(Lcb* lcb, Cell* param, Cell** var, Cell** default_form) {
  *var = param;
  *default_form = nullptr;
  if (is_pair(param)) {
    Cell* tail = cdr_(param);
    if (!is_pair(tail) || cdr_(tail) != &lcb->nil_cell) return false;
    *var = car_(param);
    *default_form = car_(tail);
  }
  return (*var)->type == IDENT && !is_marker(lcb, *var);
}

// &rest and one identifier, ending the list at p.
static bool read_rest(Lcb* lcb, Cell* p, LambdaShape& shape, int i) {
  Cell* tail = cdr_(p);
  if (i + 2 > STACK_PARAMS || !is_pair(tail) || cdr_(tail) != &lcb->nil_cell) return false;
  Cell* name = car_(tail);
  if (name->type != IDENT || is_marker(lcb, name)) return false;
  shape.vars[i] = car_(p);
  shape.links[i] = p;
  shape.vars[i + 1] = name;
  shape.links[i + 1] = tail;
  shape.params = static_cast<int8_t>(i + 2);
  shape.rest = true;
  return true;
}

// Whether the list is plain (see analysis.h), filling in the shape. A list
// the full path would refuse or read otherwise (a marker twice or last, a
// malformed default, more than STACK_PARAMS identifiers) is not.
static bool read_parameters(Lcb* lcb, Cell* params, LambdaShape& shape) {
  int i = 0;
  bool optional = false;
  Cell* p = params;
  for (; p != &lcb->nil_cell; p = cdr_(p)) {
    if (!is_pair(p) || i == STACK_PARAMS) return false;
    Cell* param = car_(p);
    if (param == lcb->rest) break;
    Cell* var = param;
    Cell* default_form = nullptr;
    if (param == lcb->optional) {
      Cell* next = cdr_(p);
      if (optional || !is_pair(next) || is_marker(lcb, car_(next))) return false;
      optional = true;
      shape.fixed = static_cast<int8_t>(i);
    } else if (optional) {
      if (!read_optional(lcb, param, &var, &default_form)) return false;
    } else if (var->type != IDENT || is_marker(lcb, var)) {
      return false;
    }
    shape.vars[i] = var;
    shape.defaults[i] = default_form;
    shape.links[i] = p;
    i++;
  }
  if (!optional) shape.fixed = static_cast<int8_t>(i);
  shape.optional = static_cast<int8_t>(optional ? i - shape.fixed - 1 : 0);
  shape.params = static_cast<int8_t>(i);
  if (p != &lcb->nil_cell && !read_rest(lcb, p, shape, i)) return false;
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
  shape.plain = read_parameters(lcb, car_(rest), shape);
  shape.least = shape.plain ? shape.fixed : STACK_ARGS + 1;
  shape.most = static_cast<int8_t>(!shape.plain ? STACK_ARGS + 1 : shape.rest ? STACK_ARGS : shape.fixed + shape.optional);
  return &shape;
}

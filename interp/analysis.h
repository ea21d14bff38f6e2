// analysis.h: what the evaluator learns once about a lambda list and keeps
// while the code is unchanged.
//
// A call of (lambda params form ...) binds on the machine stack when the
// parameter list is plain: distinct identifiers, then optionally &optional
// and identifiers or (identifier default) pairs, then optionally &rest and
// one more. Finding that out walks the list and compares every pair of
// names, which used to be done on every call. The answer, with the
// identifiers in order, is now kept in a shape, found through the lambda
// list's own cell: its spare byte names a slot in a small table, and the
// slot names the cell back. A cell handed out again starts with no slot, so
// a freed and reused cell never finds another's shape.
//
// A shape describes the code as it was. Symbol values stay dynamic (the
// evaluator reads them at every use), but the list structure and the types
// of the identifiers can change only through operations that rewrite a cell
// in place, and each of those advances the code epoch (cell.h): a shape
// made in another epoch is made again.
#pragma once
#include "cell.h"

constexpr int STACK_ARGS = 4;    // arguments a call may keep on the machine stack
constexpr int STACK_PARAMS = 8;  // identifiers a stack binding handles, the markers included

// The identifiers in list order: the required ones, then (with optional
// above 0) the &optional marker at index fixed and the optional ones, then
// (with rest) the &rest marker and the name that takes the rest.
struct LambdaShape {
  Cell* fn = nullptr;  // the lambda list described, or null
  uint32_t epoch = 0;
  bool plain = false;  // the parameters can bind on the machine stack
  bool rest = false;
  int8_t params = 0;    // identifiers, the markers included
  int8_t fixed = 0;     // required parameters
  int8_t optional = 0;  // parameters after &optional
  int8_t least = 0;     // the arguments a call on the stack may have: from least
  int8_t most = 0;      // to most (none at all when the list is not plain)
  Cell* vars[STACK_PARAMS] = {};
  Cell* defaults[STACK_PARAMS] = {};  // an optional parameter's default form, or null for nil
  Cell* links[STACK_PARAMS] = {};     // the pair of the parameter list holding each one
};

extern LambdaShape lambda_shapes[256];
const LambdaShape* analyse_lambda(Lcb* lcb, Cell* fn);

// The shape of a lambda list (lambda params . body), made if it has none in
// this epoch.
static inline const LambdaShape* lambda_shape(Lcb* lcb, Cell* fn) {
  const LambdaShape* shape = &lambda_shapes[fn->spare];
  if (shape->fn == fn && shape->epoch == code_epoch) return shape;
  return analyse_lambda(lcb, fn);
}

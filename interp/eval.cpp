// eval.cpp: the evaluator (eval, application, shallow binding of parameters,
// the trace), the special forms and the core list builtins.
#include "eval.h"

#include <stdio.h>
#include <time.h>

#include "analysis.h"
#include "gc.h"
#include "lispmath.h"
#include "print.h"
#include "symtab.h"
#include "unwind.h"
#include "walk.h"

// ================================================================ the trace

void traceaux(const char* text) {
  fputs(text, stdout);
  fflush(stdout);
}

void trace_exp_aux(Cell* c) { c_prints(c); }

void printn_spaces(int count) {
  for (int i = 0; i < count; i++) putchar(' ');
}

// One trace line: the depth in four columns, the label, depth spaces, then
// the cells printed back to back without escapes.
static void trace_line(const char* label, Cell* first, Cell* second) {
  int depth = current_lcb()->trace_depth;
  char head[32];
  snprintf(head, sizeof head, "%4d %s", depth, label);
  traceaux(head);
  printn_spaces(depth);
  trace_exp_aux(first);
  if (second) trace_exp_aux(second);
  traceaux("\n");
}

static void trace_entry(Cell* form) {
  current_lcb()->trace_depth++;
  trace_line("eval: ", form, nullptr);
}

static void trace_exit(Cell* value) {
  trace_line("eval= ", value, nullptr);
  current_lcb()->trace_depth--;
}

// ================================================================ eval

// The evaluator's hot path takes and drops references mostly on atoms and on
// pairs already held: those cases are done here, in line; everything else
// (adopting or freeing structure) goes to reference, purge and dereference.
[[gnu::always_inline]] static inline Cell* hold(Cell* c) { return reference_quick(c); }
[[gnu::always_inline]] static inline void release(Cell* c) { purge_quick(c); }

// nil and the other constants keep their count at COUNT_MAX: count_down
// leaves them alone.
static inline void unhold(Cell* c) {
  if (is_pair(c) && c->count == 1)
    dereference(c);
  else
    count_down(c);
}

[[noreturn]] static void not_a_function(Cell* fn) { c_error("eval: not a function", fn); }

// (lambda params form ...), or the same with lambdaq or macro.
static inline bool is_lambda_list(Lcb* lcb, Cell* fn) {
  if (!is_pair(fn)) return false;
  Cell* kind = car_(fn);
  return kind == lcb->lambda || kind == lcb->lambdaq || kind == lcb->macro;
}

// An unwind leaves a call of fn through the identifier head: the call chain
// takes it if fn's body was running (see note_call_unwound). Only an unwind
// comes here, so the calls cost nothing more on the way in.
[[gnu::cold, gnu::noinline]] static void call_unwound(Cell* head, Cell* fn) {
  if (is_lambda_list(current_lcb(), fn) && is_pair(cdr_(fn))) note_call_unwound(head, cdr_(cdr_(fn)));
}

// The value of an identifier or constant; unbound is an error here.
static inline Cell* variable_value(Cell* id) {
  Cell* v = car_(id);
  if (v == unbound()) c_error("eval: unbound variable", id);
  return v;
}

// Where apply would call a native function straight away, with nothing
// traced or looked up first.
static inline bool direct_calls_allowed() {
  Lcb* lcb = current_lcb();
  return !lcb->trace && !lcb->extensions;
}

// Numbers, strings, builtins and streams evaluate to themselves.
static inline bool self_evaluating(Cell* c) {
  switch (c->type) {
    case FIXNUM:
    case FLOAT:
    case STRING:
    case BIGSTRING:
    case SUBR:
    case FSUBR:
    case STREAM:
      return true;
    default:
      return false;
  }
}

static inline Cell* eval_value(Cell* form) {
  switch (form->type) {
    case PAIR:
      return eval_list(car_(form), cdr_(form));
    case IDENT:
    case CONSTANT:  // nil, t and self-valued keywords are their own values
      return variable_value(form);
    default:
      return self_evaluating(form) ? form : value(form);  // value reports the cell
  }
}

// An evaluation traced on entry is traced on exit, even when it switched the
// trace off: the depth stays balanced. The value is held while it is
// printed, which may run short of stack or be interrupted.
[[gnu::noinline]] static Cell* eval_traced(Cell* form) {
  trace_entry(form);
  Cell* v = hold(eval_value(form));
  try {
    trace_exit(v);
  } catch (...) {
    release(v);
    throw;
  }
  unhold(v);
  return v;
}

// The helpers that eval and eval_list call stay out of line: each level of
// evaluation then costs the machine stack only the frames it really needs.
extern "C" Cell* eval(Cell* form) {
  check_stack_depth();
  if (current_lcb()->trace) return eval_traced(form);
  return eval_value(form);
}

static Cell* apply_held(Cell* fn, Cell* args);
static void release_args(Cell* args);

// fn applied to an argument list that ref_evlis built (or would have): the
// result is held while the list is purged, and returned still held. A
// caller that would hold it next keeps this hold instead: dropping a hold
// and taking it back at once leaves every count as it was, and walks a
// structure twice for nothing.
static Cell* apply_list_held(Cell* fn, Cell* args) {
  Cell* result;
  try {
    result = apply_held(fn, args);
  } catch (...) {
    release_args(args);
    throw;
  }
  release_args(args);
  return result;
}

// Applies fn to the values of the argument forms (see apply_list_held).
[[gnu::noinline]] static Cell* apply_evaluated_held(Cell* fn, Cell* forms) {
  Walk walk(fn);
  return apply_list_held(fn, ref_evlis(forms));
}

static Cell* call_subr_held(Cell* subr, Cell* forms);
static Cell* call_lambda_held(Cell* fn, Cell* forms);

// The result of a call made through one of the held paths, without its hold.
static inline Cell* unheld(Cell* result) {
  unhold(result);
  return result;
}

[[gnu::noinline]] static Cell* apply_evaluated(Cell* fn, Cell* forms) { return unheld(apply_evaluated_held(fn, forms)); }

static Cell* evcond_held(Cell* clauses);
static Cell* evcond(Cell* clauses);
static Cell* call_symbol_value_held(Cell* head, Cell* args);
template <Cell* (*kCall)(Cell*, Cell*)>
static Cell* call_on_temporary(Cell* code, Cell* args);
static Cell* evprogn_held(Cell* forms);
static Cell* evprogn_holding(Cell* forms);
[[gnu::always_inline]] static inline Cell* eval_held(Cell* form);

// evprogn_holding of a body, a body of one form (the usual case) evaluated
// in line: the form list is held over it all the same.
[[gnu::always_inline]] static inline Cell* body_holding(Cell* forms) {
  if (!is_pair(forms) || cdr_(forms) != nil()) return evprogn_holding(forms);
  Cell* result;
  try {
    result = eval_held(car_(forms));
  } catch (...) {
    note_body_unwound(forms);
    release(forms);
    throw;
  }
  release(forms);  // the last hold when the forms ran rewrote their holder (move)
  return result;
}

// eval_list with its result held, for call_symbol_value. Where apply would
// call a special form's native function straight away, it is called here;
// cond, the usual body of a function, keeps its result's hold too.
static Cell* eval_list_held(Cell* head, Cell* args) {
  if (head->type == SUBR) return call_subr_held(head, args);
  if (head->type == FSUBR && direct_calls_allowed()) {
    Native fn = reinterpret_cast<Native>(head->car);
    return fn == evcond ? evcond_held(args) : hold(fn(args));
  }
  if (is_pair(head)) {
    Lcb* lcb = current_lcb();
    Cell* kind = car_(head);
    if (kind == lcb->lambda) return call_lambda_held(head, args);
    if (kind != lcb->lambdaq && kind != lcb->macro) return apply_evaluated_held(head, args);
  }
  if (is_symbol(head)) return call_symbol_value_held(head, args);  // a symbol naming a function
  return hold(eval_list(head, args));
}

// A macro call: the expansion is built under the macro's bindings and
// evaluated after they are restored.
[[gnu::noinline]] static Cell* expand_and_eval(Cell* macro, Cell* forms) {
  Cell* expansion = hold(apply(macro, forms));
  Cell* result;
  try {
    result = hold(eval(expansion));
  } catch (...) {
    release(expansion);
    throw;
  }
  release(expansion);
  unhold(result);
  return result;
}

static Cell* bquote(Cell* args);
static Cell* direct_call1(Native fn, Cell* a);
static Cell* direct_call2(Native fn, Cell* a, Cell* b);
static Cell* direct_search(Native fn, Cell* a, Cell* b);

// The value of a form whose evaluation can neither fail nor run any code: a
// bound variable, a self-evaluating atom, or (quote x) while quote is the
// builtin. Null for any other form, and for a temporary (count 0), which
// the purge of an argument list would free.
static Cell* plain_value(Cell* form) {
  Cell* v;
  switch (form->type) {
    case IDENT:
    case CONSTANT:
      v = car_(form);
      if (v == unbound()) return nullptr;
      break;
    case PAIR: {
      Cell* head = car_(form);
      Cell* quoted = cdr_(form);
      if (!is_symbol(head) || !is_pair(quoted)) return nullptr;
      Cell* fn = car_(head);
      if (fn->type != FSUBR || reinterpret_cast<Native>(fn->car) != bquote) return nullptr;
      v = car_(quoted);
      break;
    }
    default:
      if (!self_evaluating(form)) return nullptr;
      v = form;
  }
  return v->type == CONSTANT || v->count > 0 ? v : nullptr;
}

// A builtin of one or two plain arguments that can answer at once: nothing
// runs between taking the holds on the head, the function and the arguments
// and dropping them again, so none is taken. Null when the call must be
// made in full.
[[gnu::noinline]] static Cell* direct_call_of_plain(Cell* subr, Cell* forms) {
  if (!direct_calls_allowed() || !is_pair(forms)) return nullptr;
  Lcb* lcb = current_lcb();
  Native fn = reinterpret_cast<Native>(subr->car);
  Cell* a = plain_value(car_(forms));
  if (!a) return nullptr;
  Cell* rest = cdr_(forms);
  if (rest == &lcb->nil_cell) return direct_call1(fn, a);
  if (!is_pair(rest) || cdr_(rest) != &lcb->nil_cell) return nullptr;
  Cell* b = plain_value(car_(rest));
  return b ? direct_call2(fn, a, b) : nullptr;
}

// Evaluates a symbol in head position and calls its value. A symbol that is
// its own value (t, nil, a keyword) would be called forever: not a function.
// Symbols naming each other in a ring recurse here without passing eval.
// The result is returned held (see apply_list_held).
[[gnu::noinline]] static Cell* call_symbol_value_held(Cell* head, Cell* args) {
  check_stack_depth();
  if (head->count <= 0) [[unlikely]]
    return call_on_temporary<call_symbol_value_held>(head, args);
  count_up(head);  // hold of a symbol
  Cell* fn;
  try {
    fn = current_lcb()->trace ? eval(head) : variable_value(head);
    if (fn == head) not_a_function(head);
  } catch (...) {
    release(head);
    throw;
  }
  hold(fn);
  Cell* result;
  try {
    result = eval_list_held(fn, args);
  } catch (...) {
    call_unwound(head, fn);
    release(fn);
    release(head);
    throw;
  }
  release(fn);
  if (head->count > 1)  // a constant's count stays at COUNT_MAX
    count_down(head);
  else
    release(head);  // the form that named it was rewritten (move) meanwhile
  return result;
}

// A call on a cell of code (a head, a form computing the function) that came
// in a temporary, from a form that nothing holds, as a builtin may evaluate:
// the call releases its own hold on the cell when done, which frees the cell
// if the code that held it was rewritten (move) meanwhile. A temporary is
// held once more around the call, so that it goes back to its maker as one.
template <Cell* (*kCall)(Cell*, Cell*)>
[[gnu::noinline, gnu::cold]] static Cell* call_on_temporary(Cell* code, Cell* args) {
  hold(code);
  Cell* result;
  try {
    result = kCall(code, args);
  } catch (...) {
    unhold(code);
    throw;
  }
  unhold(code);
  return result;
}

// The result of a call through a symbol whose builtin can answer at once,
// held; null when the call must be made.
[[gnu::always_inline]] static inline Cell* direct_held(Cell* head, Cell* args) {
  Cell* value = car_(head);
  if (value->type != SUBR) return nullptr;
  Cell* direct = direct_call_of_plain(value, args);
  return direct ? hold(direct) : nullptr;
}

// A call through a symbol, its result held. A builtin that can answer at
// once needs no frame of its own.
[[gnu::always_inline]] static inline Cell* call_symbol_held(Cell* head, Cell* args) {
  if (Cell* direct = direct_held(head, args)) return direct;
  return call_symbol_value_held(head, args);  // checks the stack itself
}

static Cell* call_symbol_value(Cell* head, Cell* args) { return unheld(call_symbol_held(head, args)); }

Cell* eval_list(Cell* head, Cell* args) {
  switch (head->type) {
    case SUBR:
      return unheld(call_subr_held(head, args));
    case FSUBR:
      return apply(head, args);
    case PAIR: {
      Lcb* lcb = current_lcb();
      Cell* kind = car_(head);
      if (kind == lcb->lambda) {  // the function is code of the form, kept while it runs
        Cell* result;
        {
          Walk walk(head);
          result = call_lambda_held(head, args);
        }
        return unheld(result);
      }
      if (kind == lcb->lambdaq) return apply(head, args);
      if (kind == lcb->macro) return expand_and_eval(head, args);
      return apply_evaluated(head, args);  // a form computing a function
    }
    case IDENT:
    case CONSTANT:
      return call_symbol_value(head, args);
    default:
      not_a_function(head);
  }
}

// hold(eval(form)), keeping the hold of a call through a symbol instead of
// dropping it and taking it back (with the trace off, nothing is done
// between the two). A variable's value is fetched in line.
[[gnu::always_inline]] static inline Cell* atom_held(Cell* form) {
  if (is_symbol(form)) return hold(variable_value(form));
  return hold(eval_value(form));
}

[[gnu::always_inline]] static inline Cell* eval_held(Cell* form) {
  if (current_lcb()->trace) return hold(eval(form));
  if (is_pair(form)) {
    Cell* head = car_(form);
    if (is_symbol(head)) return call_symbol_held(head, cdr_(form));
    check_stack_depth();
    return hold(eval_list(head, cdr_(form)));
  }
  return atom_held(form);
}

// eval_held of a form that plain_held below declined.
[[gnu::always_inline]] static inline Cell* eval_declined_held(Cell* form) {
  if (current_lcb()->trace || !is_pair(form)) return eval_held(form);
  Cell* head = car_(form);
  if (is_symbol(head)) return call_symbol_value_held(head, cdr_(form));
  check_stack_depth();
  return hold(eval_list(head, cdr_(form)));
}

// eval_held of a form whose evaluation runs no Lisp code, and so rewrites
// nothing: a variable, a self-evaluating cell, a builtin that answers at
// once on such values. Null for any other form.
[[gnu::always_inline]] static inline Cell* plain_held(Cell* form) {
  if (current_lcb()->trace) return nullptr;
  if (!is_pair(form)) return atom_held(form);
  Cell* head = car_(form);
  return is_symbol(head) ? direct_held(head, cdr_(form)) : nullptr;
}

// The rest of a list after a place, as the place reads now: one that code
// rewrote (move) into an atom ends the list.
static inline Cell* rest_of(Cell* place) { return is_pair(place) ? cdr_(place) : nil(); }

// eval_held for a walk that reads a and b after the form (walk.h).
[[gnu::always_inline]] static inline Cell* eval_walking(Cell* form, LazyWalk& walk, Cell* a, Cell* b = nullptr) {
  if (Cell* value = plain_held(form)) return value;
  walk.keep(a, b);
  return eval_declined_held(form);
}

// One pair of the list ref_evlis builds: held once, its value's hold passed
// to it. A refused pair gives the value's hold back.
static inline Cell* arg_pair(Cell* value, Cell* rest) {
  Lcb* l = current_lcb();
  Cell* pair;
  try {
    pair = cons_cell(l, value, rest);
  } catch (...) {
    release(value);
    throw;
  }
  pair->count = 1;
  return pair;
}

// An unwind out of an argument gives back the values before it.
[[gnu::noinline]] Cell* ref_evlis(Cell* forms) {
  Cell* list = nil();
  Cell* last = nullptr;
  LazyWalk walk;
  try {
    for (Cell* p = forms; p != nil(); p = rest_of(p)) {
      Cell* pair = arg_pair(eval_walking(car(p), walk, p), nil());
      if (last)
        set_cdr(last, pair);
      else
        list = pair;
      last = pair;
    }
  } catch (...) {
    release_args(list);
    throw;
  }
  return list;
}

// ================================================================ calls

// purge of an argument list that ref_evlis built: each pair still held once
// goes straight back to the pool after its value. A pair held again, or
// turned into an atom by move (an &rest list is the argument list's tail),
// is left to purge.
static void release_args(Cell* args) {
  Lcb* l = current_lcb();
  Cell* p = args;
  while (p != &l->nil_cell) {
    if (!is_pair(p) || p->count > 1) {
      release(p);
      return;
    }
    Cell* value = car_(p);
    Cell* next = cdr_(p);
    give_back_cell(l, p);
    release(value);
    p = next;
  }
}

static Cell* bcar(Cell* args);
static Cell* bcdr(Cell* args);
static Cell* bcadr(Cell* args);
static Cell* bcaddr(Cell* args);
static Cell* batom(Cell* args);
static Cell* e_null(Cell* args);
static Cell* beq(Cell* args);
static Cell* bequal(Cell* args);
static Cell* bmember(Cell* args);
static Cell* bcons(Cell* args);
extern "C" Cell* bgetprop(Cell* args);

// The builtins that walk a structure: out of line, so that the register
// saves their calls need do not burden the commoner ones.
[[gnu::noinline]] static Cell* direct_element(Native fn, Cell* a) {
  if (fn == bcadr) return nth(1, a);
  if (fn == bcaddr) return nth(2, a);
  return nullptr;
}

// cons out of line: taking a cell in line would make the arithmetic save
// registers for it on every call.
[[gnu::noinline]] static Cell* direct_cons(Cell* a, Cell* b) { return cons(a, b); }

[[gnu::noinline]] static Cell* direct_search(Native fn, Cell* a, Cell* b) {
  if (fn == bgetprop) return getprop(a, b);
  if (fn == bequal) return equal(a, b);
  if (fn == bmember) return member(a, b);
  return nullptr;
}

// What the builtin would return for these arguments (car, cdr, atom, null,
// cadr, caddr; eq, cons, + - * < > on FIXNUMs; equal, member and get on
// other than two FIXNUMs), where that needs no argument list; null where the
// builtin must be called. Either may report an error, as the builtin itself
// would, holding nothing of its own. The commonest come first, each later
// one tested only once the earlier ones have declined: a test more on the
// arithmetic's way costs every call of it.
static Cell* direct_call1(Native fn, Cell* a) {
  if (fn == bcar || fn == bcdr) {
    if (a == nil()) return a;
    if (!is_pair(a)) return nullptr;  // the builtin reports it
    return fn == bcar ? car_(a) : cdr_(a);
  }
  if (fn == e_null) return truth(a == nil());
  if (fn == batom) return truth(!is_pair(a));
  return direct_element(fn, a);
}

static Cell* direct_call2(Native fn, Cell* a, Cell* b) {
  if (fn == beq) return eq(a, b);
  // A result made here takes at most a cell where the list path takes three
  // (the argument list first): with three on the free list, neither can run
  // out of memory, so neither fails where the other would not.
  if (current_lcb()->free_count < 3) return nullptr;
  if (fn == bcons) return direct_cons(a, b);
  if (a->type == FIXNUM && b->type == FIXNUM) return fixnum_call(fn, a, b);
  return direct_search(fn, a, b);
}

static void release_values(Cell* const* values, int count) {
  for (int i = 0; i < count; i++) release(values[i]);
}

// The list ref_evlis would have built from these values, ahead of tail (an
// argument list of its own). A refused pair gives back the pairs so far and
// the values not yet in one.
static Cell* leave_arg_list(Cell* const* values, int count, Cell* tail = nil()) {
  Cell* list = tail;
  int i = count;
  try {
    for (; i > 0; i--) list = arg_pair(values[i - 1], list);
  } catch (...) {
    release_args(list);
    release_values(values, i - 1);
    throw;
  }
  return list;
}

// Builtins of one or two arguments evaluate them onto the machine stack
// (scalars, so that deep recursion costs no more stack than it must). A
// common builtin that can answer at once needs no argument list; anything
// else gets the list ref_evlis would have built.
static Cell* call_subr1_held(Cell* subr, Cell* forms) {
  Cell* a = eval_held(car_(forms));
  if (direct_calls_allowed()) {
    Cell* direct;
    try {
      direct = direct_call1(reinterpret_cast<Native>(subr->car), a);
    } catch (...) {
      release(a);
      throw;
    }
    if (direct) {
      hold(direct);
      release(a);
      return direct;
    }
  }
  return apply_list_held(subr, leave_arg_list(&a, 1));
}

static Cell* call_subr2_held(Cell* subr, Cell* forms) {
  LazyWalk walk;
  Cell* a = eval_walking(car_(forms), walk, forms);
  Cell* b;
  try {
    b = eval_held(car(cdr(forms)));
  } catch (...) {
    release(a);
    throw;
  }
  if (direct_calls_allowed()) {
    Cell* direct;
    try {
      direct = direct_call2(reinterpret_cast<Native>(subr->car), a, b);
    } catch (...) {
      release(a);
      release(b);
      throw;
    }
    if (direct) {
      hold(direct);
      release(a);
      release(b);
      return direct;
    }
  }
  Cell* values[] = {a, b};
  return apply_list_held(subr, leave_arg_list(values, 2));
}

// A builtin called with its arguments evaluated, the result returned held.
static Cell* call_subr_held(Cell* subr, Cell* forms) {
  if (is_pair(forms) && cdr_(forms) == nil()) return call_subr1_held(subr, forms);
  if (is_pair(forms) && is_pair(cdr_(forms)) && cdr_(cdr_(forms)) == nil()) return call_subr2_held(subr, forms);
  return apply_list_held(subr, ref_evlis(forms));
}

// A lambda call whose argument list and saved bindings live on the machine
// stack instead of in cells. Every count changes exactly as with the lists:
// each value is held once for the argument list, each parameter and its
// previous value once for the saved bindings, and an unwind gives back what
// the lists would have held.
struct StackCall {
  int count = 0;    // arguments held in values: all of them, until an &rest takes the tail
  bool rest;        // the list ends with &rest and a name
  int8_t params;    // identifiers in the parameter list, the markers included
  int8_t fixed;     // required parameters
  int8_t optional;  // parameters after &optional, whose marker is vars[fixed]
  Cell* fn;         // with optional parameters: the lambda list
  uint32_t epoch;   // with optional parameters: the code epoch the shape was read in
  Cell* rest_list;  // with &rest: the arguments left over, as ref_evlis's cells
  const LambdaShape* shape;  // the shape read for the call, until a default runs
  Cell* values[STACK_ARGS];
  Cell* vars[STACK_PARAMS];
  Cell* saved[STACK_PARAMS];
};

// Whether the lambda list fn binds call's arguments on the machine stack: a
// plain parameter list (see analysis.h) with an argument for each required
// parameter and none left over unless an &rest takes them. Its identifiers
// are copied into call as they are bound, since the body may replace the
// shape.
static bool takes_on_stack(Lcb* lcb, Cell* fn, StackCall& call) {
  const LambdaShape* shape = lambda_shape(lcb, fn);
  // One unsigned compare for least <= count <= most.
  if (static_cast<unsigned>(call.count - shape->least) > static_cast<unsigned>(shape->most - shape->least)) return false;
  call.rest = shape->rest;
  call.params = shape->params;
  call.fixed = shape->fixed;
  call.optional = shape->optional;
  if (shape->optional) {
    call.fn = fn;
    call.epoch = shape->epoch;
  }
  call.shape = shape;
  return true;
}

// The kinds of parameter list the binding code is compiled for: without
// markers (the usual case, in which every test for one folds away), with
// &rest alone, and with &optional (and perhaps &rest).
enum class Params { fixed, rest, general };

template <Params kParams>
static Cell* bind_and_run_held(Cell* body, StackCall& call);

// A call with more arguments than the stack frame holds, or an improper
// argument list (reported when its tail is reached): the values so far go
// ahead of ref_evlis's list of the rest. An unwind out of the rest is left
// to the caller, which gives back the values so far.
[[gnu::noinline]] static Cell* call_listed_held(Cell* fn, StackCall& call, Cell* rest) {
  Cell* more = ref_evlis(rest);
  int count = call.count;
  call.count = 0;  // from here the list, or its refusal, gives them back
  return apply_list_held(fn, leave_arg_list(call.values, count, more));
}

// The arguments are evaluated onto the machine stack while they fit, so
// that the list is walked once however it changes while they run. The
// caller holds fn (see eval_list).
[[gnu::noinline]] static Cell* call_lambda_held(Cell* fn, Cell* forms) {
  StackCall call;
  try {
    if (is_pair(forms) && cdr_(forms) == nil()) {  // nothing is read after one argument
      call.values[0] = eval_held(car_(forms));
      call.count = 1;
    } else {
      LazyWalk walk;
      for (Cell* p = forms; p != nil(); p = rest_of(p)) {
        if (call.count == STACK_ARGS || !is_pair(p)) [[unlikely]]
          return call_listed_held(fn, call, p);
        call.values[call.count] = eval_walking(car_(p), walk, p);
        call.count++;
      }
    }
  } catch (...) {
    release_values(call.values, call.count);
    throw;
  }
  // The function is looked at only now, as apply would: the arguments may
  // have changed it, or switched the trace or extensions on.
  Lcb* lcb = current_lcb();
  if (!direct_calls_allowed() || !is_pair(fn) || car_(fn) != lcb->lambda || !takes_on_stack(lcb, fn, call))
    return apply_list_held(fn, leave_arg_list(call.values, call.count));
  Cell* body = cdr_(cdr_(fn));
  if (call.optional) return bind_and_run_held<Params::general>(body, call);
  if (call.rest) return bind_and_run_held<Params::rest>(body, call);
  return bind_and_run_held<Params::fixed>(body, call);
}

// Binding hands each parameter's hold on its previous value over to the
// saved bindings instead of taking a new hold and dropping the old one, and
// restoring hands it back: the counts are those of savelis, setlis and
// restorlis at every point where Lisp code runs or an unwind can start.
// The &optional and &rest markers are saved and restored but never
// assigned, so their saved values are held and restored in full.
template <Params kParams>
static inline bool has_rest(const StackCall& call) {
  return kParams == Params::rest || (kParams == Params::general && call.rest);
}

template <Params kParams>
static inline bool is_marker(const StackCall& call, int i) {
  return (kParams == Params::general && i == call.fixed) || (has_rest<kParams>(call) && i == call.params - 2);
}

// The arguments' holds: the values, and with &rest the list of those left over.
template <Params kParams>
static void give_back_arguments(StackCall& call) {
  release_values(call.values, call.count);
  if (has_rest<kParams>(call)) release_args(call.rest_list);
}

// What an unwind out of a bound call gives back: the saved bindings, whose
// previous values are dropped for the parameters below unrestored (those
// assigned and not restored; the parameters keep the values they have),
// and the arguments. The parameters from held on were restored, and gave
// back their holds as they were (see restore_parameters).
template <Params kParams>
[[gnu::cold, gnu::noinline]] static void abandon_bound_call(StackCall& call, int unrestored, int held) {
  for (int i = 0; i < held; i++) {
    if (i < unrestored || is_marker<kParams>(call, i)) release(call.saved[i]);
    release(call.vars[i]);
  }
  if constexpr (kParams == Params::fixed) call.count = held;
  give_back_arguments<kParams>(call);
}

// A parameter set refuses to restore (the body may have moved another cell
// into it): the ones after it in the saved list's order are restored, and
// set reports it.
template <Params kParams>
[[gnu::cold, gnu::noinline]] static void restore_refused(StackCall& call, int refused) {
  try {
    set(call.vars[refused], call.saved[refused]);
  } catch (...) {
    abandon_bound_call<kParams>(call, refused + 1, refused + 1);
    throw;
  }
}

// Releases a and b. Most often they are one cell, a parameter's value and
// its argument, which can then lose both counts in one step.
[[gnu::always_inline]] static inline void release_both(Cell* a, Cell* b) {
  if (a == b && a->type != CONSTANT) {
    if (a->count > 2 && a->count < COUNT_MAX) {
      a->count = static_cast<int16_t>(a->count - 2);
      return;
    }
    if (a->count == 2 && (a->type == FIXNUM || a->type == FLOAT) && !atom_has_plist(a)) {  // as purge_quick would
      give_back_cell(current_lcb(), a);
      return;
    }
  }
  release(a);
  release(b);
}

// Each parameter gives back its holds (its own, a marker's on its saved
// value and, without markers, its argument's) as it is restored.
template <Params kParams>
static void restore_parameters(StackCall& call) {
  for (int i = call.params - 1; i >= 0; i--) {  // the saved list's own order
    Cell* var = call.vars[i];
    if (var->type != IDENT) restore_refused<kParams>(call, i);
    if (is_marker<kParams>(call, i)) {
      set(var, call.saved[i]);
    } else {
      Cell* current = car_(var);
      set_car(var, call.saved[i]);
      if constexpr (kParams == Params::fixed) {
        release_both(current, call.values[i]);
      } else {
        release(current);
      }
    }
    release(var);
    if (is_marker<kParams>(call, i)) release(call.saved[i]);
  }
}

static void bind_from(Cell* p, Cell* a, bool optional, bool held);
static Cell* step_held(Cell* p);

// A default rewrote code (move) while the parameters were being bound: the
// rest of the binding follows the list as it now reads, from the pair after
// link (the one just bound, held), as setlis would, and so does the rest of
// the call, with the body held (see bind_and_run_held). The saved bindings become
// the list savelis would have made.
[[gnu::cold, gnu::noinline]] static Cell* finish_listed_held(StackCall& call, int bound, Cell* link, Cell* body) {
  Cell* saved = nil();
  try {
    for (int i = call.params - 1; i >= 0; i--) {
      saved = cons(nil(), saved);
      set_car(saved, cons(call.vars[i], call.saved[i]));
    }
  } catch (...) {
    erase(saved);
    release(link);
    release(body);
    abandon_bound_call<Params::general>(call, bound + 1, call.params);
    throw;
  }
  reference(saved);
  for (int i = 0; i < call.params; i++) {
    if (i <= bound || is_marker<Params::general>(call, i)) release(call.saved[i]);
    release(call.vars[i]);
  }
  Cell* result;
  try {
    try {
      bind_from(step_held(link), nil(), true, true);  // the arguments are all bound
    } catch (...) {
      release(body);
      throw;
    }
    result = evprogn_holding(body);
    try {
      restorlis(saved);
    } catch (...) {
      release(result);
      throw;
    }
  } catch (...) {
    release(saved);
    give_back_arguments<Params::general>(call);
    throw;
  }
  release(saved);
  give_back_arguments<Params::general>(call);
  return result;
}

// Parameter i, optional and without an argument, takes its default's value
// (nil without one), evaluated after the parameters before it are bound,
// with the pair of the list holding it held, as bind_from does. False when
// the evaluation rewrote code, *link then the pair, still held: see
// finish_listed_held.
static bool bind_default(StackCall& call, int i, Cell** link) {
  const LambdaShape* shape = lambda_shape(current_lcb(), call.fn);  // the same epoch, so the same shape
  Cell* form = shape->defaults[i];
  if (!form) {
    set_car(call.vars[i], nil());
    return true;
  }
  *link = hold(shape->links[i]);
  Cell* value;
  try {
    value = eval_held(form);
  } catch (...) {
    release(*link);
    abandon_bound_call<Params::general>(call, i, call.params);
    throw;
  }
  set_car(call.vars[i], value);
  if (code_epoch != call.epoch) return false;
  release(*link);
  return true;
}

template <Params kParams>
static Cell* bind_and_run_held(Cell* body, StackCall& call) {
  int n = call.params;
  int positional = kParams == Params::general ? call.fixed + call.optional : kParams == Params::rest ? n - 2 : n;
  int taken = kParams == Params::general && call.count < positional ? call.count : positional;
  if (has_rest<kParams>(call)) {  // the arguments left over become real cells
    int count = call.count;
    call.count = taken;
    try {
      call.rest_list = leave_arg_list(call.values + taken, count - taken);
    } catch (...) {
      release_values(call.values, taken);
      throw;
    }
  }
  // No code runs until the body or a default does: the order of these steps
  // is free. Without markers, argument i binds parameter i in the same pass.
  for (int i = 0; i < n; i++) {
    Cell* var = call.shape->vars[i];
    call.vars[i] = var;
    call.saved[i] = car_(var);
    count_up(var);
    if (is_marker<kParams>(call, i)) hold(call.saved[i]);
    if constexpr (kParams == Params::fixed) set_car(var, hold(call.values[i]));
  }
  // Argument k binds the k-th parameter, past the &optional marker.
  for (int k = 0; kParams != Params::fixed && k < taken; k++) {
    int i = kParams == Params::general && k >= call.fixed ? k + 1 : k;
    set_car(call.vars[i], hold(call.values[k]));
  }
  // Defaults may rewrite the function (move): from the first, the body is
  // held, as ap_lambda_held holds it, and its hold goes on to evprogn_holding.
  // Until one runs, the shape is the one read for the call, and parameters
  // without a default take nil from it.
  bool body_taken = false;
  if constexpr (kParams == Params::general) {
    int k = taken;
    for (; k < positional && !call.shape->defaults[k + 1]; k++) set_car(call.vars[k + 1], nil());
    if (k < positional) {
      hold(body);
      body_taken = true;
      Cell* link = nullptr;
      try {
        while (k < positional && bind_default(call, k + 1, &link)) k++;
      } catch (...) {
        release(body);
        throw;
      }
      if (k < positional) return finish_listed_held(call, k + 1, link, body);
    }
  }
  if (has_rest<kParams>(call)) set_car(call.vars[n - 1], hold(call.rest_list));
  Cell* result;
  try {
    result = body_holding(body_taken ? body : hold(body));
  } catch (...) {
    abandon_bound_call<kParams>(call, call.params, call.params);
    throw;
  }
  try {
    restore_parameters<kParams>(call);  // a refusal abandons the call itself
  } catch (...) {
    release(result);
    throw;
  }
  if constexpr (kParams != Params::fixed) {
    for (int i = 0; i < call.count; i++) release(call.values[i]);  // in line: the hot path
    if (has_rest<kParams>(call)) release_args(call.rest_list);
  }
  return result;
}

// ================================================================ apply

static Cell* ap_lambda_held(Cell* body, Cell* params, Cell* args);

// With extensions on, a call (fn . args) filed in the symbol table under an
// identifier's name is answered by that identifier's value.
static Cell* extension_lookup(Cell* fn, Cell* args) {
  Cell* query = cons(fn, args);
  Cell* found;
  try {
    found = rdsym(query);
  } catch (...) {  // hashing or matching a deep call runs short of stack
    c_release(query);
    throw;
  }
  c_release(query);
  return found;
}

// Applies the value of fn, which names or computes the function.
[[gnu::noinline]] static Cell* apply_value_of(Cell* fn, Cell* args) {
  if (fn->count <= 0) [[unlikely]]
    return call_on_temporary<apply_value_of>(fn, args);
  hold(fn);
  Cell* value;
  try {
    value = eval(fn);
    if (value == fn) not_a_function(fn);
  } catch (...) {
    release(fn);
    throw;
  }
  hold(value);
  Cell* result;
  try {
    result = hold(apply(value, args));
  } catch (...) {
    call_unwound(fn, value);
    release(value);
    release(fn);
    throw;
  }
  release(value);
  release(fn);  // freed if the form that held it was rewritten (move) meanwhile
  unhold(result);
  return result;
}

// apply with its result held, for apply_list_held. Without the trace and
// extensions, apply would go straight to a builtin's native function, and a
// lambda list's result keeps ap_lambda's hold.
static Cell* apply_held(Cell* fn, Cell* args) {
  if (!direct_calls_allowed()) return hold(apply(fn, args));
  if (fn->type == SUBR) return hold(reinterpret_cast<Native>(fn->car)(args));
  Lcb* lcb = current_lcb();
  if (!is_lambda_list(lcb, fn)) return hold(apply(fn, args));
  Cell* params = car(cdr_(fn));
  return ap_lambda_held(cdr(cdr_(fn)), params, args);
}

// The parameters are taken before the body: a lambda list too short for
// either reports its missing parameters.
Cell* apply(Cell* fn, Cell* args) {
  Lcb* lcb = current_lcb();
  if (lcb->trace) trace_line("apply: ", fn, args);
  if (fn == nil()) return nil();
  if (lcb->extensions) {
    Cell* found = extension_lookup(fn, args);
    if (found != nil()) return eval(found);
  }
  switch (fn->type) {
    case SUBR:
    case FSUBR:
      return reinterpret_cast<Native>(fn->car)(args);
    case PAIR: {
      if (!is_lambda_list(lcb, fn)) return apply_value_of(fn, args);
      Cell* params = car(cdr_(fn));
      return ap_lambda(cdr(cdr_(fn)), params, args);
    }
    case IDENT:
    case CONSTANT:
      return apply_value_of(fn, args);
    default:
      not_a_function(fn);
  }
}

// ================================================================ binding

// The result is returned held (see apply_list_held). An unwind drops the
// saved bindings: the parameters keep the values they have, and the previous
// values not restored lose the list's hold.
// A default may rewrite the function (move): the body is held from before
// the binding, so that the body called is the body run, and still whole.
[[gnu::noinline]] static Cell* ap_lambda_held(Cell* body, Cell* params, Cell* args) {
  Cell* saved = savelis(params);
  try {
    hold(saved);
  } catch (...) {  // short of stack: the list is left a temporary (see reference)
    erase(saved);
    throw;
  }
  Cell* result;
  hold(body);
  try {
    try {
      setlis(params, args);
    } catch (...) {
      release(body);
      throw;
    }
    result = evprogn_holding(body);
  } catch (...) {
    release(saved);
    throw;
  }
  try {
    restorlis(saved);
  } catch (...) {
    release(result);
    release(saved);
    throw;
  }
  release(saved);
  return result;
}

Cell* ap_lambda(Cell* body, Cell* params, Cell* args) { return unheld(ap_lambda_held(body, params, args)); }

// The variable a parameter names: itself, or the first element of a
// (name default) parameter.
static inline Cell* param_variable(Cell* param) { return is_pair(param) ? car_(param) : param; }

// value, in line for a symbol; value reports anything else.
static inline Cell* value_of(Cell* var) { return is_symbol(var) ? car_(var) : value(var); }

[[gnu::noinline]] Cell* savelis(Cell* params) {
  Lcb* lcb = current_lcb();
  Cell* const none = &lcb->nil_cell;
  if (params == none) return none;
  if (!is_pair(params)) {
    Cell* entry = cons(params, value(params));
    try {
      return cons(entry, none);
    } catch (...) {
      c_release(entry);
      throw;
    }
  }
  // Each pair is linked before its entry is made, so that the list begun
  // holds every cell taken.
  Cell* saved = none;
  try {
    for (Cell* p = params; p != none; p = cdr_(p)) {
      Cell* var = param_variable(car(p));
      saved = cons_cell(lcb, none, saved);
      set_car(saved, cons_cell(lcb, var, value_of(var)));
    }
  } catch (...) {  // a malformed parameter list or a refused cell: the list begun holds nothing
    erase(saved);
    throw;
  }
  return saved;
}

// Moves on from pair p of a parameter list, which the binding holds, to its
// cdr, holding that instead.
static Cell* step_held(Cell* p) {
  Cell* next = hold(cdr_(p));
  release(p);
  return next;
}

// set, for a value the binding alone would hold: a refused variable (a
// constant) gives it back.
static void bind_value(Cell* var, Cell* value) {
  try {
    set(var, value);
  } catch (...) {
    erase(value);
    throw;
  }
}

// Binds the parameters from p on to the arguments from a on; optional says
// whether &optional has been passed. A default may rewrite the list (move):
// from the first default on, the pair being bound is held, so that the
// binding goes on from it as it then reads, and never from a freed cell.
// held says whether p is held already.
static void bind_from(Cell* p, Cell* a, bool optional, bool held) {
  Lcb* lcb = current_lcb();
  try {
    while (p != nil()) {
      Cell* param = car(p);
      if (param == lcb->optional) {
        optional = true;
        p = held ? step_held(p) : cdr_(p);
        param = car(p);
      }
      if (param == lcb->rest) {
        set(car(cdr_(p)), a);
        a = nil();
        break;
      }
      Cell* var = param_variable(param);
      if (a != nil()) {
        set(var, car(a));
        a = cdr(a);
      } else if (!optional) {
        c_error("setlis: missing args in function", p);
      } else if (is_pair(param)) {
        if (!held) {
          hold(p);
          held = true;
        }
        bind_value(var, eval(car(cdr_(param))));
      } else {
        set(var, nil());
      }
      p = held ? step_held(p) : cdr_(p);
    }
  } catch (...) {
    if (held) release(p);
    throw;
  }
  if (held) release(p);
  if (a != nil()) c_error("setlis: too many args in function", a);
}

[[gnu::noinline]] void setlis(Cell* params, Cell* args) { bind_from(params, args, false, false); }

[[gnu::noinline]] void restorlis(Cell* saved) {
  for (Cell* p = saved; p != nil(); p = cdr_(p)) {
    Cell* entry = car_(p);
    set(car_(entry), cdr_(entry));
  }
}

// evprogn with its result still held (see apply_list_held).
[[gnu::noinline]] static Cell* evprogn_held(Cell* forms) {
  if (!is_pair(forms)) return nil();
  return evprogn_holding(hold(forms));
}

// evprogn_held of forms the caller has held already; the hold is dropped
// once they have run.
static Cell* evprogn_holding(Cell* forms) {
  if (!is_pair(forms)) {
    release(forms);
    return nil();
  }
  Cell* result = nil();
  Walk walk(forms);
  try {
    result = eval_held(car_(forms));
    for (Cell* p = rest_of(forms); p != nil(); p = rest_of(p)) {
      Cell* form = car(p);
      walk.keep(p);
      release(result);
      result = nil();
      result = eval_held(form);
    }
  } catch (...) {
    note_body_unwound(forms);
    release(result);
    release(forms);
    throw;
  }
  release(forms);  // as in body_holding
  return result;
}

Cell* evprogn(Cell* forms) { return unheld(evprogn_held(forms)); }

// ================================================================ builtins
// Arguments by position; a missing one is reported by the checked car/cdr.

// The holds of walks over rewritten code are not counted (walk.h).
static Cell* bccr(Cell* args) {
  Cell* c = first(args);
  return newicell(ccr(c) - Walk::holds_on(c));
}

static Cell* bcar(Cell* args) {
  Cell* x = first(args);
  return x == nil() ? nil() : car(x);
}

static Cell* bcdr(Cell* args) {
  Cell* x = first(args);
  return x == nil() ? nil() : cdr(x);
}

static Cell* bnth(Cell* args) {
  int n = cir(first(args));
  return nth(n, second(args));
}

static Cell* bcadr(Cell* args) { return nth(1, first(args)); }
static Cell* bcaddr(Cell* args) { return nth(2, first(args)); }

static Cell* bcons(Cell* args) {
  Cell* a = first(args);
  return cons(a, second(args));
}

static Cell* breplace(Cell* args) {
  Cell* target = first(args);
  Cell* replacement = second(args);
  c_replace(target, replacement);
  if (target != replacement && replacement->type == STREAM) oru_stream_held(cor(replacement));
  return target;
}

static Cell* batom(Cell* args) { return truth(!is_pair(first(args))); }
static Cell* bidp(Cell* args) { return truth(is_symbol(first(args))); }

static Cell* bmember(Cell* args) {
  Cell* x = first(args);
  return member(x, second(args));
}

static Cell* bstringp(Cell* args) { return truth(is_string(first(args))); }

static Cell* bnumberp(Cell* args) {
  int type = first(args)->type;
  return truth(type == FIXNUM || type == FLOAT);
}

static Cell* bfixp(Cell* args) { return fixp(first(args)); }
static Cell* bfloatp(Cell* args) { return truth(first(args)->type == FLOAT); }
static Cell* bpairp(Cell* args) { return truth(is_pair(first(args))); }

static Cell* bequal(Cell* args) {
  Cell* a = first(args);
  return equal(a, second(args));
}

static Cell* beq(Cell* args) {
  Cell* a = first(args);
  return eq(a, second(args));
}

static Cell* beval(Cell* args) { return eval(first(args)); }

static Cell* bapply(Cell* args) {
  Cell* fn = first(args);
  return apply(fn, second(args));
}

static Cell* e_null(Cell* args) { return truth(first(args) == nil()); }
static Cell* bquote(Cell* args) { return first(args); }

// The result of a branch is held while the test value is dropped.
static Cell* evprogn_then_release(Cell* forms, Cell* test) {
  Cell* result;
  try {
    result = evprogn_held(forms);
  } catch (...) {
    release(test);
    throw;
  }
  release(test);
  unhold(result);
  return result;
}

// cond with its result held (see apply_list_held).
static Cell* evcond_held(Cell* clauses) {
  LazyWalk walk;
  for (Cell* c = clauses; c != nil(); c = rest_of(c)) {
    Cell* clause = car(c);
    Cell* test = eval_walking(car(clause), walk, c, clause);
    if (test == nil()) continue;
    Cell* body = rest_of(clause);
    if (body == nil()) return test;
    if (!is_pair(body)) body = nil();
    hold(body);
    walk.end();  // done with the clauses: what it held of them goes back now
    Cell* result;
    try {
      result = body_holding(body);
    } catch (...) {
      release(test);
      throw;
    }
    release(test);
    return result;
  }
  return nil();
}

static Cell* evcond(Cell* clauses) { return unheld(evcond_held(clauses)); }

// and: each value is held on the hold stack until the next one replaces it,
// so that an abandoned temporary is freed rather than lost; an unwind gives
// back the last.
Cell* evand(Cell* forms) {
  Walk walk;
  push_held(nil());
  for (Cell* p = forms; p != nil(); p = cdr(p)) {
    Cell* form = car(p);
    walk.keep(p);
    purge(top_held());
    set_top(nil());
    Cell* value = reference(eval(form));
    set_top(value);
    if (value == nil()) break;
  }
  Cell* result = pop_held();
  dereference(result);
  return walk.finish(result);
}

Cell* evor(Cell* forms) {
  Walk walk;
  for (Cell* p = forms; p != nil(); p = cdr(p)) {
    Cell* form = car(p);
    walk.keep(p);
    Cell* v = eval(form);
    if (v != nil()) return walk.finish(v);
  }
  return nil();
}

static Cell* evwhile(Cell* args) {
  if (args == nil()) serr("null while");
  Cell* test_form = car(args);
  Cell* body = cdr_(args);
  Walk walk(test_form, body);
  Cell* result = nil();
  try {
    for (;;) {
      check_stack_depth();  // where an interrupt stops a loop that calls nothing
      Cell* test = eval_held(test_form);
      if (test == nil()) break;
      release(result);
      result = nil();
      try {
        result = evprogn_held(body);
      } catch (...) {
        release(test);
        throw;
      }
      release(test);
    }
  } catch (...) {
    release(result);
    throw;
  }
  unhold(result);
  return walk.finish(result);
}

static Cell* evuntil(Cell* args) {
  if (args == nil()) serr("null until");
  Cell* clause = car(args);
  Cell* test_form = car(clause);
  Cell* body = cdr_(args);
  Walk walk(test_form, body);
  Walk walk_on(clause);
  Cell* result = nil();
  for (;;) {
    Cell* test;
    try {
      check_stack_depth();  // as in evwhile
      test = eval_held(test_form);
    } catch (...) {
      release(result);
      throw;
    }
    release(result);
    if (test != nil()) return walk_on.finish(walk.finish(evprogn_then_release(rest_of(clause), test)));
    result = evprogn_held(body);
  }
}

// The value keeps the hold its evaluation took until set has taken its own:
// a new structure is then adopted once instead of being adopted, given up
// and adopted again. A target set refuses gives the value's hold back first.
static Cell* bsetq(Cell* args) {
  LazyWalk walk;
  Cell* v = eval_walking(second(args), walk, args);
  Cell* var;
  try {
    var = first(args);
  } catch (...) {  // args rewritten (move) into an atom
    release(v);
    throw;
  }
  if (var->type != IDENT) release(v);  // set reports it
  set(var, v);
  unhold(v);
  return walk.finish(v);  // var may hold it alone
}

// defun, defmacro, df: the name's value becomes (kind params form ...),
// sharing the parameters and body with the defining form.
static Cell* define(Cell* kind, Cell* args) {
  Cell* name = first(args);
  Cell* fn = cons(kind, cdr_(args));
  try {
    set(name, fn);
  } catch (...) {  // a name set refuses
    erase(fn);
    throw;
  }
  return name;
}

static Cell* bde(Cell* args) { return define(current_lcb()->lambda, args); }
static Cell* bdm(Cell* args) { return define(current_lcb()->macro, args); }
static Cell* bdf(Cell* args) { return define(current_lcb()->lambdaq, args); }

static Cell* eroom(Cell*) { return newicell(current_lcb()->pool_size); }

static Cell* about(Cell*) {
  Lcb* lcb = current_lcb();
  long pool = lcb->pool_size;
  int cell_bytes = static_cast<int>(sizeof(Cell));
  fprintf(stderr, "Cell Pool has %ld cells x %d bytes/cell = %ld bytes\n", pool, cell_bytes, pool * cell_bytes);
  fprintf(stderr, "Strings = %zu bytes\n", lcb->string_bytes);
  fprintf(stderr, "there are %ld free cells , lowest watermark= %ld \n", static_cast<long>(lcb->free_count),
          static_cast<long>(lcb->lowest_watermark));
  printf("Universal time now is: %ld\n", static_cast<long>(time(nullptr)));
  return t();
}

static Cell* trace_toggle(Cell* args) {
  int n = cir(first(args));
  if (n == 0 || n == 1) current_lcb()->trace = n;
  return t();
}

static Cell* bextensions(Cell* args) {
  current_lcb()->extensions = first(args) != nil();
  return t();
}

static Cell* u_error(Cell* args) { c_error("user:", args); }

static const Builtin EVAL_BUILTINS[] = {
    {"ccr", bccr, false},
    {"car", bcar, false},
    {"cdr", bcdr, false},
    {"nth", bnth, false},
    {"cadr", bcadr, false},
    {"caddr", bcaddr, false},
    {"cons", bcons, false},
    {"move", breplace, false},
    {"atom", batom, false},
    {"symbolp", bidp, false},
    {"member", bmember, false},
    {"stringp", bstringp, false},
    {"numberp", bnumberp, false},
    {"integerp", bfixp, false},
    {"floatp", bfloatp, false},
    {"consp", bpairp, false},
    {"equal", bequal, false},
    {"eq", beq, false},
    {"eval", beval, false},
    {"apply", bapply, false},
    {"null", e_null, false},
    {"quote", bquote, true},
    {"cond", evcond, true},
    {"do-while", evwhile, true},
    {"do-until", evuntil, true},
    {"setq", bsetq, true},
    {"defun", bde, true},
    {"defmacro", bdm, true},
    {"df", bdf, true},
    {"progn", evprogn, true},
    {"eroom", eroom, false},
    {"room", about, false},
    {"dump", trace_toggle, false},
    {"extensions", bextensions, false},
    {"error", u_error, false},
};

void InitEval() {
  Lcb* lcb = current_lcb();
  code_changed();  // shapes made for another control block's cells are stale
  lcb->lambda = reference(lookup("lambda"));
  lcb->macro = reference(lookup("macro"));
  lcb->lambdaq = reference(lookup("lambdaq"));
  lcb->optional = reference(lookup("&optional"));
  lcb->rest = reference(lookup("&rest"));
  register_builtins(EVAL_BUILTINS, ORU_COUNT_OF(EVAL_BUILTINS));
}

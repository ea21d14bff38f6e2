// limits.cpp: the objects at the kernel's limits: diagnostics that return,
// nesting deeper than the stack allows, and allocations refused at every
// point of a control block's life.
#include <stdlib.h>
#include <string.h>

#include "commn.h"
#include "gc.h"
#include "harness.h"
#include "lex.h"
#include "symtab.h"

namespace {

Cell* num(int32_t i) { return newicell(i); }
Cell* str(const char* text) { return newscell(text, static_cast<int32_t>(strlen(text))); }
Cell* list2(Cell* a, Cell* b) { return cons(a, cons(b, nil())); }

void use_up_the_pool() {
  Lcb* l = current_lcb();
  while (l->free_count > 0 || l->block_fill < CELLS_PER_BLOCK) get_cell();
}

// ---------------------------------------------------------------- diagnostics that return

// An operation after whose report the object must go on with a harmless
// answer; true when it did.
struct ReturningCase {
  const char* what;
  const char* report;
  bool (*harmless)();
};

Cell* quiet(Cell*) { return nil(); }

const ReturningCase RETURNING_CASES[] = {
    {"cor of a number yields the null stream", "serr:non-file passed to cor\n",
     [] { return cor(num(5)) == nullptr; }},
    {"csr of a number yields an empty text", "c_error: not STRING for CSR\n",
     [] { return csr(num(5))[0] == '\0'; }},
    {"cir of a string yields 0", "serr:non-integer passed to cir\n",
     [] { return cir(str("a")) == 0; }},
    {"cflor of a string yields 0.0", "serr:non-float passed to cflor\n",
     [] { return cflor(str("a")) == 0.0f; }},
    {"cfr of a number yields a builtin that answers nil", "serr:non-subrp passed to cfr\n",
     [] { return cfr(num(5))(nil()) == nil(); }},
    {"cvoidr of a number yields null", "serr:non-pointer passed to cvoidr\n",
     [] { return cvoidr(num(5)) == nullptr; }},
    {"rplci leaves nil alone", "serr:nil passed to rplci\n",
     [] { rplci(nil(), 7); return nil()->car == as_word(nil()); }},
    {"rplcf leaves nil alone", "serr:nil passed to rplcf\n",
     [] { rplcf(nil(), quiet, SUBR); return nil()->type == CONSTANT; }},
    {"the checked car of a number yields nil", "c_error_func:not PAIR for CAR\n",
     [] { return car(num(5)) == nil(); }},
    {"nth past a dotted end yields nil", "c_error_func:not PAIR for CDR\n",
     [] { return nth(3, cons(num(1), num(2))) == nil(); }},
    {"c_movecell into nil writes nothing", "serr: attempt to replace cell with NIL in c_movecell\n",
     [] { c_movecell(nil(), num(3)); return nil()->type == CONSTANT; }},
    {"c_replace by a big string leaves the target", "serr:c_copycell not defined for BIGSTRING\n",
     [] {
       Cell* target = reference(list2(num(1), num(2)));
       Cell* big = str("four");
       bool same = c_replace(target, big) == target && fixnum_of(car_(target)) == 1;
       purge(target);
       erase(big);
       return same;
     }},
    {"c_replace into its own part leaves the target", "c_error:circular structure in c_replace\n",
     [] {
       Cell* target = reference(list2(num(1), num(2)));
       Cell* outer = reference(list2(num(0), target));
       bool same = c_replace(target, outer) == target && fixnum_of(car_(target)) == 1;
       purge(outer);
       purge(target);
       return same;
     }},
    {"set of a number leaves it a number", "printed a cell of type 2\nc_error: can't set to a nonidentifier or constant\n",
     [] {
       Cell* n = num(5);
       set(n, t());
       return n->type == FIXNUM && fixnum_of(n) == 5;
     }},
    {"value of a number yields nil", "c_error::value: cannot value non-identifyer\n",
     [] { return value(num(5)) == nil(); }},
    {"symbol-name of a number yields nil", "serr:non-symbol passed to symbol-name\n",
     [] { return nameof(num(5)) == nil(); }},
    {"pname of nil yields an empty text", "serr:nil passed to pname\n",
     [] { return pname(nil())[0] == '\0'; }},
    {"symbol-value of an unset identifier yields nil", "c_error::value: cannot value non-symbol\n",
     [] { return bsymval(cons(lookup("never-given-a-value"), nil())) == nil(); }},
    {"slot without a class that holds it yields nil", "c_error:object has no slot\n",
     [] { return bslot(list2(lookup("classless"), lookup("wings"))) == nil(); }},
    {"defconstant of a number leaves it a number", "printed a cell of type 2\nc_error: can't set to a nonidentifier or constant\n",
     [] {
       Cell* n = num(5);
       bdefconstant(list2(n, num(6)));
       return n->type == FIXNUM;
     }},
    {"get on a malformed property list finds nothing", "c_error_func:not PAIR for CAR\n",
     [] { return getprop(cons(nil(), cons(num(1), nil())), nil()) == nil(); }},
    {"put on a malformed property list writes no element", "c_error_func:not PAIR for CAR\n",
     [] {
       Cell* element = num(1);
       Cell* plist_owner = cons(nil(), cons(element, nil()));
       eputprop(plist_owner, t(), nil());
       return cdr_(element) == nil() && element->type == FIXNUM;
     }},
    {"a missing argument of put is taken as nil", "c_error_func:not PAIR for CAR\n",
     [] {
       Cell* args = list2(lookup("owner"), lookup("key"));  // no value
       bputprop(args);
       return getprop(lookup("owner"), lookup("key")) == nil() && nil()->type == CONSTANT;
     }},
    {"get_cell without a block yields nil", "serr:no more free memory\n",
     [] {
       use_up_the_pool();
       allocator.fail_after = 0;
       Cell* c = get_cell();
       allocator.fail_after = -1;
       return c == nil();
     }},
    {"a string without a block yields nil", "serr:no more free memory\n",
     [] {
       allocator.fail_after = 0;
       Cell* s = str("no room for this");
       allocator.fail_after = -1;
       return s == nil();
     }},
    {"lookup without a block yields nil", "serr:no more free memory\n",
     [] {
       use_up_the_pool();
       allocator.fail_after = 0;
       Cell* ident = lookup("refused-identifier");
       allocator.fail_after = -1;
       return ident == nil() && rdsym(str("refused-identifier")) == nil();
     }},
};

// nil as it must stay: a constant, its own value, its name in its list.
bool nil_intact(Cell* plist) {
  Cell* n = nil();
  return n->type == CONSTANT && n->count == COUNT_MAX && car_(n) == n && cdr_(n) == plist &&
         is_string(nameof(n)) && strcmp(string_bytes(nameof(n)), "nil") == 0;
}

struct Returned {
  const ReturningCase* c;
  bool harmless;
  bool nil_kept;
  std::string diagnostics;
};

void returning_step(Returned* r) {
  Cell* plist = cdr_(nil());
  size_t mark = running_task()->diagnostics.size();
  r->harmless = r->c->harmless();
  r->diagnostics = running_task()->diagnostics.substr(mark);
  r->nil_kept = nil_intact(plist);
}

// ---------------------------------------------------------------- stack margin

constexpr int DEEP = 20000;
constexpr uintptr_t REPORT_FRAME = 128;  // the report's own frames below the check

// Two equal structures nested DEEP levels in the car.
Cell* deep_a;
Cell* deep_b;

void build_deep(void*) {
  Cell* a = nil();
  Cell* b = nil();
  for (int i = 0; i < DEEP; i++) {
    a = cons(a, nil());
    b = cons(b, nil());
  }
  deep_a = a;  // temporaries: nothing takes them back, and a reference would
  deep_b = b;  // itself recurse as deep
}

struct DeepCase {
  const char* what;
  void (*walk)();
};

const DeepCase DEEP_CASES[] = {
    {"equal", [] { equal(deep_a, deep_b); }},
    {"c_circularp", [] { c_circularp(t(), deep_a); }},
    {"hashany", [] { hashany(deep_a); }},
    {"match", [] { match(deep_a, deep_b); }},
};

struct Deep {
  const DeepCase* c;
  bool completed;
  std::string diagnostics;
};

void deep_step(Deep* d) {
  static const DeepCase* current;
  current = d->c;
  Transcript out;
  size_t mark = running_task()->diagnostics.size();
  d->completed = run_guarded([](Transcript&) { current->walk(); }, out);
  d->diagnostics = running_task()->diagnostics.substr(mark);
}

// ---------------------------------------------------------------- refused allocations

// A control block's life on a task of its own: start-up, work that
// allocates in every way the objects do, tear-down. Each part runs under a
// recovery point, so that an unwinding report abandons that part only. The
// facility's own part (the argument lists and values made here) holds every
// big string from the moment it exists, so that whatever is left over is
// the objects' doing.

// The identifier's new value, a string; nil when refused.
Cell* set_text(const char* name, const char* text) {
  Cell* var = lookup(name);
  Cell* s = var == nil() ? nil() : str(text);
  if (s != nil()) set(var, s);
  return s;
}

// Each operation that makes a string starts with the pool used up, so that
// its cells need a new block too.
void work(Transcript&) {
  use_up_the_pool();
  lookup("a-name-of-some-length");
  lookup("xy");
  Cell* owner = lookup("owner");
  Cell* value = set_text("value", "a property value");
  Cell* args = reference(cons(owner, list2(lookup("key"), value)));
  use_up_the_pool();
  bputprop(args);
  purge(args);
  args = reference(cons(num(100000), nil()));
  use_up_the_pool();
  bgensym(args);
  purge(args);
  Cell* many = nil();
  for (int i = 0; i < CELLS_PER_BLOCK + 200; i++) many = cons(num(i), many);
  set(lookup("many"), many);
  set_text("text", "a first big string");
  set_text("text", "a second big string");
  remprop(owner, lookup("key"));
}

// A string stream as the reader makes one: its record lives in the text of
// a big string that the record holds, and it holds the string it reads.
void open_string_stream(const char* name, const char* text) {
  Cell* var = lookup(name);
  Cell* stream = var == nil() ? nil() : newocell(nullptr);
  if (stream == nil()) return;
  set(var, stream);
  Cell* source = set_text("stream-text", text);
  Cell* holder = source == nil() ? nil() : newscell(nullptr, static_cast<int32_t>(sizeof(StringStream)));
  if (holder == nil()) return;
  auto* record = reinterpret_cast<StringStream*>(string_bytes(holder));
  *record = StringStream{STRING_STREAM_MAGIC, string_length(source), 0, string_bytes(source), source, holder};
  reference(source);
  stream->car = reinterpret_cast<Word>(record);
}

void open_streams(Transcript&) {
  open_string_stream("reading", "(a string stream's text)");
  // Shares only the high half of the magic; its would-be string pointers
  // point nowhere.
  static uint32_t stream_like[8] = {STRING_STREAM_MAGIC | 0x5a5a, 16, 16, 16, 16, 16, 16, 16};
  set(lookup("stream-like"), newocell(stream_like));
}

struct Life {
  Lcb* block;
  int fail_after;
  bool keep_failing;
};

void life_step(Life* life) {
  Transcript out;
  static Lcb* block;
  block = life->block;
  allocator.fail_after = life->fail_after;
  allocator.keep_failing = life->keep_failing;
  if (run_guarded([](Transcript&) { start_interpreter(block); }, out)) {
    run_guarded(work, out);
    run_guarded(open_streams, out);
  }
  allocator.fail_after = -1;
  allocator.keep_failing = false;
  FreeLcb(current_lcb());
}

// Lives one after another, the allocation after the first `refused_at`
// refused; the first life refuses nothing and counts the allocations. Each
// must give back with kfree exactly what kmalloc gave it.
std::string lives(HarnessTask* task, bool keep_failing, long* allocations_of_a_life) {
  std::string faults;
  for (int refused_at = -1; refused_at < *allocations_of_a_life; refused_at++) {
    long allocations = allocator.allocations, refused = allocator.refused, frees = allocator.frees;
    long bad = allocator.bad_frees;
    size_t log_lines = kernel_log.size();
    Life life{new_block(), refused_at, keep_failing};
    task->record.block = life.block;
    task->diagnostics.clear();
    on(task, life_step, &life);
    task->record.block = nullptr;
    long given = allocator.allocations - allocations - (allocator.refused - refused);
    if (refused_at < 0) *allocations_of_a_life = given - 1;  // the control block is the facility's
    bool leaked = false;
    for (size_t i = allocator.live.size(); i-- > 0;) {
      const Block b = allocator.live[i];
      if (b.owner != task && b.address != life.block) continue;
      leaked = true;  // given back here, so that the next life starts clean
      allocator.live.erase(allocator.live.begin() + static_cast<long>(i));
      free(b.address);
    }
    if (given != allocator.frees - frees || leaked || allocator.bad_frees != bad ||
        kernel_log.size() != log_lines)
      faults += " " + std::to_string(refused_at) + ": kmalloc " + std::to_string(given) + ", kfree " +
                std::to_string(allocator.frees - frees) + (kernel_log.size() != log_lines ? ", logged " + kernel_log.back() : "") +
                ";";
  }
  return faults;
}

}  // namespace

void check_returning_diagnostics() {
  diagnostics_return = true;
  for (const ReturningCase& c : RETURNING_CASES) {
    Returned r{&c, false, false, ""};
    on(task_b, returning_step, &r);
    check(r.harmless && r.nil_kept && r.diagnostics == c.report,
          std::string("with diagnostics that return: ") + c.what, r.diagnostics);
  }
  diagnostics_return = false;
}

void check_stack_margin() {
  check(2 * KERNEL_STACK_MARGIN >= KERNEL_STACK_SIZE, "deep recursion stops while half the stack is still free",
        std::to_string(KERNEL_STACK_MARGIN) + " of " + std::to_string(KERNEL_STACK_SIZE) + " bytes");
  run_on_task(task_a, build_deep, nullptr);
  uintptr_t base = reinterpret_cast<uintptr_t>(task_a->stack);
  for (bool returning : {false, true}) {
    diagnostics_return = returning;
    for (const DeepCase& c : DEEP_CASES) {
      task_a->lowest_report = UINTPTR_MAX;
      Deep d{&c, false, ""};
      on(task_a, deep_step, &d);
      uintptr_t kept = task_a->lowest_report - base;
      check(d.completed == returning && d.diagnostics == "serr:nesting too deep for the stack\n" &&
                kept + REPORT_FRAME >= KERNEL_STACK_MARGIN,
            std::string(c.what) + " of a structure " + std::to_string(DEEP) +
                " deep stops with one report, the stack margin intact" +
                (returning ? " (the report returns)" : ""),
            d.diagnostics + std::to_string(kept) + " bytes above the stack base at the report, margin " +
                std::to_string(KERNEL_STACK_MARGIN));
    }
  }
  diagnostics_return = false;
}

void check_refused_allocations() {
  HarnessTask* task = new_task("task C", nullptr);
  long allocations_of_a_life = 0;
  for (bool returning : {false, true})
    for (bool keep_failing : {false, true}) {
      diagnostics_return = returning;
      std::string faults = lives(task, keep_failing, &allocations_of_a_life);
      diagnostics_return = false;
      check(faults.empty() && allocations_of_a_life > 0,
            std::string("an allocation refused at each of the ") + std::to_string(allocations_of_a_life) +
                " points of a block's life (" + (keep_failing ? "and every one after" : "once") + ", " +
                (returning ? "diagnostics that return" : "unwinding diagnostics") +
                ") leaves kmalloc and kfree equal after tear-down",
            faults);
    }
  check(!task->guard_hit, "no life reached the task structure at the stack's base (task C)",
        std::to_string(task->deepest) + " stack bytes used");
}

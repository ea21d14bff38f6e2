// layout.cpp: what the facility relies on bit for bit: the control block's
// start values, the extension's bytes, the record's third word, the size of
// a cell block, and property lists kept apart per task.
#include <string.h>

#include "commn.h"
#include "gc.h"
#include "harness.h"
#include "symtab.h"

namespace {

// Rejects any cell that is neither IDENT nor CONSTANT before reading a property, then requires the
// value under the current control block's pname key to be a string equal to name.
bool named(Cell* ident, const char* name) {
  if (ident->type != IDENT && ident->type != CONSTANT) return false;
  Cell* text = getprop(ident, current_lcb()->pname_key);
  return is_string(text) && strcmp(string_bytes(text), name) == 0;
}

// ---------------------------------------------------------------- start values

struct Field {
  const char* name;
  // A pointer to member, so one table entry can read the same Cell* field from whichever control
  // block is current.
  Cell* Lcb::*field;
  const char* ident;  // the identifier it holds; null: nil
};

// Each entry with an identifier must hold that interned identifier once start-up has run, and each
// entry with a null identifier must still hold the embedded nil.
const Field IDENT_FIELDS[] = {
    {"end-of-file marker", &Lcb::eof, "_*eof*"},
    {"lpar", &Lcb::lpar, "lpar"},
    {"rpar", &Lcb::rpar, "rpar"},
    {"quote prefix", &Lcb::quote_prefix, "'"},
    {"quote", &Lcb::quote, "quote"},
    {"backquote prefix", &Lcb::backquote_prefix, "`"},
    {"backquote", &Lcb::backquote, "backquote"},
    {"comma prefix", &Lcb::comma_prefix, ","},
    {"comma", &Lcb::comma, "comma"},
    {"comma-at prefix", &Lcb::comma_at_prefix, ",@"},
    {"comma-at", &Lcb::comma_at, "comma-at"},
    {"quser1 prefix", &Lcb::quser1_prefix, "#!"},
    {"quser1", &Lcb::quser1, "quser1"},
    {"quser2 prefix", &Lcb::quser2_prefix, "#?"},
    {"quser2", &Lcb::quser2, "quser2"},
    {"function prefix", &Lcb::function_prefix, "#'"},
    {"function", &Lcb::function, "function"},
    {"period", &Lcb::period, "period"},
    {"wildcard", &Lcb::wildcard, "*"},
    {"class key", &Lcb::class_key, "class"},
    // Set by the evaluator's start-up, which is the facility's.
    {"lambda", &Lcb::lambda, nullptr},
    {"macro", &Lcb::macro, nullptr},
    {"lambdaq", &Lcb::lambdaq, nullptr},
    {"&rest", &Lcb::rest, nullptr},
    {"&optional", &Lcb::optional, nullptr},
    {"current token", &Lcb::token, nullptr},
    {"thrown value", &Lcb::thrown, nullptr},
};

struct Constant {
  const char* name;
  // The cell is embedded in the control block itself rather than pointed to, so checks compare
  // against its address inside the block.
  Cell Lcb::*cell;
  bool interned;
};

const Constant CONSTANTS[] = {
    {"pname", &Lcb::pname_cell, true},
    {"nil", &Lcb::nil_cell, false},
    {"unbound", &Lcb::unbound_cell, true},
    {"t", &Lcb::t_cell, true},
};

// Walks every bucket head's chain from its cdr up to the embedded nil, comparing each element's
// car with ident, so the cost is linear in the whole table.
bool filed(Lcb* l, Cell* ident) {
  for (Cell& head : l->symtab)
    for (Cell* p = cdr_(&head); p != &l->nil_cell; p = cdr_(p))
      if (car_(p) == ident) return true;
  return false;
}

// Collects results while the task runs, so that check is called afterwards, outside the task.
struct Observed {
  std::vector<std::pair<std::string, bool>> results;
  void note(const std::string& what, bool ok) { results.emplace_back(what, ok); }
};

// Runs InitLcb alone, before cells or symbols exist; a block fill equal to CELLS_PER_BLOCK marks
// the current block as full, so the first get_cell must take a new block.
void after_init_lcb(Observed* o) {
  Lcb* l = current_lcb();
  InitLcb(l);
  o->note("block list null", l->blocks == nullptr);
  o->note("block fill 1000", l->block_fill == CELLS_PER_BLOCK);
  o->note("free count 0", l->free_count == 0);
  o->note("lowest watermark 0", l->lowest_watermark == 0);
  o->note("pool size 0", l->pool_size == 0);
  o->note("string bytes 0", l->string_bytes == 0);
  o->note("free list nil", l->free_list == &l->nil_cell);
  o->note("extensions flag 0", l->extensions == 0);
  o->note("trace flag 0", l->trace == 0);
  o->note("trace depth 0", l->trace_depth == 0);
  o->note("current token nil", l->token == &l->nil_cell);
  o->note("current character a blank", l->ch == ' ');
  o->note("line counter 1", l->line == 1);
  o->note("thrown value nil", l->thrown == &l->nil_cell);
}

// Must follow after_init_lcb on the same task, since it relies on the block InitLcb prepared, then
// starts cells before the symbol table.
void after_start(Observed* o) {
  Lcb* l = current_lcb();
  InitCells();
  InitSymtab();
  o->note("pname key the embedded pname", l->pname_key == &l->pname_cell);
  o->note("unbound the embedded unbound", l->unbound_c == &l->unbound_cell);
  o->note("t the embedded t", l->t_c == &l->t_cell);
  for (const Field& f : IDENT_FIELDS) {
    Cell* held = l->*f.field;
    // For a null identifier, only nil passes; otherwise the field must hold the IDENT of that
    // name, be the very cell lookup returns, and carry a count of at least 2.
    bool ok = f.ident == nullptr ? held == &l->nil_cell
                                 : held->type == IDENT && named(held, f.ident) && lookup(f.ident) == held &&
                                       held->count >= 2;  // its bucket and the field
    o->note(std::string(f.name) + (f.ident ? std::string(" the identifier ") + f.ident : " nil"), ok);
  }
  for (const Constant& c : CONSTANTS) {
    Cell* k = &(l->*c.cell);
    // The property list must be exactly one pair, whose first element's car is the embedded pname
    // constant.
    Cell* plist = cdr_(k);
    bool one_name = is_pair(plist) && cdr_(plist) == &l->nil_cell && car_(car_(plist)) == &l->pname_cell &&
                    named(k, c.name);
    o->note(std::string("constant ") + c.name + ": a constant of count 32767, its own value, one name",
            k->type == CONSTANT && k->count == COUNT_MAX && car_(k) == k && one_name);
    // nil is the one constant expected outside the table, yet the lookup checked below must still
    // give the embedded nil.
    o->note(std::string("constant ") + c.name + (c.interned ? " filed" : " not filed"), filed(l, k) == c.interned);
  }
  o->note("lookup of \"nil\" gives the nil constant", lookup("nil") == &l->nil_cell);
}

// ---------------------------------------------------------------- cell block

struct BlockTaken {
  CellBlock* older;
  CellBlock* newest;
  Cell* cell;
  size_t size;
  void* address;
};

// Drains the free list and fills the current block through get_cell, so the next get_cell has to
// allocate a fresh block; the blocks are recorded before and after that call.
void take_a_new_block(BlockTaken* b) {
  Lcb* l = current_lcb();
  while (l->free_count > 0 || l->block_fill < CELLS_PER_BLOCK) get_cell();
  b->older = l->blocks;
  b->cell = get_cell();
  b->newest = l->blocks;
  // The newest live allocation is taken to be the block that get_cell just allocated.
  b->size = allocator.live.back().size;
  b->address = allocator.live.back().address;
}

// ---------------------------------------------------------------- properties per task

struct Plist {
  long value;
  std::string names;  // the keys of symbol-plist, in order
};

void put_and_list(Plist* p) {
  Cell* owner = lookup("shared-name");
  // Each argument list is referenced for the call and purged afterwards; the value is replaced by
  // what get returns, so each task reads back only its own put.
  Cell* args = reference(cons(owner, cons(lookup("weight"), cons(newicell(p->value), nil()))));
  bputprop(args);
  purge(args);
  args = reference(cons(owner, cons(lookup("weight"), nil())));
  p->value = fixnum_of(bgetprop(args));
  purge(args);
  args = reference(cons(owner, nil()));
  Cell* list = bplist(args);
  // Steps two cells at a time because a property list alternates keys and values; only the keys
  // are collected.
  for (Cell* l = list; l != nil(); l = cdr_(cdr_(l))) p->names += std::string(string_bytes(nameof(car_(l)))) + " ";
  // The list that bplist returns is erased here once its keys are read.
  erase(list);
  purge(args);
}

}  // namespace

void check_start_values() {
  Observed o;
  Lcb* block = new_block();
  HarnessTask* fresh = new_task("task of the start values", block);
  // Both steps run on the same fresh task and in this order; free_step then tears the block down
  // after the checks.
  on(fresh, after_init_lcb, &o);
  on(fresh, after_start, &o);
  for (const auto& [what, ok] : o.results) check(ok, "start value: " + what);
  Freed freed{};
  on(fresh, free_step, &freed);
}

// The extension read as bytes after the error-tag fields, as the facility's
// objects see it: semaphore (count, sleepers, wait-queue lock, list head
// next and prev), the word, the pointer, the area.
void check_extension_layout() {
  Lcb* block = new_block();
  HarnessTask* fresh = new_task("task of the layout", block);
  // Only InitLcb runs, so the extension holds exactly the bytes InitLcb leaves, and no start-up
  // allocations need freeing.
  on(fresh, +[](Freed*) { InitLcb(current_lcb()); }, static_cast<Freed*>(nullptr));
  const char* base = reinterpret_cast<const char*>(block);
  // The extension begins right after the pointer-sized recovery field.
  size_t ext = offsetof(Lcb, recovery) + sizeof(void*);
  auto word = [&](size_t offset) {
    uint32_t w;
    memcpy(&w, base + ext + offset, sizeof w);
    return w;
  };
  // The expected words are the addresses of the list head at offset 12 and of the area at offset
  // 28, cut to 32 bits like the words read.
  uint32_t list_head = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base + ext + 12));
  uint32_t area = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base + ext + 28));
  bool zero = true;
  for (size_t i = 0; i < 1032; i++) zero = zero && base[ext + 28 + i] == 0;
  check(word(0) == 1 && word(4) == 0 && word(8) == 1, "extension bytes 0-11: semaphore count 1, no sleepers, wait queue unlocked");
  check(word(12) == list_head && word(16) == list_head, "extension bytes 12-19: the wait list empty, pointing at itself");
  check(word(20) == 0 && word(24) == area, "extension bytes 20-27: the word 0, the pointer at the area's first byte");
  // The size equality makes the 1032-byte area the last thing in the control block.
  check(zero && sizeof(Lcb) == ext + 28 + 1032, "extension bytes 28-1059: the 1032-byte area, zero, ending the block",
        std::to_string(sizeof(Lcb) - ext) + " bytes of extension");
  // With no start-up, the block is released directly rather than through free_step.
  kfree(block);
}

void check_cell_block_size() {
  BlockTaken b{};
  on(task_b, take_a_new_block, &b);
  // 12004 bytes is a 4-byte link followed by 1000 cells of 12 bytes each.
  check(b.size == 12004 && b.address == b.newest && b.newest->older == b.older && b.cell == &b.newest->cells[0],
        "a new cell block is one kmalloc of 12004 bytes: the link to the older block, then 1000 cells",
        std::to_string(b.size) + " bytes");
}

// The facility's first two record words lead to task A's block: the objects
// must take the third.
void check_third_word() {
  Lcb* block = new_block();
  HarnessTask* decoy = new_task("task with a decoy record", block);
  // Both leading words point at task A's block, so a block found through either of them would put
  // the decoy's identifiers in task A's table.
  decoy->record.facility_words[0] = reinterpret_cast<Word>(task_a->record.block);
  decoy->record.facility_words[1] = reinterpret_cast<Word>(task_a->record.block);
  Start start{block};
  on(decoy, start_step, &start);
  struct Seen { bool own; bool in_a; };
  Seen seen{};
  // The unary plus turns each captureless lambda into a plain function pointer; 22 below is the
  // length of the name.
  on(decoy, +[](Seen* s) { s->own = lookup("only-in-the-third-word") != nil() && current_lcb() != task_a->record.block; },
     &seen);
  on(task_a, +[](Seen* s) { s->in_a = rdsym(newscell("only-in-the-third-word", 22)) != nil(); }, &seen);
  check(seen.own && !seen.in_a, "the control block is the record's third word, not its first or second");
  Freed freed{};
  on(decoy, free_step, &freed);
}

void check_plists_per_task() {
  Plist a{1, ""};
  Plist b{2, ""};
  on(task_a, put_and_list, &a);
  on(task_b, put_and_list, &b);
  Plist a_again{3, ""};
  on(task_a, put_and_list, &a_again);
  // Task A runs again after task B, and each property list must still show only pname and a single
  // weight key.
  check(a.value == 1 && b.value == 2 && a_again.value == 3 && b.names == "pname weight " &&
            a_again.names == "pname weight ",
        "put and get in the second task keep their own property list", b.names);
}

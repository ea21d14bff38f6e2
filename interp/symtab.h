// symtab.h: identifiers, the symbol table, values, property lists, and the
// registration of builtins.
#pragma once

#include "commn.h"

// ---------------------------------------------------------------- symtab
// Identifiers, the symbol table, values and property lists.

extern "C" {
Cell* newidcell(Cell* name);
Cell* new_constant(const char* name, Cell* cell, Cell* value);
void intern_sym(Cell* ident);
Cell* lookup(const char* name);
Cell* addsym(Cell* name, Cell* key);
Cell* outsym(Cell* name, Cell* key);
Cell* eputprop(Cell* ident, Cell* value, Cell* key);
Cell* getprop(Cell* ident, Cell* key);
Cell* remprop(Cell* ident, Cell* key);
Cell* nameof(Cell* ident);
char* pname(Cell* ident);
int hashstr(const char* bytes, int length);
int hashany(Cell* key);
int hashanyaux(Cell* key);
Cell* match(Cell* pattern, Cell* datum);
Cell* rdsym(Cell* query);
Cell* insym(Cell* query);
void set(Cell* ident, Cell* value);
Cell* value(Cell* ident);
Cell* boundp(Cell* ident);
void InitSymtab();
}

// Helpers defined in the header are static inline: the kernel objects must
// define no global symbol beyond their fixed list.

// The bucket that filing and every search use for a key: hashany mapped into
// 0..256 (hashstr can be negative, down to -256, for bytes of 128 or more).
static inline int bucket_index(int hash) { return hash < 0 ? hash + SYMTAB_SIZE : hash; }
static inline int bucket_of(Cell* key) { return bucket_index(hashany(key)); }

// Registers builtins in table order: each name gets a SUBR or FSUBR value.
struct Builtin {
  const char* name;
  Native fn;
  bool special;  // FSUBR: receives its arguments unevaluated
};
static inline void register_builtins(const Builtin* table, size_t n) {
  for (size_t i = 0; i < n; i++)
    set(lookup(table[i].name), table[i].special ? newffcell(table[i].fn) : newfcell(table[i].fn));
}
#define ORU_COUNT_OF(table) (sizeof(table) / sizeof((table)[0]))

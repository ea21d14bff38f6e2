// symindex.cpp: the index of the symbol table by bucket and print name, an
// open-addressing hash table with linear probing. A slot holds the first
// identifier of one bucket with one name; the name is read from the
// identifier itself, so a slot costs no allocation of its own.
#include "symindex.h"
#include "symtab.h"

#include <string.h>

#include <vector>

namespace {

struct Slot {
  Cell* ident;    // null: an empty slot
  uint32_t hash;  // of the bucket and the name
  int32_t bucket;
};

struct NameIndex {
  const Lcb* owner = nullptr;  // the control block whose table it indexes; null when stale
  std::vector<Slot> slots;     // a power of two in number, at most half of them filled
  size_t filled = 0;
};

NameIndex name_index;

constexpr size_t MIN_SLOTS = 1024;

// FNV-1a over the bucket number and the name's bytes.
uint32_t hash_of(int bucket, const char* bytes, size_t length) {
  uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char byte) { h = (h ^ byte) * 16777619u; };
  mix(static_cast<unsigned char>(bucket));
  mix(static_cast<unsigned char>(bucket >> 8));
  for (size_t i = 0; i < length; i++) mix(static_cast<unsigned char>(bytes[i]));
  return h;
}

uint32_t hash_of(int bucket, Cell* name) {
  return hash_of(bucket, string_bytes(name), static_cast<size_t>(string_length(name)));
}

bool same_text(Cell* a, const char* bytes, size_t length) {
  return static_cast<size_t>(string_length(a)) == length && memcmp(string_bytes(a), bytes, length) == 0;
}

bool same_text(Cell* a, Cell* b) {
  return same_text(a, string_bytes(b), static_cast<size_t>(string_length(b)));
}

// The print name of a filed identifier when it is a string, else null.
Cell* string_name(Cell* ident) {
  Cell* name = nameof(ident);
  return is_string(name) ? name : nullptr;
}

size_t mask() { return name_index.slots.size() - 1; }

// The slot of the bucket's entry for the name, or the empty slot where it goes.
size_t probe(int bucket, uint32_t hash, const char* bytes, size_t length) {
  for (size_t i = hash & mask();; i = (i + 1) & mask()) {
    const Slot& s = name_index.slots[i];
    if (!s.ident || (s.hash == hash && s.bucket == bucket && same_text(string_name(s.ident), bytes, length)))
      return i;
  }
}

size_t probe(int bucket, uint32_t hash, Cell* name) {
  return probe(bucket, hash, string_bytes(name), static_cast<size_t>(string_length(name)));
}

void grow_if_half_full() {
  if (2 * (name_index.filled + 1) <= name_index.slots.size()) return;
  std::vector<Slot> old(name_index.slots.size() * 2, Slot{});
  old.swap(name_index.slots);
  for (const Slot& s : old) {
    if (!s.ident) continue;
    size_t i = s.hash & mask();
    while (name_index.slots[i].ident) i = (i + 1) & mask();
    name_index.slots[i] = s;
  }
}

// Files ident under its name in the bucket; a newer identifier of the same
// name takes the entry over, unless only a missing entry is to be filled.
void enter(int bucket, Cell* ident, bool replace) {
  Cell* name = string_name(ident);
  if (!name) return;
  grow_if_half_full();
  uint32_t hash = hash_of(bucket, name);
  Slot& s = name_index.slots[probe(bucket, hash, name)];
  if (s.ident && !replace) return;
  if (!s.ident) name_index.filled++;
  s = Slot{ident, hash, bucket};
}

// Empties slot i; the entries after it that probing would no longer reach
// move back into the gap.
void erase(size_t i) {
  for (size_t j = (i + 1) & mask(); name_index.slots[j].ident; j = (j + 1) & mask()) {
    size_t home = name_index.slots[j].hash & mask();
    if (((j - home) & mask()) >= ((j - i) & mask())) {
      name_index.slots[i] = name_index.slots[j];
      i = j;
    }
  }
  name_index.slots[i] = Slot{};
  name_index.filled--;
}

Cell* bucket_list(int bucket) { return cdr_(&current_lcb()->symtab[bucket]); }

bool is_current() { return name_index.owner == current_lcb(); }

// Each bucket from its head: the first identifier of each name is the one a
// walk of the bucket finds.
void rebuild() {
  name_index.slots.assign(MIN_SLOTS, Slot{});
  name_index.filled = 0;
  name_index.owner = current_lcb();
  for (int b = 0; b < SYMTAB_SIZE; b++)
    for (Cell* l = bucket_list(b); l != nil(); l = cdr_(l)) enter(b, car_(l), false);
}

}  // namespace

Cell* indexed_text(int bucket, const char* bytes, size_t length) {
  if (!is_current()) rebuild();
  const Slot& s = name_index.slots[probe(bucket, hash_of(bucket, bytes, length), bytes, length)];
  return s.ident ? s.ident : nil();
}

Cell* indexed_ident(int bucket, Cell* name) {
  return indexed_text(bucket, string_bytes(name), static_cast<size_t>(string_length(name)));
}

void index_filed(int bucket, Cell* ident) {
  if (is_current()) enter(bucket, ident, true);  // else the rebuild finds it in the bucket
}

void index_unfiled(Cell* ident) {
  Cell* name = is_current() ? string_name(ident) : nullptr;
  if (!name) return;
  for (int b = 0; b < SYMTAB_SIZE; b++) {
    size_t i = probe(b, hash_of(b, name), name);
    if (name_index.slots[i].ident != ident) continue;
    erase(i);
    for (Cell* l = bucket_list(b); l != nil(); l = cdr_(l)) {  // an older one of that name
      Cell* older = string_name(car_(l));
      if (older && same_text(older, name)) {
        enter(b, car_(l), false);
        break;
      }
    }
    return;
  }
}

void index_names_changed() { name_index.owner = nullptr; }

// symindex.h: an index of the symbol table by bucket and print name, so that
// finding an identifier by name costs no walk of its bucket. User space only:
// the kernel build walks the buckets. The buckets stay the one record of what
// is filed; the index follows them as identifiers are filed and taken out, and
// is rebuilt from them after anything that may change a print name in place.
#pragma once
#include "cell.h"

// The first identifier of the bucket whose print name is a string of the
// same bytes as name (a STRING or BIGSTRING), or nil.
Cell* indexed_ident(int bucket, Cell* name);

// The same for a name given as its bytes.
Cell* indexed_text(int bucket, const char* bytes, size_t length);

// ident has just been pushed in front of the bucket.
void index_filed(int bucket, Cell* ident);

// ident has just been taken out of its bucket, its print name as filed.
void index_unfiled(Cell* ident);

// A print name may have changed in place, or the table been made anew: the
// index is rebuilt before its next use.
void index_names_changed();

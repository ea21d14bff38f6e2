// unix.h: time, processes, environment and files.
#pragma once
#include <time.h>

#include "cell.h"

// Registers the builtins and returns the start-up file: LISPINIT, else "init.lsp".
// From here on a child ends without leaving a zombie unless it is awaited
// the way system awaits its own (unix.cpp, ChildWait).
const char* InitOS();

// Called in a child made by fork. Such a child shares standard input's file
// offset with its parent, and the C library's exit would move that offset
// back to where the child stopped reading, making the parent read forms a
// second time; exit then flushes the output and leaves without touching it.
void mark_forked_child();

// The integers of get-decoded-time for a moment, in local time: second,
// minute, hour, day of the month, month (1-12), years since 1900, and day of
// the week (Monday = 0).
constexpr int DECODED_FIELDS = 7;
void decode_time(time_t when, int fields[DECODED_FIELDS]);

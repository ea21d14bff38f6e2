// lispmath.h: the math module's interface: numbers, strings and conversions, catch and throw, argument signatures.
#pragma once
#include "cell.h"

// Checks the kinds and the number of evaluated arguments against a signature
// (one letter per position: s string, S string or nil, i integer, I integer
// or nil). Returns the argument count; reports and unwinds otherwise.
int oru_check_args(const char* name, const char* signature, int minimum, int maximum, Cell* args);

// The path wildcard matcher behind streq3: "*" matches any run of bytes,
// "+" any run without "/", a backslash quotes the next byte. Works on byte
// counts; neither copies nor allocates.
bool path_match(const char* pattern, int32_t pattern_length, const char* subject,
                int32_t subject_length);

// (fn a b) for the arithmetic builtins + - * < > given two FIXNUMs: the value
// the builtin itself would return, made without an argument list; null for
// any other builtin or argument.
Cell* fixnum_call(Native fn, Cell* a, Cell* b);

void InitMath();

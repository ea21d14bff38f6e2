// math.h: numbers, strings and conversions, catch and throw, argument signatures.
#pragma once
#include "cell.h"

int oru_check_args(const char* name, const char* signature, int minimum, int maximum, Cell* args);
void InitMath();

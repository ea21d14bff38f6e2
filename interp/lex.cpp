// lex.cpp: (in progress)
#include "cell.h"

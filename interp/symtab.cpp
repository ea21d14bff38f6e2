// symtab.cpp: (in progress)
#include "cell.h"

// lisp.cpp: (in progress)
#include "cell.h"

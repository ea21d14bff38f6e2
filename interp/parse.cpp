// parse.cpp: (in progress)
#include "cell.h"

// print.cpp: (in progress)
#include "cell.h"

// eval.cpp: (in progress)
#include "cell.h"

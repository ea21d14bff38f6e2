// commn.cpp: (in progress)
#include "cell.h"

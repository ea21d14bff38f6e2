// math.cpp: (in progress)
#include "cell.h"

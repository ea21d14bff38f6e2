// unix.cpp: (in progress)
#include "cell.h"

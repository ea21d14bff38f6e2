// ipc.cpp: (in progress)
#include "cell.h"

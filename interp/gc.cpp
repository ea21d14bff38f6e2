// gc.cpp: (in progress)
#include "cell.h"

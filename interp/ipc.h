// ipc.h: pipes, fork and System V semaphores.
#pragma once
#include "cell.h"

void InitIPC();

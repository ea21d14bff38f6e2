// unix.h: time, processes, environment and files.
#pragma once
#include "cell.h"

// Registers the builtins and returns the start-up file: LISPINIT, else "init.lsp".
const char* InitOS();

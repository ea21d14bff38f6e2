// script_main.cpp: the oruscript program.
#include "script.h"

int main(int argc, char** argv) { return oruscript_main(argc, argv); }

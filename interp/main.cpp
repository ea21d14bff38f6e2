// main.cpp: the orulisp program.
#include "lisp.h"

int main(int argc, char** argv) { return orulisp_main(argc, argv); }

// lisp.h: the program's start-up and top level.
#pragma once

int orulisp_main(int argc, char** argv);

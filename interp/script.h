// script.h: oruscript, files run as scripts and expressions from the command line.
#pragma once

// The whole program: its command line, start-up, the file or the
// expressions, and the exit status.
int oruscript_main(int argc, char** argv);

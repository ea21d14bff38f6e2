// term.h: the interactive loop on a terminal: lines read through a line
// editor with a history kept across sessions, and the interrupt key.
#pragma once

#include <stdio.h>

// True once term_begin has found standard input and output both terminals;
// until then, and on any other streams, nothing here is used.
extern bool on_terminal;

// On a terminal: sets up the editor and its history, and the interrupt key.
void term_begin();

// Waits for input on fd; false, with nothing read, once the interrupt key is
// pressed, whether before the wait or during it.
bool await_input(int fd);

// getc of a file, but on a terminal the interrupt key breaks off a wait for
// its bytes as an interrupt (take_interrupt), never as its end.
int file_getc(FILE* file);

// Standard input on a terminal, a line at a time.
int term_getc();
void term_ungetc(int ch);

// The prompt with the count of cells in use. The editor shows it with the
// next line it reads, unless the current line still holds something to read;
// until the form is read, the lines after that one get a continuation prompt.
void term_prompt(long used);

// The top level has read a whole form: lines read from here until the next
// prompt are input for the program's own reads, and get no prompt.
void term_form_read();

/* The native floor: naive fib and tak, built with -O2. */
#include <stdio.h>
#include <string.h>

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
static int tak(int x, int y, int z) {
  return y < x ? tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) : z;
}

int main(int argc, char **argv) {
  volatile int sink = 0;
  if (argc > 1 && strcmp(argv[1], "tak") == 0) {
    for (int i = 0; i < 150; i++) sink += tak(18, 12, 6);
    return sink == 150 * 7 ? 0 : 1;
  }
  for (int i = 0; i < 40; i++) sink += fib(25);
  return sink == 40 * 75025 ? 0 : 1;
}

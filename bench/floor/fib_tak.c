/* The native floor: naive fib and tak, built with -O2. */
#include <stdio.h>
#include <string.h>

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
static int tak(int x, int y, int z) {
  return y < x ? tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) : z;
}

int main(int argc, char **argv) {
  volatile int sink = 0;
  volatile int x = 18, y = 12, z = 6, n = 25;  /* read anew each round: no call is merged */
  if (argc > 1 && strcmp(argv[1], "tak") == 0) {
    for (int i = 0; i < 150; i++) sink += tak(x, y, z);
    return sink == 150 * 7 ? 0 : 1;
  }
  for (int i = 0; i < 40; i++) sink += fib(n);
  return sink == 40 * 75025 ? 0 : 1;
}

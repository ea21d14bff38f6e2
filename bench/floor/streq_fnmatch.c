/* The floor for path matching: the same table through the C library's fnmatch. */
#include <fnmatch.h>
#include <stdio.h>

static const char *patterns[] = {"/usr/*", "/usr/*/lib", "/usr/*/lib", "/tmp/*", "/home/*/.ssh/*",
                                 "lib*.so", "/etc/pass\\*", "/var/log/*.log", "/proc/*/status", "*.conf"};
static const char *paths[] = {"/usr/local/lib", "/usr/a/b/lib", "/tmp/a/b", "/tmp/x", "/home/ann/.ssh/id_rsa",
                              "libc.so", "/etc/passwd", "/var/log/syslog.log", "/proc/1234/status", "/etc/app.conf"};

int main(void) {
  int n = 0;
  for (int round = 0; round < 5000; round++) {
    n = 0;
    for (int p = 0; p < 10; p++)
      for (int s = 0; s < 10; s++)
        if (fnmatch(patterns[p], paths[s], 0) == 0) n++;
  }
  printf("%d\n", n);
  return n > 0 ? 0 : 1;
}

/* The floor for path matching: the streq3 workload's table through the C
 * library's fnmatch. Each pattern is written in fnmatch's language: "+" (any
 * run without "/") becomes "*" under FNM_PATHNAME, "*" (any run) stays "*"
 * without it. The .ssh pattern mixes both; under FNM_PATHNAME its last "*"
 * stops at a slash, which no path of the table puts there. 11 matches per
 * round, as streq3 finds. */
#include <fnmatch.h>
#include <stdio.h>

struct pattern {
  const char *text;
  int flags;
};

static const struct pattern patterns[] = {
    {"/usr/*", 0},           {"/usr/*/lib", FNM_PATHNAME}, {"/usr/*/lib", 0},
    {"/tmp/*", FNM_PATHNAME}, {"/home/*/.ssh/*", FNM_PATHNAME}, {"lib*.so", FNM_PATHNAME},
    {"/etc/pass\\*", 0},     {"/var/log/*.log", FNM_PATHNAME}, {"/proc/*/status", FNM_PATHNAME},
    {"*.conf", 0}};
static const char *paths[] = {"/usr/local/lib", "/usr/a/b/lib", "/tmp/a/b", "/tmp/x", "/home/ann/.ssh/id_rsa",
                              "libc.so", "/etc/passwd", "/var/log/syslog.log", "/proc/1234/status", "/etc/app.conf"};

int main(void) {
  int n = 0;
  for (int round = 0; round < 5000; round++) {
    n = 0;
    for (int p = 0; p < 10; p++)
      for (int s = 0; s < 10; s++)
        if (fnmatch(patterns[p].text, paths[s], patterns[p].flags) == 0) n++;
  }
  printf("%d\n", n);
  return n == 11 ? 0 : 1;
}

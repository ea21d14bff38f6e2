// Unit tests of the operating-system builtins: decoded time for fixed
// moments, and system, getenv and open called directly on argument lists.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "fixture.h"
#include "gc.h"
#include "symtab.h"

namespace {

struct DecodedCase {
  time_t when;
  int fields[DECODED_FIELDS];  // sec min hour mday month year-1900 weekday
};

TEST(DecodeTime, FieldsInUtc) {
  setenv("TZ", "UTC", 1);
  tzset();
  const DecodedCase cases[] = {
      {1704630896, {56, 34, 12, 7, 1, 124, 6}},   // a Sunday
      {1704672000, {0, 0, 0, 8, 1, 124, 0}},      // the Monday after
      {0, {0, 0, 0, 1, 1, 70, 3}},                // a Thursday
      {951868799, {59, 59, 23, 29, 2, 100, 1}},   // leap day, a Tuesday
      {2147483647, {7, 14, 3, 19, 1, 138, 1}},    // the last 32-bit second
  };
  for (const DecodedCase& c : cases) {
    int fields[DECODED_FIELDS];
    decode_time(c.when, fields);
    for (int i = 0; i < DECODED_FIELDS; i++)
      EXPECT_EQ(fields[i], c.fields[i]) << "moment " << c.when << ", field " << i;
  }
}

class OsBuiltins : public Interp {
 protected:
  static Cell* call(const char* name, Cell* args) { return cfr(value(lookup(name)))(args); }

  // The integer that system gives for a list of words.
  int system_status(std::initializer_list<const char*> words) {
    Cell* args = nil();
    for (auto it = words.end(); it != words.begin();) args = cons(str(*--it), args);
    reference(args);
    Cell* result = call("system", args);
    int status = fixnum_of(result);
    erase(result);
    purge(args);
    return status;
  }
};

TEST_F(OsBuiltins, SystemGivesTheRawStatusWord) {
  EXPECT_EQ(system_status({"sh", "-c", "exit 0"}), 0);
  EXPECT_EQ(system_status({"sh", "-c", "exit 1"}), 256);
  EXPECT_EQ(system_status({"sh", "-c", "kill -9 $$"}), SIGKILL);
  EXPECT_EQ(system_status({"/nonexistent/program"}), 127 * 256);
}

TEST_F(OsBuiltins, SystemPassesOnlyTwentyWords) {
  // sh -c takes the word after the command as $0; the rest count in $#.
  EXPECT_EQ(system_status({"sh", "-c", "exit $#", "zero", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                           "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"}),
            16 * 256);
}

// A child that system did not make, ending while system waits, is not taken
// for system's own, and is reaped once system is done. The program that
// system runs lets the other child end, and exits 1 only once it has seen
// that child as a zombie.
TEST_F(OsBuiltins, SystemTakesItsOwnChildAndReapsTheOthers) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    char byte;
    close(go[1]);
    _exit(read(go[0], &byte, 1) == 1 ? 7 : 8);
  }
  close(go[0]);
  std::string writer = std::to_string(go[1]);
  std::string pid = std::to_string(other);
  const char* program =
      "echo >&$1; n=0; until grep -qs '^State:.Z' /proc/$2/status || [ $n = 3000 ]; do sleep 0.02; "
      "n=$((n+1)); done; grep -qs '^State:.Z' /proc/$2/status && exit 1; exit 9";
  EXPECT_EQ(system_status({"sh", "-c", program, "sh", writer.c_str(), pid.c_str()}), 256);
  close(go[1]);
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(OsBuiltins, LongNamesAreUsedWhole) {
  std::string name(200, 'V');
  setenv(name.c_str(), "long-named", 1);
  Cell* args = reference(list({str(name.c_str())}));
  Cell* result = call("getenv", args);
  ASSERT_TRUE(is_string(result));
  EXPECT_STREQ(csr(result), "long-named");
  erase(result);
  purge(args);
  unsetenv(name.c_str());
  EXPECT_EQ(system_status({"sh", "-c", ("test ${#1} = 200 || exit 9; exit 0"), "sh", name.c_str()}), 0);
}

TEST_F(OsBuiltins, GetenvOfUnsetAndEmpty) {
  unsetenv("ORU_UNIT_UNSET");
  setenv("ORU_UNIT_EMPTY", "", 1);
  Cell* unset_args = reference(list({str("ORU_UNIT_UNSET")}));
  EXPECT_EQ(call("getenv", unset_args), nil());
  purge(unset_args);
  Cell* empty_args = reference(list({str("ORU_UNIT_EMPTY")}));
  Cell* empty = call("getenv", empty_args);
  ASSERT_TRUE(is_string(empty));
  EXPECT_EQ(string_length(empty), 0);
  erase(empty);
  purge(empty_args);
}

TEST_F(OsBuiltins, NonTextArgumentsAreRefusedBeforeAnythingRuns) {
  char dir_template[] = "/tmp/oru-unix-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string marker = std::string(dir_template) + "/ran";
  const char* builtins[] = {"system", "getenv", "open"};
  for (const char* name : builtins) {
    Cell* args = reference(list({newicell(5)}));
    EXPECT_UNWINDS(call(name, args)) << name;
    purge(args);
  }
  // A bad word anywhere in system's list stops the program from starting.
  Cell* args = reference(list({str("touch"), str(marker.c_str()), newflocell(1.5f)}));
  EXPECT_UNWINDS(call("system", args));
  purge(args);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  rmdir(dir_template);
}

}  // namespace

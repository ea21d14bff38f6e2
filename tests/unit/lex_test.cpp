// Unit tests of the reader's internals: the StringStream record and its
// holder, getc1/ungetc1 at the end of data, number and text tokens that a
// transcript cannot tell apart, and the line counter.
#include <limits>

#include <string>

#include "fixture.h"
#include "gc.h"
#include "lex.h"
#include "symtab.h"

namespace {

class Reader : public Interp {
 protected:
  static Cell* call(const char* name, Cell* args) { return cfr(value(lookup(name)))(args); }

  // A held stream cell over text, made by the stropen builtin.
  static Cell* open(const std::string& text) {
    Cell* args = reference(list({newscell(text.data(), static_cast<int32_t>(text.size()))}));
    Cell* stream = reference(call("stropen", args));
    purge(args);
    return stream;
  }

  static void close(Cell* stream) {
    Cell* args = reference(list({stream}));
    call("close", args);
    purge(args);
    purge(stream);
  }

  static StringStream* record(Cell* stream) { return static_cast<StringStream*>(cor(stream)); }

  // The one datum of text (followed by a blank so that end of data comes
  // between data); the stream is closed again.
  static Cell* read_one(const std::string& text) {
    Cell* stream = open(text + " ");
    Cell* datum = reads(cor(stream));
    close(stream);
    return datum;
  }
};

TEST_F(Reader, HolderIsSizedToTheRecordAndCloseGivesEverythingBack) {
  int cells = in_use();
  int bytes = lcb->string_bytes;
  Cell* stream = open("(a b) c");
  StringStream* ss = record(stream);
  ASSERT_TRUE(is_string_stream(ss));
  EXPECT_EQ(ss->magic, STRING_STREAM_MAGIC);
  EXPECT_EQ(ss->size, 7);
  EXPECT_EQ(ss->position, 0);
  EXPECT_EQ(ss->holder->type, BIGSTRING);
  EXPECT_EQ(string_length(ss->holder), static_cast<int32_t>(sizeof(StringStream)));
  EXPECT_EQ(static_cast<void*>(string_bytes(ss->holder)), static_cast<void*>(ss));
  EXPECT_EQ(ss->source->count, 1);
  EXPECT_EQ(lcb->string_bytes, bytes + 7 + static_cast<int>(sizeof(StringStream)));
  close(stream);
  EXPECT_EQ(lcb->string_bytes, bytes);
  EXPECT_EQ(in_use(), cells);
}

// A process may run one control block after another (the unit tests and the
// fuzz targets do): the reader of the second must not take the stream the
// first was reading, freed with it, for its own.
TEST_F(Reader, ANewInterpreterStartsOnNoStream) {
  char text[] = "a b";
  FILE* file = fmemopen(text, sizeof text - 1, "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(reads(file), lookup("a"));
  TearDown();
  SetUp();
  EXPECT_EQ(input, nullptr);
  EXPECT_EQ(read_one("c"), lookup("c"));
  fclose(file);
}

TEST_F(Reader, EndOfDataIsReportedOnceThenFatal) {
  Cell* stream = open(std::string("a\0\xff", 3));
  void* s = cor(stream);
  EXPECT_EQ(getc1(s), 'a');
  EXPECT_EQ(getc1(s), 0);
  EXPECT_EQ(getc1(s), 255);  // a high byte is not end of input
  ungetc1(255, s);
  EXPECT_EQ(getc1(s), 255);
  EXPECT_EQ(getc1(s), EOF);
  ungetc1(EOF, s);  // end of data stays reported
  EXPECT_EQ(record(stream)->position, -1);
  EXPECT_UNWINDS(getc1(s));
  close(stream);
}

TEST_F(Reader, ClosedStreamsAreRefused) {
  EXPECT_UNWINDS(getc1(nullptr));
  EXPECT_UNWINDS(ungetc1('a', nullptr));
  Cell* stream = open("x");
  Cell* args = reference(list({stream}));
  EXPECT_EQ(call("close", args), t());
  EXPECT_EQ(cor(stream), nullptr);
  EXPECT_UNWINDS(call("close", args));  // nothing left to close
  purge(args);
  purge(stream);
}

TEST_F(Reader, IntegerTokens) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},          {"017", 15},           {"0x1F", 31},          {"0XfF", 255},
      {"0b101", 5},      {"0xb1", 177},         {"-0x10", -16},        {"-7", -7},
      {"09", 0},         {"2147483647", INT32_MAX}, {"2147483648", INT32_MIN},
      {"4294967297", 1}, {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    Cell* datum = read_one(c.text);
    ASSERT_EQ(datum->type, FIXNUM) << c.text;
    EXPECT_EQ(fixnum_of(datum), c.value) << c.text;
    erase(datum);
  }
}

TEST_F(Reader, FloatTokens) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"1.", 1.0f},        {"1.5e2", 150.0f},     {"2.5e-1", 0.25f},
      {"-1.5", -1.5f},     {"3.25", 3.25f},       {"1.0e-99999999", 0.0f},
      {"0.25", 0.25f},     {"-0.5", -0.5f},       {"0e1", 0.0f},
      {"00.5", 0.5f},      {"017.4", 17.4f},      {"1e3", 1000.0f},
      {"1e10", 1e10f},     {"1E+10", 1e10f},      {"1e-05", 1e-5f},
      {"1e", 1.0f},        {"0.1", 0.1f},         {"16777217.0", 16777216.0f},
      {"12345678901.5", 12345678901.5f},
  };
  for (const auto& c : cases) {
    Cell* datum = read_one(c.text);
    ASSERT_EQ(datum->type, FLOAT) << c.text;
    EXPECT_FLOAT_EQ(float_of(datum), c.value) << c.text;
    erase(datum);
  }
  Cell* huge = read_one("1.0e99999999");  // must end quickly, not loop the exponent
  EXPECT_EQ(float_of(huge), std::numeric_limits<float>::infinity());
  erase(huge);
}

// A fraction or exponent after 0x or 0b is refused, and the rest of the
// token goes with it: the next datum is the one after it.
TEST_F(Reader, RadixPrefixRefusesAFraction) {
  for (const char* text : {"0x1.8 next", "0x1.8e2 next", "0b1.1 next", "0b1e3 next"}) {
    Cell* stream = open(text);
    EXPECT_UNWINDS(reads(cor(stream))) << text;
    EXPECT_EQ(reads(cor(stream)), lookup("next")) << text;
    close(stream);
  }
}

// Whatever the printer writes for a number reads back as the number written
// (six significant digits cannot give back every float): a float's text,
// with a point or an exponent, gives the float nearest to it, which prints as
// the same text; an integral text gives the integer it denotes.
TEST_F(Reader, PrintedNumbersReadBack) {
  Cell* numbers[] = {
      newicell(0),         newicell(-7),          newicell(INT32_MAX),          newicell(INT32_MIN),
      newflocell(0.25f),   newflocell(-0.5f),     newflocell(1.5f),             newflocell(1.0f / 3),
      newflocell(2.0f / 3), newflocell(1e10f),    newflocell(-1e-5f),           newflocell(1.5e-7f),
      newflocell(1e38f),   newflocell(3.4028235e38f), newflocell(1.17549435e-38f), newflocell(123456.7f),
      newflocell(0.001f),  newflocell(-0.0f),     newflocell(16777216.0f),      newflocell(3.0f),
  };
  for (Cell* number : numbers) {
    std::string text = printed(number, PRIN1);
    Cell* back = read_one(text);
    if (text.find_first_of(".e") != std::string::npos) {
      ASSERT_EQ(back->type, FLOAT) << text;
      EXPECT_EQ(float_of(back), strtof(text.c_str(), nullptr)) << text;
      EXPECT_EQ(printed(back, PRIN1), text);
    } else {
      ASSERT_EQ(back->type, FIXNUM) << text;
      EXPECT_EQ(fixnum_of(back), strtod(text.c_str(), nullptr)) << text;
    }
    erase(back);
    erase(number);
  }
}

TEST_F(Reader, TextKeepsNulAndHighBytes) {
  const std::string text("x\xffy\0z", 5);
  Cell* ident = read_one(text);
  ASSERT_EQ(ident->type, IDENT);
  Cell* name = nameof(ident);
  ASSERT_EQ(string_length(name), 5);
  EXPECT_EQ(std::string(string_bytes(name), 5), text);
  EXPECT_EQ(read_one(text), ident);  // found again, not made twice

  Cell* str = read_one("\"" + text + "\"");
  ASSERT_TRUE(is_string(str));
  ASSERT_EQ(string_length(str), 5);
  EXPECT_EQ(std::string(string_bytes(str), 5), text);
  erase(str);
}

TEST_F(Reader, LongTextHasNoLimit) {
  const std::string long_name(5000, 'q');
  Cell* ident = read_one(long_name);
  EXPECT_EQ(string_length(nameof(ident)), 5000);
  Cell* str = read_one("\"" + long_name + "\"");
  EXPECT_EQ(string_length(str), 5000);
  erase(str);
}

TEST_F(Reader, LineCounterSkipsNewlinesInStrings) {
  Cell* stream = open("(a\nb)\n\"x\ny\"\nc ");
  lcb->line = 1;
  Cell* list1 = reads(cor(stream));
  EXPECT_EQ(lcb->line, 2);
  EXPECT_EQ(lcb->token, lcb->rpar);  // the parser stops on the datum's last token
  Cell* str = reads(cor(stream));
  EXPECT_EQ(lcb->line, 3);
  reads(cor(stream));
  EXPECT_EQ(lcb->line, 4);
  EXPECT_EQ(reads(cor(stream)), lcb->eof);
  erase(list1);
  erase(str);
  close(stream);
}

TEST_F(Reader, ParsedStructureIsTemporary) {
  int cells = in_use();
  Cell* datum = read_one("(1 (2 . 3) 'quote)");
  EXPECT_EQ(datum->count, 0);
  EXPECT_EQ(car_(datum)->count, 0);
  reference(datum);
  purge(datum);
  EXPECT_EQ(in_use(), cells);
}

}  // namespace

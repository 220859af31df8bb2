/*
 * Feeds single lines of an export to load_line and checks what they leave in an ArticleTable. The
 * parameterised suites share one body: each case loads its line into a fresh table, picks one
 * record and one field, and compares that field as text through field_of. Lines for conf.LastNum
 * have their own fixture, because their value goes to the table and not to a record. The plain
 * tests cover what one field cannot show: the returned ParsedLine, the cut flags, and several
 * lines loaded in turn into one table. The string given to load_line has to outlive the reads of a
 * Text body, which refers to it.
 */
#include "source/line_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "source/loader.h"

namespace tolmere {
namespace {

using namespace std::string_literals;

// Reads one field of a record as bytes, so every field compares alike.
enum class Field {
  kNumber,
  kThread,
  kAccess,
  kDateDigits,
  kDateText,
  kSubject,
  kName,
  kEmail,
  kFilename,
  kFilesize,
  kIp,
  kDomain,
  kText
};

// An absent body comes back as "<null>", so a case that expects "" for kText proves there is an
// empty body and not merely none. Numbers are compared in decimal form: "007" in a line reads back
// as "7" from record 7.
std::string field_of(const ArticleRecord& r, Field field) {
  switch (field) {
    case Field::kNumber:
      return std::to_string(r.number);
    case Field::kThread:
      return std::to_string(r.thread);
    case Field::kAccess:
      return std::to_string(r.access);
    case Field::kDateDigits:
      return std::string(r.date_digits.view());
    case Field::kDateText:
      return std::string(r.date_text.view());
    case Field::kSubject:
      return std::string(r.subject.view());
    case Field::kName:
      return std::string(r.name.view());
    case Field::kEmail:
      return std::string(r.email.view());
    case Field::kFilename:
      return std::string(r.filename.view());
    case Field::kFilesize:
      return std::string(r.filesize.view());
    case Field::kIp:
      return std::string(r.ip.view());
    case Field::kDomain:
      return std::string(r.domain.view());
    case Field::kText:
      return r.text ? std::string(*r.text) : "<null>";
  }
  // Reached only with a value outside the enumerators; it keeps a return on every path.
  return {};
}

struct LineCase {
  std::string line;  // as it stands in the normalised source, line end included
  // The record to look at, which need not be the one the line names: "10000.Subject=x" is checked
  // against record 0.
  int article;
  Field field;
  std::string expected;
};

// Googletest finds this overload by argument-dependent lookup. Printing the line through
// PrintToString escapes CR, LF and zero bytes, so a failing case can be told from its neighbours
// in the output.
void PrintTo(const LineCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line); }

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, SetsTheField) {
  ArticleTable table;
  // The parameter is const, while the parser writes into the line it is given, so a copy is
  // parsed. The copy stays alive until the field has been compared, as a Text body needs.
  std::string line = GetParam().line;
  load_line(table, line);
  EXPECT_EQ(field_of(table.record(GetParam().article), GetParam().field), GetParam().expected);
}

// Keys match in either case and as a prefix, and one byte after the key is skipped whatever it is:
// "Subject:Hello" gives "Hello", but "Subjects=Hello" skips the 's' and gives "=Hello". The number
// is the leading integer, so " 5" is 5, "12abc" is 12 and "abc" is 0. Escapes are decoded before
// the line is split, hence "5%2ESubject=x" works. IP and Domain stop at a decoded line end, while
// Text keeps it. In a Date a hyphen becomes a zero digit: "1999-01-02" gives "1999001002".
INSTANTIATE_TEST_SUITE_P(
    Keys, ParseLine,
    ::testing::Values(
        LineCase{"12.subject=Hello\r\n", 12, Field::kSubject, "Hello"},
        LineCase{"12.Subject=Hello\r\n", 12, Field::kNumber, "12"},
        LineCase{"12.Subjects=Hello", 12, Field::kSubject, "=Hello"},
        LineCase{"12.Subject:Hello", 12, Field::kSubject, "Hello"},
        LineCase{"0.Subject=x", 0, Field::kSubject, "x"}, LineCase{"007.Subject=x", 7, Field::kSubject, "x"},
        LineCase{"abc.Subject=x", 0, Field::kSubject, "x"}, LineCase{" 5.Subject=x", 5, Field::kSubject, "x"},
        LineCase{"5.Subject=x.y=z", 5, Field::kSubject, "x.y=z"},
        LineCase{"12abc.Subject=x", 12, Field::kSubject, "x"},
        LineCase{"5.Subject=x+y%2Bz", 5, Field::kSubject, "x y+z"},
        LineCase{"5%2ESubject=x", 5, Field::kSubject, "x"},
        LineCase{"5.Subject=%c7%d1", 5, Field::kSubject, "\xc7\xd1"},
        LineCase{"5.Subject=ab%00cd", 5, Field::kSubject, "ab"},
        LineCase{"5.Subject=ab\rcd", 5, Field::kSubject, "ab"},  // a CR cuts the line
        LineCase{"5.Thread=3", 5, Field::kThread, "3"}, LineCase{"5.thread=-2", 5, Field::kThread, "-2"},
        LineCase{"5.Access=17", 5, Field::kAccess, "17"}, LineCase{"5.Access=-4", 5, Field::kAccess, "-4"},
        LineCase{"5.Name=\xb1\xe8", 5, Field::kName, "\xb1\xe8"},
        LineCase{"5.Email=a@b.c", 5, Field::kEmail, "a@b.c"},
        LineCase{"5.Filename=a.zip", 5, Field::kFilename, "a.zip"},
        LineCase{"5.Filesize=1024", 5, Field::kFilesize, "1024"},
        LineCase{"5.IP=10.0.0.1%0D%0Ax", 5, Field::kIp, "10.0.0.1"},
        LineCase{"5.Domain=host%0Ax", 5, Field::kDomain, "host"},
        LineCase{"5.Text=one%0D%0Atwo", 5, Field::kText, "one\r\ntwo"},
        LineCase{"5.Text=", 5, Field::kText, ""},
        LineCase{"5.Date=19990102030405", 5, Field::kDateDigits, "19990102030405"},
        LineCase{"5.Date=19990102030405", 5, Field::kDateText, "1999/01/02,03:04:05"},
        LineCase{"5.Date=19990102", 5, Field::kDateText, "1999/01/02,"},
        LineCase{"5.Date=19990102030405060708", 5, Field::kDateText, "1999/01/02,03:04:05"},
        LineCase{"5.Date=1999-01-02", 5, Field::kDateDigits, "1999001002"}));

// A number in range is recorded even when no field follows, so "5." still sets number 5.
// ".5.Subject=x" does the same but leaves the subject empty: the number part is "5", one byte
// long, and the key text is taken from offset 2 of the line, where the second full stop has just
// become a zero byte.
INSTANTIATE_TEST_SUITE_P(
    StoresNothing, ParseLine,
    ::testing::Values(
        LineCase{"10000.Subject=x", 0, Field::kNumber, "0"}, LineCase{"-1.Subject=x", 0, Field::kSubject, ""},
        LineCase{"5.", 5, Field::kNumber, "5"}, LineCase{"5.", 5, Field::kSubject, ""},
        LineCase{".5.Subject=x", 5, Field::kNumber, "5"}, LineCase{".5.Subject=x", 5, Field::kSubject, ""},
        LineCase{"5.Colour=x", 5, Field::kSubject, ""},
        LineCase{"5.Subject=ab%00cd.Name=x", 5, Field::kName, ""},
        LineCase{"5%00.Subject=x", 5, Field::kSubject, ""},  // nothing after %00 is parsed
        LineCase{"conf.Title=x", 0, Field::kNumber, "0"}, LineCase{"Conf.X=1", 0, Field::kNumber, "0"},
        LineCase{"config.x=1", 0, Field::kNumber, "0"}));

// A value begins one byte after its key. In "5.IP" that would be offset 5 of a four-byte line, so
// nothing is read; in "5.IP=" it is exactly the end, which gives an empty value.
INSTANTIATE_TEST_SUITE_P(
    ValuesBeyondTheLine, ParseLine,
    ::testing::Values(LineCase{"5.IP", 5, Field::kIp, ""},  // the value would begin past the end
                      LineCase{"5.IP", 5, Field::kNumber, "5"}, LineCase{"5.IP=", 5, Field::kIp, ""},
                      LineCase{"5.Text", 5, Field::kText, ""},  // a Text line always gives a body
                      LineCase{"5", 5, Field::kNumber, "5"},    // no full stop: no key text
                      LineCase{"5", 5, Field::kSubject, ""}));

// The full stop after the number part is overwritten with a zero byte, which
// ends a value that would begin there: nothing after it is stored.
INSTANTIATE_TEST_SUITE_P(ZeroOverTheFullStop, ParseLine,
                         ::testing::Values(LineCase{"....7IPx.rest", 7, Field::kIp, ""},
                                           LineCase{"......7Namex.rest", 7, Field::kName, ""}));

// Cutting leaves no half of a two-byte character: 28 digits and the pair B1 E8 make 30 bytes for
// an IP, whose room is 29, so the lead byte is dropped with its trail byte and 28 remain. The date
// text is made from the first fourteen digits, however many follow. Text has no fixed room, so all
// 100000 bytes arrive.
INSTANTIATE_TEST_SUITE_P(
    LongValues, ParseLine,
    ::testing::Values(
        LineCase{"5.Name=" + std::string(60, 'n'), 5, Field::kName, std::string(49, 'n')},
        LineCase{"5.Subject=" + std::string(300, 's'), 5, Field::kSubject, std::string(255, 's')},
        LineCase{"5.Date=" + std::string(40, '7'), 5, Field::kDateDigits, std::string(29, '7')},
        LineCase{"5.Date=" + std::string(60, '7'), 5, Field::kDateText, "7777/77/77,77:77:77"},
        LineCase{"5.IP=" + std::string(28, '1') + "\xb1\xe8", 5, Field::kIp, std::string(28, '1')},
        // Fitted to the room before the cut at CR: the lead byte right before
        // the CR would open a pair that does not fit, so it goes too.
        LineCase{"5.IP=" + std::string(28, 'a') + "\xb0%0Dmore", 5, Field::kIp, std::string(28, 'a')},
        LineCase{"5.Domain=" + std::string(28, 'a') + "\xb0%0Amore", 5, Field::kDomain, std::string(28, 'a')},
        LineCase{"5.Text=" + std::string(100000, 't'), 5, Field::kText, std::string(100000, 't')}));

// Each field keeps as many bytes as its room holds and no more.
INSTANTIATE_TEST_SUITE_P(
    RoomOfEachField, ParseLine,
    ::testing::Values(
        LineCase{"5.Email=" + std::string(100, 'e'), 5, Field::kEmail, std::string(79, 'e')},
        LineCase{"5.Email=" + std::string(79, 'e'), 5, Field::kEmail, std::string(79, 'e')},
        LineCase{"5.Filename=" + std::string(300, 'f'), 5, Field::kFilename, std::string(255, 'f')},
        LineCase{"5.Filesize=" + std::string(40, '9'), 5, Field::kFilesize, std::string(31, '9')},
        LineCase{"5.Name=" + std::string(49, 'n'), 5, Field::kName, std::string(49, 'n')},
        LineCase{"5.IP=" + std::string(40, '1'), 5, Field::kIp, std::string(29, '1')},
        LineCase{"5.Domain=" + std::string(40, 'd'), 5, Field::kDomain, std::string(29, 'd')}));

struct LastNumberCase {
  std::string line;
  // The table's last number after the line has been loaded.
  std::int32_t expected;
};

void PrintTo(const LastNumberCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line); }

class LastNumber : public ::testing::TestWithParam<LastNumberCase> {};

TEST_P(LastNumber, IsReadFromTheFourteenthByte) {
  ArticleTable table;
  // A start value that no case expects: where 0 is expected, the line itself must have written it.
  table.last_number = 99;
  std::string line = GetParam().line;
  load_line(table, line);
  EXPECT_EQ(table.last_number, GetParam().expected);
}

// "conf.LastNum=" is 13 bytes long, so the number starts at the fourteenth whatever stands before
// it. "conf.LastNumber=7" is therefore read from "er=7", which has no leading digits and gives 0.
// A value such as 12000 is kept although no article of that number can be stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastNumber,
    ::testing::Values(LastNumberCase{"conf.LastNum=12\r\n", 12}, LastNumberCase{"conf.lastnum=12", 12},
                      LastNumberCase{"CONF.LASTNUM=12", 12}, LastNumberCase{"conf.LastNum= 12", 12},
                      LastNumberCase{"conf.LastNum=12abc", 12}, LastNumberCase{"conf.LastNum=", 0},
                      LastNumberCase{"conf.LastNum", 0}, LastNumberCase{"conf.LastNum=-3", -3},
                      LastNumberCase{"conf.LastNum=12000", 12000}, LastNumberCase{"conf.LastNumber=7", 0}));

TEST(ParseLine, EmptyLinesAndFullStopsOnlyStoreNothing) {
  // The loop variable is a copy because the elements of a braced list are const. "%2E%2E" becomes
  // two full stops once decoded, so it behaves like the other lines without a number part.
  for (std::string line : {""s, "."s, "...."s, "\r\n"s, "%2E%2E"s}) {
    ArticleTable table;
    load_line(table, line);
    EXPECT_EQ(table.record(0).number, 0);
    EXPECT_TRUE(table.record(0).subject.empty());
  }
}

TEST(ParseLine, ReportsTheRecordItStoredIntoAndWhatTheLineWas) {
  struct Case {
    std::string line;
    LineKind kind;
    // Empty when nothing was stored. This differs from 0, which is a real record: "abc.Name=d"
    // reads as article 0, while "..." has no number part at all.
    std::optional<std::int32_t> record;
  };
  const Case cases[] = {
      {"12.Subject=x", LineKind::kField, 12},
      {"5.Colour=x", LineKind::kUnknownKey, 5},
      {"0.Name=y", LineKind::kField, 0},
      {"conf.LastNum=3", LineKind::kLastNumber, std::nullopt},
      {"conf.Title=t", LineKind::kOtherConf, std::nullopt},
      {"10000.Name=z", LineKind::kOutOfRange, std::nullopt},
      {"-1.Name=z", LineKind::kOutOfRange, std::nullopt},
      {"...", LineKind::kNoNumber, std::nullopt},
      {"", LineKind::kNoNumber, std::nullopt},
      {"abc.Name=d", LineKind::kNoNumber, 0},
      {"header text", LineKind::kNoNumber, 0},
  };
  // One table serves all the cases, since only the returned value is checked and it depends on the
  // line alone.
  ArticleTable table;
  for (const Case& c : cases) {
    std::string line = c.line;
    const ParsedLine parsed = load_line(table, line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.record, c.record) << c.line;
  }
}

TEST(ParseLine, NotesWhichFieldsWereCutToTheirRoom) {
  ArticleTable table;
  // Each string is gone after its turn. That is fine only because none is a Text line, whose body
  // would refer to it. Name and Date are one byte over their room of 49 and 29.
  for (std::string line :
       {"4.Name="s + std::string(50, 'n'), "4.Subject=short"s, "4.Domain="s + std::string(35, 'd'),
        "4.IP=1.2.3.4%0D%0A"s + std::string(40, 'x'), "4.Date="s + std::string(30, '1')}) {
    load_line(table, line);
  }
  const ArticleRecord& record = table.record(4);
  EXPECT_TRUE(record.was_cut(CutField::kName));
  EXPECT_FALSE(record.was_cut(CutField::kSubject));
  EXPECT_TRUE(record.was_cut(CutField::kDomain));
  EXPECT_EQ(record.domain.size(), 29u);         // a Domain of 35 bytes loses six
  EXPECT_FALSE(record.was_cut(CutField::kIp));  // what follows the line end is never kept
  EXPECT_TRUE(record.was_cut(CutField::kDate));

  // The last line for a field decides.
  std::string shorter = "4.Name=Kim";
  load_line(table, shorter);
  EXPECT_FALSE(table.record(4).was_cut(CutField::kName));
}

TEST(ParseLine, LaterLineForTheSameKeyWins) {
  ArticleTable table;
  // The body refers to its line: the lines stay for as long as the table is read.
  std::vector<std::string> lines = {"3.Subject=a much longer subject"s, "3.Subject=short"s, "3.Text=first"s,
                                    "3.Text=second"s, "3.Name=x"s};
  // Taken by reference, so that the body refers to the string in the vector and not to a copy that
  // ends with the iteration. The vector must not grow while the table is read.
  for (std::string& line : lines) load_line(table, line);
  // The shorter value replaces the longer one entirely, with no tail of the old subject behind it.
  EXPECT_EQ(table.record(3).subject.view(), "short");
  EXPECT_EQ(*table.record(3).text, "second");
  EXPECT_EQ(table.record(3).name.view(), "x");
}

// The e-mail is stored before the 500-byte name, so a write beyond the name's 49 bytes could show
// up in it, in the empty subject or in the neighbouring records 3 and 5.
TEST(ParseLine, ACutValueTouchesNoOtherField) {
  ArticleTable table;
  std::string name = "4.Name=" + std::string(500, 'n');
  std::string email = "4.Email=e@x";
  load_line(table, email);
  load_line(table, name);
  EXPECT_EQ(table.record(4).email.view(), "e@x");
  EXPECT_EQ(table.record(4).name.size(), 49u);
  EXPECT_TRUE(table.record(4).subject.empty());
  EXPECT_EQ(table.record(3).number, 0);
  EXPECT_EQ(table.record(5).number, 0);
}

}  // namespace
}  // namespace tolmere

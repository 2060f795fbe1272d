#include "songmodule/module_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "songmodule/tests/test_module.h"

namespace songmodule::test {
namespace {

void put(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

// A SAUCE record: id and version, title, author, group and date fields padded with spaces,
// `comments` as the comment line count, the rest zero.
std::vector<uint8_t> sauceRecord(const std::string& title, const std::string& author,
                                 const std::string& group, const std::string& date,
                                 uint8_t comments = 0) {
  std::vector<uint8_t> r(128, 0);
  std::memset(r.data() + 7, ' ', 35 + 20 + 20);
  put(r, 0, "SAUCE00");
  put(r, 7, title);
  put(r, 42, author);
  put(r, 62, group);
  put(r, 82, date);
  r[104] = comments;
  return r;
}

std::vector<uint8_t> commentBlock(std::initializer_list<std::string> lines) {
  std::vector<uint8_t> b = {'C', 'O', 'M', 'N', 'T'};
  for (const std::string& line : lines) {
    std::vector<uint8_t> l(64, ' ');
    std::memcpy(l.data(), line.data(), line.size());
    b.insert(b.end(), l.begin(), l.end());
  }
  return b;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ModuleFile, TakesTheSauceRecordOffAndReadsIt) {
  const auto module = makeModule(2);
  const auto record = sauceRecord("Frost on the lake", "A. Writer", "Northern Lights", "20261221");
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<std::string> comments;
  } cases[] = {
      {"record alone", module + record, {}},
      {"after an end-of-file byte", module + std::vector<uint8_t>{0x1A} + record, {}},
      {"with comments",
       module + std::vector<uint8_t>{0x1A} + commentBlock({"first line", "second"}) +
           sauceRecord("Frost on the lake", "A. Writer", "Northern Lights", "20261221", 2),
       {"first line", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleFile f = readModuleFile(c.file);
    EXPECT_FALSE(f.fault) << f.fault->text();
    EXPECT_EQ(f.moduleBytes, module.size());
    EXPECT_EQ(f.ignoredBytes, 0u);
    EXPECT_EQ(f.warning(), "");
    ASSERT_TRUE(f.sauce);
    EXPECT_EQ(f.sauce->title, "Frost on the lake");
    EXPECT_EQ(f.sauce->author, "A. Writer");
    EXPECT_EQ(f.sauce->group, "Northern Lights");
    EXPECT_EQ(f.sauce->date, "2026-12-21");
    EXPECT_EQ(f.sauce->comments, c.comments);
    EXPECT_EQ(f.sauce->summary(),
              "\"Frost on the lake\" by A. Writer (Northern Lights), 2026-12-21");
  }
}

TEST(ModuleFile, SauceFieldsAsTheyAreFound) {
  auto record = sauceRecord("", "Nobody", "", "Dec 2026");
  record[42 + 6] = 0;  // NUL padding after the author
  record[42 + 7] = 0;
  put(record, 7, "Caf\xE9");  // a byte outside ASCII
  const ModuleFile f = readModuleFile(makeModule(1) + record);
  ASSERT_TRUE(f.sauce);
  EXPECT_EQ(f.sauce->title, "Caf?");
  EXPECT_EQ(f.sauce->author, "Nobody");
  EXPECT_EQ(f.sauce->date, "Dec 2026");
  EXPECT_EQ((Sauce{"", "", "", "", {}}).summary(), "");
  EXPECT_EQ((Sauce{"", "Nobody", "", "", {}}).summary(), "by Nobody");
}

TEST(ModuleFile, IgnoresTrailingBytesFewerThanAPatternWithOneWarning) {
  const auto module = makeModule(11);  // 14,259 bytes
  const auto record = sauceRecord("t", "", "", "");
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t ignored;
    bool sauce;
  } cases[] = {
      {"padding to a 128-byte block", module + std::vector<uint8_t>(14336 - 14259, 0), 77, false},
      {"one byte", module + std::vector<uint8_t>{0x1A}, 1, false},
      {"a pattern less one", module + std::vector<uint8_t>(1151, 0xEE), 1151, false},
      // A record that says it has comments where there is no comment block: the record is
      // still read, the stray bytes before it are ignored.
      {"comment count without a block",
       module + std::vector<uint8_t>(10, ' ') + sauceRecord("t", "", "", "", 3), 10, true},
      // Cut short: no record at the end, so all of it is trailing bytes.
      {"a record cut short", module + std::vector<uint8_t>(record.begin(), record.begin() + 100),
       100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleFile f = readModuleFile(c.file);
    EXPECT_FALSE(f.fault) << f.fault->text();
    EXPECT_EQ(f.moduleBytes, module.size());
    EXPECT_EQ(f.ignoredBytes, c.ignored);
    EXPECT_EQ(f.sauce.has_value(), c.sauce);
  }
  EXPECT_EQ(readModuleFile(cases[0].file).warning(),
            "ignoring the last 77 bytes, fewer than a pattern, after the module's 11 patterns");
  EXPECT_EQ(readModuleFile(cases[1].file).warning(),
            "ignoring the last 1 byte, fewer than a pattern, after the module's 11 patterns");
}

// "SAUCE00" and "COMNT" are note and effect bytes a pattern may hold: where a module's bytes
// look like a record, or a record's comment count points into a pattern, the reading that
// gives a sound module wins, and a file exactly a module's size is a module.
TEST(ModuleFile, BytesThatLookLikeARecordDoNotBreakAModule) {
  // Capitals: in a pattern a record's text is note bytes, and those go up to 97 ('a').
  const auto record = sauceRecord("FLOE", "ADA", "", "20261221");
  // The last 128 bytes of a module's last pattern made to read as a record.
  const auto endingInARecord = [&](size_t patterns, std::vector<uint8_t> tail) {
    auto m = makeModule(patterns);
    std::copy(tail.begin(), tail.end(), m.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return m;
  };
  auto bothPlayed = endingInARecord(2, record);
  setOrder(bothPlayed, {0, 1, 0x80});
  auto bothPlayedPadded = makeModule(2) + std::vector<uint8_t>(100, 0);
  std::copy(record.begin(), record.end(), bothPlayedPadded.end() - 128);
  setOrder(bothPlayedPadded, {0, 1, 0x80});
  // A real record that counts 3 comment lines, and "COMNT" in pattern 1 just where they
  // would begin: the comment block would cut pattern 1 short.
  auto commentInAPattern = makeModule(2);
  setOrder(commentInAPattern, {0, 1, 0x80});
  put(commentInAPattern, commentInAPattern.size() - (5 + 3 * 64), "COMNT");
  commentInAPattern = commentInAPattern + sauceRecord("FLOE", "ADA", "", "20261221", 3);
  auto brokenEither = endingInARecord(2, record);
  setOrder(brokenEither, {0, 1, 0x80});
  noteAt(brokenEither, 0, 0, 0) = 0xC0;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t moduleBytes, ignored;
    bool sauce;
    const char* fault;
  } cases[] = {
      {"one pattern, exactly", endingInARecord(1, record), 2739, 0, false, ""},
      {"two patterns, both played, exactly", bothPlayed, 3891, 0, false, ""},
      {"two patterns, both played, padded", bothPlayedPadded, 3891, 100, false, ""},
      {"a comment count pointing into a pattern", commentInAPattern, 3891, 0, true, ""},
      {"a true record still read", makeModule(2) + record, 3891, 0, true, ""},
      {"sound in no reading", brokenEither, 0, 0, false,
       "pattern 0, row 0, channel 0: note byte 0xC0 is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleFile f = readModuleFile(c.file);
    EXPECT_EQ(f.fault ? f.fault->text() : "", c.fault);
    if (f.fault) continue;
    EXPECT_EQ(f.moduleBytes, c.moduleBytes);
    EXPECT_EQ(f.ignoredBytes, c.ignored);
    ASSERT_EQ(f.sauce.has_value(), c.sauce);
    if (c.sauce) {
      EXPECT_EQ(f.sauce->summary(), "\"FLOE\" by ADA, 2026-12-21");
      EXPECT_TRUE(f.sauce->comments.empty());
    }
  }
}

TEST(ModuleFile, RefusesTooFewBytesTooManyAndABrokenModule) {
  const ModuleFile small = readModuleFile(std::vector<uint8_t>(2000, 0));
  ASSERT_TRUE(small.fault);
  EXPECT_EQ(small.fault->text(),
            "the file has 2000 bytes, too few for a module: a module has 1587 + 1152 * k bytes "
            "for k patterns, k at least 1, so 2739 at the least");
  const ModuleFile onlySauce =
      readModuleFile(std::vector<uint8_t>(1587, 0) + sauceRecord("t", "", "", ""));
  ASSERT_TRUE(onlySauce.fault);
  EXPECT_EQ(onlySauce.fault->text().substr(0, 62),
            "the file has 1587 bytes besides its SAUCE record, too few for ");

  const ModuleFile large = readModuleFile(std::vector<uint8_t>(kMaxFileBytes + 1, 0));
  ASSERT_TRUE(large.fault);
  EXPECT_EQ(large.fault->text(),
            "the file has 1048577 bytes, more than the 1048576 a module file may have (a module "
            "with every pattern the order list can name has 149043)");

  auto bad = makeModule(2);
  noteAt(bad, 1, 2, 3) = 0xC0;
  const ModuleFile broken = readModuleFile(bad + sauceRecord("t", "", "", ""));
  ASSERT_TRUE(broken.fault);
  EXPECT_EQ(broken.fault->text(), "pattern 1, row 2, channel 3: note byte 0xC0 is not valid");
  EXPECT_TRUE(broken.sauce);
}

}  // namespace
}  // namespace songmodule::test

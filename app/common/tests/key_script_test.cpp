// Key scripts as people write them: numbers in decimal or 0x-hex, comments, editors' habits.
#include <gtest/gtest.h>

#include "app/common/key_script.h"

namespace app {
namespace {

TEST(KeyScript, NumbersAreDecimalOrHexAndAnythingElseIsNamedByItsLine) {
  const struct {
    const char* text;
    bool ok;
    uint32_t pass;
    uint8_t scan, ch;
  } cases[] = {
      {"700 0x01 0x1b\n", true, 700, 0x01, 0x1B},
      {"0700 1 27\n", true, 700, 0x01, 27},  // a leading zero is not octal
      {"\xEF\xBB\xBF"
       "12 0X1E 97 # a\r\n",
       true, 12, 0x1E, 97},  // byte order mark, CRLF
      {"09 1 27\n", true, 9, 0x01, 27},
      {"5 0x 27\n", false, 0, 0, 0},
      {"+5 1 27\n", false, 0, 0, 0},
      {"-5 1 27\n", false, 0, 0, 0},
      {"5 0x100 27\n", false, 0, 0, 0},
      {"0 1 27\n", false, 0, 0, 0},
      {"4294967296 1 27\n", false, 0, 0, 0},
      {"99999999999999999999999 1 27\n", false, 0, 0, 0},
      {"5 1e1 27\n", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<vpc::Keyboard::ScriptEvent> events;
    std::string error;
    EXPECT_EQ(parseKeyScript(c.text, "k.txt", &events, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_EQ(error, "k.txt:1: expected `<pass from 1> <scan code 0-255> <character 0-255>`");
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].keyTest, c.pass);
    EXPECT_EQ(events[0].scanCode, c.scan);
    EXPECT_EQ(events[0].character, c.ch);
  }
}

}  // namespace
}  // namespace app

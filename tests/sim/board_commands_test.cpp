// The board's command parser must see the same commands however the bytes are split.

#include "sim/board_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ahrs::sim {
namespace {

std::vector<std::string> Parse(CommandParser& parser, const std::string& bytes) {
  std::vector<BoardCommand> commands;
  parser.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), commands);
  std::vector<std::string> texts;
  for (const BoardCommand& command : commands) {
    texts.push_back(command.text);
  }
  return texts;
}

struct ParseCase {
  std::string bytes;
  std::vector<std::string> commands;
};

TEST(CommandParserTest, RecognisesCommandsWhereverTheBytesAreSplit) {
  const ParseCase cases[] = {
      {"#ob#o1#oe0", {"#ob", "#o1", "#oe0"}},
      {"#osrb#o1#oe0#s00\r\n", {"#osrb", "#o1", "#oe0", "#s00"}},
      {"\r\n#ot junk #o0", {"#ot", "#o0"}},
      {"#s#o#ob", {"#s#o", "#ob"}},  // the token after #s is any two bytes
      // An unknown letter ends its command; "#osrx" selects raw values and leaves the format;
      // "#o" takes the next byte whatever it is, so "#o#" swallows the '#' of "#ob".
      {"#x#osrx#o#ob", {"#osrx"}},
      {"#oe1#sZ9", {"#oe1", "#sZ9"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    CommandParser whole;
    EXPECT_EQ(Parse(whole, c.bytes), c.commands);

    CommandParser byteByByte;
    std::vector<std::string> seen;
    for (char byte : c.bytes) {
      for (const std::string& command : Parse(byteByByte, std::string(1, byte))) {
        seen.push_back(command);
      }
    }
    EXPECT_EQ(seen, c.commands);

    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      CommandParser split;
      std::vector<std::string> parts = Parse(split, c.bytes.substr(0, cut));
      for (const std::string& command : Parse(split, c.bytes.substr(cut))) {
        parts.push_back(command);
      }
      EXPECT_EQ(parts, c.commands) << "split at " << cut;
    }
  }
}

struct CalibrationCase {
  FirmwareVersion firmware;
  std::string bytes;
  std::vector<std::string> commands;
};

TEST(CommandParserTest, CalibrationCommandsOnlyOnTheNewerFirmware) {
  const CalibrationCase cases[] = {
      {FirmwareVersion::k1_6,
       "#p#caxm-260.5\n#ctyZ0.25#o1",
       {"#p", "#caxm-260.5", "#ctyZ0.25", "#o1"}},
      // A "#c" without its number skips to the next digit: it swallows "#o1".
      {FirmwareVersion::k1_6, "#cgz#o1\n#ob", {"#cgz#o1", "#ob"}},
      {FirmwareVersion::k1_6, "#oem#oec#cqx5#ob", {"#oem", "#oec", "#ob"}},
      // 1.4 knows neither: it drops "#p" and "#c" at their letter and skips what follows.
      {FirmwareVersion::k1_4, "#p#caxm-260.5\n#ob#oem#oec", {"#ob", "#oec"}},
  };
  for (const CalibrationCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
      CommandParser parser(c.firmware);
      std::vector<std::string> seen = Parse(parser, c.bytes.substr(0, cut));
      for (const std::string& command : Parse(parser, c.bytes.substr(cut))) {
        seen.push_back(command);
      }
      EXPECT_EQ(seen, c.commands) << "split at " << cut;
    }
  }

  CommandParser parser(FirmwareVersion::k1_6);
  std::vector<BoardCommand> commands;
  const std::string bytes = "#cmyM-612.75#cczabc";
  parser.Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), commands);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].setting.group, 'm');
  EXPECT_EQ(commands[0].setting.axis, 'y');
  EXPECT_EQ(commands[0].setting.detail, 'M');
  EXPECT_FLOAT_EQ(commands[0].setting.value, -612.75f);
  // The second waits for a digit; the board gives up after a second and takes 0.
  EXPECT_TRUE(parser.ReadingNumber());
  EXPECT_TRUE(parser.InsideCommand());
  parser.TimeOut(commands);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].setting.group, 'c');
  EXPECT_EQ(commands[1].setting.value, 0.0f);
  EXPECT_FALSE(parser.InsideCommand());
}

TEST(CommandParserTest, TheSyncAnswerEchoesTheToken) {
  EXPECT_EQ(SyncAnswerFor("#s00"), "#SYNCH00\r\n");
  EXPECT_EQ(SyncAnswerFor("#sAb"), "#SYNCHAb\r\n");
}

}  // namespace
}  // namespace ahrs::sim

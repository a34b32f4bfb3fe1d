// Colours and styles as SGR sequences, and the choice of colour depth.
#include <gtest/gtest.h>

#include <vector>

#include "platform/term/frame.hpp"

namespace tovra::platform::term {
namespace {

TEST(TermColor, SgrForEachKindOfColour) {
  struct Case {
    Style style;
    ColorMode mode;
    std::string sgr;
  };
  // Every sequence opens with 0, which resets earlier styling, so each one is complete by itself.
  // Palette colours 0 to 7 become 30+n or 40+n, and 8 to 15 become 90+(n-8) or 100+(n-8):
  // background 15 gives 107. Attribute codes come out in ascending order, whatever order the flags
  // were combined in.
  const std::vector<Case> cases = {
      {Style(), ColorMode::TrueColor, "\x1b[0m"},
      {Style().Foreground(Color::Palette(1)), ColorMode::TrueColor, "\x1b[0;31m"},
      {Style().Background(Color::Palette(7)), ColorMode::TrueColor, "\x1b[0;47m"},
      {Style().Foreground(Color::Palette(8)).Background(Color::Palette(15)), ColorMode::TrueColor, "\x1b[0;90;107m"},
      {Style().Foreground(Color::Rgb(14, 20, 46)), ColorMode::TrueColor, "\x1b[0;38;2;14;20;46m"},
      {Style().Background(Color::Hex(0xdddddd)), ColorMode::TrueColor, "\x1b[0;48;2;221;221;221m"},
      {Style().Foreground(Color::Rgb(255, 0, 0)), ColorMode::Palette256, "\x1b[0;38;5;196m"},
      {Style().Background(Color::Rgb(0x77, 0x77, 0x77)), ColorMode::Palette256, "\x1b[0;48;5;243m"},
      {Style().Foreground(Color::Palette(3)), ColorMode::Palette256, "\x1b[0;33m"},  // palette passes through
      {Style().Bold(true).Underline(true).Reverse(true), ColorMode::TrueColor, "\x1b[0;1;4;7m"},
      {Style().Attributes(AttrItalic | AttrStrikeThrough | AttrDim | AttrBlink), ColorMode::TrueColor,
       "\x1b[0;2;3;5;9m"},
  };
  for (const auto& c : cases) {
    // Starts empty for each case because AppendSgr adds to the string it is given.
    std::string out;
    AppendSgr(c.style, c.mode, out);
    EXPECT_EQ(out, c.sgr);
  }
}

TEST(TermColor, NearestOf256) {
  struct Case {
    std::uint8_t r, g, b;
    int index;
  };
  // Cube entries are 16+36r+6g+b over the levels 0, 95, 135, 175, 215, 255, so (95,135,175) is
  // 16+36+12+3 = 67. Greys are 232+i with value 8+10i: (14,20,46) is closer to 28 (234) than to
  // any cube colour. Black gives 16, not palette entry 0.
  const std::vector<Case> cases = {
      {0, 0, 0, 16},  {255, 255, 255, 231}, {255, 0, 0, 196},     {0, 0, 255, 21},   {95, 135, 175, 67},
      {8, 8, 8, 232}, {238, 238, 238, 255}, {128, 128, 128, 244}, {14, 20, 46, 234}, {100, 101, 99, 241},
  };
  for (const auto& c : cases) {
    // The casts print numbers; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(NearestPalette256(c.r, c.g, c.b), c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(TermColor, DepthFromTheEnvironment) {
  EXPECT_EQ(DetectColorMode("truecolor", "xterm"), ColorMode::TrueColor);
  EXPECT_EQ(DetectColorMode("24bit", nullptr), ColorMode::TrueColor);
  // With no first argument, the terminal name alone can select true colour.
  EXPECT_EQ(DetectColorMode(nullptr, "xterm-direct"), ColorMode::TrueColor);
  EXPECT_EQ(DetectColorMode(nullptr, "xterm-256color"), ColorMode::Palette256);
  EXPECT_EQ(DetectColorMode("", "screen"), ColorMode::Palette256);
  // Two null pointers are valid input and give the 256-colour palette.
  EXPECT_EQ(DetectColorMode(nullptr, nullptr), ColorMode::Palette256);
}

}  // namespace
}  // namespace tovra::platform::term

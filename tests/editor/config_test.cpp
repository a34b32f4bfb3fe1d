/*
 * Checks how colour strings become terminal colours and how configured colour strings become
 * styles. The two tables feed the conversion tests: basic names must give palette entries, the
 * remaining CSS names exact RGB values, and a string that cannot be read the default colour. The
 * configuration tests build on that, following the strings from a default configuration through a
 * model reload to the screen, and through the style helpers with and without a cache. A last test
 * covers the conversion of snake case names to camel case.
 */
#include "editor/config.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/fields.hpp"
#include "editor/model.hpp"
#include "platform/term/memory.hpp"

namespace {

using namespace tovra::editor;
using tovra::platform::term::Color;
using tovra::platform::term::Style;

// One expected conversion. The value packs red, green and blue from the high byte down, so
// 0xf0f8ff is red 0xf0, green 0xf8 and blue 0xff.
struct NamedRgb {
  const char* name;
  std::uint32_t rgb;
};

// The named colours of CSS Color Module Level 4 with their values, less
// "cyan" and "magenta".
const NamedRgb cssNames[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// The sixteen basic names select the terminal's palette, in this order.
const char* const basicNames[] = {"black", "maroon", "green", "olive",  "navy", "purple",  "teal", "silver",
                                  "gray",  "red",    "lime",  "yellow", "blue", "fuchsia", "aqua", "white"};

// Splits the table in two: for a basic name only the kind of colour is compared, since its RGB
// value here is not what the converter returns; the other names must match their RGB value
// exactly.
TEST(ColorFromString, EveryCssNameOtherThanCyanAndMagenta) {
  // The loop can only check rows that exist, so a row lost from the table would go unnoticed
  // without this count: 148 CSS names less the two left out.
  ASSERT_EQ(std::size(cssNames), 146u);
  std::set<std::string> basic(std::begin(basicNames), std::end(basicNames));
  // The palette list holds only the spelling "gray". Without this entry the loop would expect
  // 0x808080 for "grey" and fail, because that spelling selects the palette too.
  basic.insert("grey");
  for (const auto& [name, rgb] : cssNames) {
    const Color got = ColorFromString(name);
    if (basic.count(name)) {
      EXPECT_EQ(got.GetKind(), Color::Kind::Palette) << name;
    } else {
      EXPECT_EQ(got, Color::Hex(rgb)) << name;
    }
  }
}

TEST(ColorFromString, BasicNamesArePaletteEntriesInOrder) {
  // The position in the list is the expected palette index: "red" stands at 9 and must give
  // Palette(9). Reordering the list therefore breaks the test.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ColorFromString(basicNames[i]), Color::Palette(i)) << basicNames[i];
  // The second spelling shares the index of "gray", which is 8 in the list.
  EXPECT_EQ(ColorFromString("grey"), Color::Palette(8));
}

// The accepted forms are a lower-case name and "#" followed by exactly six hex digits of either
// case. Three, five or seven digits, surrounding blanks, a capital in a name or a sign among the
// digits lead to rejection. "#+f0000" has the right length, so it catches a number parser that
// would take the plus sign.
TEST(ColorFromString, AcceptedAndRejectedStrings) {
  const struct {
    const char* text;
    // Color::Default() stands for a rejected string, as the converter has no separate error
    // result.
    Color want;
  } cases[] = {
      {"red", Color::Palette(9)},
      {"#ff0000", Color::Rgb(255, 0, 0)},
      {"#FF0000", Color::Rgb(255, 0, 0)},
      {"#0E142E", Color::Rgb(0x0e, 0x14, 0x2e)},
      {"#aBcDeF", Color::Hex(0xabcdef)},
      {"rebeccapurple", Color::Hex(0x663399)},
      {"darkgrey", Color::Hex(0xa9a9a9)},
      {"Red", Color::Default()},
      {"RED", Color::Default()},
      {"cyan", Color::Default()},
      {"magenta", Color::Default()},
      {"#f00", Color::Default()},
      {"#ff00000", Color::Default()},
      {" #ff0000", Color::Default()},
      {"#ff000", Color::Default()},
      {"#gg0000", Color::Default()},
      {"ff0000", Color::Default()},
      {"#+f0000", Color::Default()},
      {"", Color::Default()},
      {"red ", Color::Default()},
      {"darkgray\n", Color::Default()},
  };
  // The quotes in the failure message make a trailing blank or an empty text visible.
  for (const auto& c : cases) EXPECT_EQ(ColorFromString(c.text), c.want) << '"' << c.text << '"';
  // A name with a NUL inside is not the name.
  EXPECT_EQ(ColorFromString(std::string_view("red\0", 4)), Color::Default());
}

// Every default colour is one the converter reads (a mistyped one would
// silently show the terminal's own colour), and the default style is made of
// the main colours.
TEST(Config, DefaultColoursAreColoursAndMakeTheDefaultStyle) {
  const Config c = DefaultConfig();
  // The field name is passed along only so that a failure tells which colour is wrong.
  tovra::core::ForEachField(c.Colors, [](std::string_view name, const std::string& value) {
    EXPECT_NE(ColorFromString(value), Color::Default()) << name << " = " << value;
  });
  // Whole styles are compared, so a default style that also carried an attribute such as bold
  // would fail.
  EXPECT_EQ(c.StyleDefault, Style()
                                .Foreground(ColorFromString(c.Colors.MainForeground))
                                .Background(ColorFromString(c.Colors.MainBackground)));
}

TEST(Config, ReloadAppliesTheMainColoursToTheStyleAndTheScreen) {
  // Declared before the model, which receives its address, so that it is destroyed after the
  // model.
  tovra::platform::term::MemoryScreen screen(10, 4);
  auto m = NewModel(&screen);
  // Creating the model already puts the default style on the screen, before any reload.
  EXPECT_EQ(screen.GetStyle(), m->Config.StyleDefault);

  // Bold returns a changed style, hence the assignment. It is set so that the reload can be seen
  // to replace the colours and keep the attributes.
  m->Config.StyleDefault = m->Config.StyleDefault.Bold(true);
  m->Config.Colors.MainBackground = "navy";
  m->Config.Colors.MainForeground = "not a colour";
  // Editing the strings above does not touch the style; this call converts them and passes the
  // result to the screen.
  ReloadConfig(m.get());
  // Bold survives, "navy" is palette entry 4, and the unreadable foreground falls back to the
  // default colour instead of keeping the earlier one.
  const Style want = Style().Bold(true).Foreground(Color::Default()).Background(Color::Palette(4));
  EXPECT_EQ(m->Config.StyleDefault, want);
  EXPECT_EQ(screen.GetStyle(), want);
}

TEST(Config, StylesConvertAtEveryUse) {
  Config c = DefaultConfig();
  EXPECT_EQ(StyleWithColors(c, "red", "#000001"),
            c.StyleDefault.Foreground(Color::Palette(9)).Background(Color::Hex(1)));
  // No reload follows this change, yet the next call must already see "lime" as palette entry 10.
  c.Colors.CursorColor = "lime";
  EXPECT_EQ(StyleWithBackground(c, c.Colors.CursorColor).Bg(), Color::Palette(10));
  // Replacing only the background leaves the foreground of the base style.
  EXPECT_EQ(StyleWithBackground(c, c.Colors.CursorColor).Fg(), c.StyleDefault.Fg());
  EXPECT_EQ(StyleWithColors(c, "white", c.Colors.MainBackground).Fg(), Color::Palette(15));
}

// A kept style follows every change of what it was made from: each string,
// the base style, and the switch between both colours and the background.
TEST(Config, CachedStylesFollowTheirStrings) {
  Config c = DefaultConfig();
  // One cache serves all the rows below, so each lookup meets what the previous row left in it.
  CachedStyle cached;
  // One step of the sequence: a change to the configuration, then a lookup. When the background
  // flag is set, the foreground string is not used.
  struct Use {
    const char* what;
    std::function<void(Config&)> change;
    bool background;
    std::string foreground, backgroundColor;
  };
  // The order matters, since a row tests the move from the one before it. "background only" and
  // "both again" keep the background "#0000FF" and flip the switch between the two lookups. The
  // configuration is shared as well, so the bold set in the fifth row stays for the later ones.
  const std::vector<Use> uses = {
      {"first use", [](Config&) {}, false, "red", "#000001"},
      {"same strings again", [](Config&) {}, false, "red", "#000001"},
      {"foreground changed", [](Config&) {}, false, "lime", "#000001"},
      {"background changed", [](Config&) {}, false, "lime", "#0000FF"},
      {"base style changed", [](Config& x) { x.StyleDefault = x.StyleDefault.Bold(true); }, false, "lime", "#0000FF"},
      {"background only", [](Config&) {}, true, "", "#0000FF"},
      {"both again", [](Config&) {}, false, "", "#0000FF"},
      {"unknown name", [](Config&) {}, false, "nosuchcolour", "navy"},
  };
  for (const Use& use : uses) {
    // Must come before both lookups, so that the cached and the fresh style are made from the same
    // configuration.
    use.change(c);
    const Style got = use.background ? cached.WithBackground(c, use.backgroundColor)
                                     : cached.WithColors(c, use.foreground, use.backgroundColor);
    // The uncached helpers give the expected value, so a stale cache shows up as a difference from
    // a fresh conversion.
    const Style want = use.background ? StyleWithBackground(c, use.backgroundColor)
                                      : StyleWithColors(c, use.foreground, use.backgroundColor);
    EXPECT_EQ(got, want) << use.what;
  }
}

// Underscores vanish, the first letter of each part becomes upper case and the others lower case,
// so "GutterWidth", being a single part, gives "Gutterwidth". Leading, trailing and doubled
// underscores add nothing, letters beyond ASCII are capitalised too, and a byte that is not valid
// UTF-8 passes through unchanged.
TEST(SnakeToCamel, Cases) {
  // The last expected text is written as two literals because a hex escape takes in every hex
  // digit after it, and would swallow the "B".
  const std::pair<const char*, const char*> cases[] = {
      {"gutter_width", "GutterWidth"},
      {"TAB_WIDTH_SPACES", "TabWidthSpaces"},
      {"__tab__spaces", "TabSpaces"},
      {"GutterWidth", "Gutterwidth"},
      {"", ""},
      {"___", ""},
      {"x", "X"},
      {"tab_spaces_", "TabSpaces"},
      {"élan_vital", "ÉlanVital"},
      {"a\xff_b",
       "A\xff"
       "B"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(snakeToCamel(in), want) << in;
}

}  // namespace

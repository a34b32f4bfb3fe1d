/*
 * Turns the text of a configured colour into a terminal colour. ColorFromString first tries the
 * text as a hex triple, then looks it up among the named colours, and falls back to the terminal's
 * default colour. The names sit in a constant table, and an index from name hash to table row is
 * built from it at compile time, so nothing is set up at run time and there is no mutable state.
 * Building the index and searching it must use the same hash and the same probing steps.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/config.hpp"

namespace tovra::editor {

namespace {

using platform::term::Color;

// One row of the name table. When PaletteEntry is 0 or more it takes precedence and Rgb is not
// used for the result.
struct NamedColor {
  std::string_view Name;
  std::uint32_t Rgb;
  int PaletteEntry;  // 0 to 15 for the sixteen basic names, else -1
};

// The named colours of CSS Color Module Level 4 without "cyan" and "magenta",
// sorted by name. The sixteen basic names stand for the terminal's own
// palette, so they follow the user's terminal theme.
constexpr auto namedColors = std::to_array<NamedColor>({
    {"aliceblue", 0xf0f8ff, -1},
    {"antiquewhite", 0xfaebd7, -1},
    {"aqua", 0x00ffff, 14},
    {"aquamarine", 0x7fffd4, -1},
    {"azure", 0xf0ffff, -1},
    {"beige", 0xf5f5dc, -1},
    {"bisque", 0xffe4c4, -1},
    {"black", 0x000000, 0},
    {"blanchedalmond", 0xffebcd, -1},
    {"blue", 0x0000ff, 12},
    {"blueviolet", 0x8a2be2, -1},
    {"brown", 0xa52a2a, -1},
    {"burlywood", 0xdeb887, -1},
    {"cadetblue", 0x5f9ea0, -1},
    {"chartreuse", 0x7fff00, -1},
    {"chocolate", 0xd2691e, -1},
    {"coral", 0xff7f50, -1},
    {"cornflowerblue", 0x6495ed, -1},
    {"cornsilk", 0xfff8dc, -1},
    {"crimson", 0xdc143c, -1},
    {"darkblue", 0x00008b, -1},
    {"darkcyan", 0x008b8b, -1},
    {"darkgoldenrod", 0xb8860b, -1},
    {"darkgray", 0xa9a9a9, -1},
    {"darkgreen", 0x006400, -1},
    {"darkgrey", 0xa9a9a9, -1},
    {"darkkhaki", 0xbdb76b, -1},
    {"darkmagenta", 0x8b008b, -1},
    {"darkolivegreen", 0x556b2f, -1},
    {"darkorange", 0xff8c00, -1},
    {"darkorchid", 0x9932cc, -1},
    {"darkred", 0x8b0000, -1},
    {"darksalmon", 0xe9967a, -1},
    {"darkseagreen", 0x8fbc8f, -1},
    {"darkslateblue", 0x483d8b, -1},
    {"darkslategray", 0x2f4f4f, -1},
    {"darkslategrey", 0x2f4f4f, -1},
    {"darkturquoise", 0x00ced1, -1},
    {"darkviolet", 0x9400d3, -1},
    {"deeppink", 0xff1493, -1},
    {"deepskyblue", 0x00bfff, -1},
    {"dimgray", 0x696969, -1},
    {"dimgrey", 0x696969, -1},
    {"dodgerblue", 0x1e90ff, -1},
    {"firebrick", 0xb22222, -1},
    {"floralwhite", 0xfffaf0, -1},
    {"forestgreen", 0x228b22, -1},
    {"fuchsia", 0xff00ff, 13},
    {"gainsboro", 0xdcdcdc, -1},
    {"ghostwhite", 0xf8f8ff, -1},
    {"gold", 0xffd700, -1},
    {"goldenrod", 0xdaa520, -1},
    {"gray", 0x808080, 8},
    {"green", 0x008000, 2},
    {"greenyellow", 0xadff2f, -1},
    {"grey", 0x808080, 8},
    {"honeydew", 0xf0fff0, -1},
    {"hotpink", 0xff69b4, -1},
    {"indianred", 0xcd5c5c, -1},
    {"indigo", 0x4b0082, -1},
    {"ivory", 0xfffff0, -1},
    {"khaki", 0xf0e68c, -1},
    {"lavender", 0xe6e6fa, -1},
    {"lavenderblush", 0xfff0f5, -1},
    {"lawngreen", 0x7cfc00, -1},
    {"lemonchiffon", 0xfffacd, -1},
    {"lightblue", 0xadd8e6, -1},
    {"lightcoral", 0xf08080, -1},
    {"lightcyan", 0xe0ffff, -1},
    {"lightgoldenrodyellow", 0xfafad2, -1},
    {"lightgray", 0xd3d3d3, -1},
    {"lightgreen", 0x90ee90, -1},
    {"lightgrey", 0xd3d3d3, -1},
    {"lightpink", 0xffb6c1, -1},
    {"lightsalmon", 0xffa07a, -1},
    {"lightseagreen", 0x20b2aa, -1},
    {"lightskyblue", 0x87cefa, -1},
    {"lightslategray", 0x778899, -1},
    {"lightslategrey", 0x778899, -1},
    {"lightsteelblue", 0xb0c4de, -1},
    {"lightyellow", 0xffffe0, -1},
    {"lime", 0x00ff00, 10},
    {"limegreen", 0x32cd32, -1},
    {"linen", 0xfaf0e6, -1},
    {"maroon", 0x800000, 1},
    {"mediumaquamarine", 0x66cdaa, -1},
    {"mediumblue", 0x0000cd, -1},
    {"mediumorchid", 0xba55d3, -1},
    {"mediumpurple", 0x9370db, -1},
    {"mediumseagreen", 0x3cb371, -1},
    {"mediumslateblue", 0x7b68ee, -1},
    {"mediumspringgreen", 0x00fa9a, -1},
    {"mediumturquoise", 0x48d1cc, -1},
    {"mediumvioletred", 0xc71585, -1},
    {"midnightblue", 0x191970, -1},
    {"mintcream", 0xf5fffa, -1},
    {"mistyrose", 0xffe4e1, -1},
    {"moccasin", 0xffe4b5, -1},
    {"navajowhite", 0xffdead, -1},
    {"navy", 0x000080, 4},
    {"oldlace", 0xfdf5e6, -1},
    {"olive", 0x808000, 3},
    {"olivedrab", 0x6b8e23, -1},
    {"orange", 0xffa500, -1},
    {"orangered", 0xff4500, -1},
    {"orchid", 0xda70d6, -1},
    {"palegoldenrod", 0xeee8aa, -1},
    {"palegreen", 0x98fb98, -1},
    {"paleturquoise", 0xafeeee, -1},
    {"palevioletred", 0xdb7093, -1},
    {"papayawhip", 0xffefd5, -1},
    {"peachpuff", 0xffdab9, -1},
    {"peru", 0xcd853f, -1},
    {"pink", 0xffc0cb, -1},
    {"plum", 0xdda0dd, -1},
    {"powderblue", 0xb0e0e6, -1},
    {"purple", 0x800080, 5},
    {"rebeccapurple", 0x663399, -1},
    {"red", 0xff0000, 9},
    {"rosybrown", 0xbc8f8f, -1},
    {"royalblue", 0x4169e1, -1},
    {"saddlebrown", 0x8b4513, -1},
    {"salmon", 0xfa8072, -1},
    {"sandybrown", 0xf4a460, -1},
    {"seagreen", 0x2e8b57, -1},
    {"seashell", 0xfff5ee, -1},
    {"sienna", 0xa0522d, -1},
    {"silver", 0xc0c0c0, 7},
    {"skyblue", 0x87ceeb, -1},
    {"slateblue", 0x6a5acd, -1},
    {"slategray", 0x708090, -1},
    {"slategrey", 0x708090, -1},
    {"snow", 0xfffafa, -1},
    {"springgreen", 0x00ff7f, -1},
    {"steelblue", 0x4682b4, -1},
    {"tan", 0xd2b48c, -1},
    {"teal", 0x008080, 6},
    {"thistle", 0xd8bfd8, -1},
    {"tomato", 0xff6347, -1},
    {"turquoise", 0x40e0d0, -1},
    {"violet", 0xee82ee, -1},
    {"wheat", 0xf5deb3, -1},
    {"white", 0xffffff, 15},
    {"whitesmoke", 0xf5f5f5, -1},
    {"yellow", 0xffff00, 11},
    {"yellowgreen", 0x9acd32, -1},
});

// The array takes its length from the rows, so adding or dropping a name means changing this
// number too. Both spellings of a grey count as separate rows.
static_assert(namedColors.size() == 146);
// The lookup goes through the hash index and would work in another order; sorting keeps the table
// easy to read and extend.
static_assert(std::ranges::is_sorted(namedColors, {}, &NamedColor::Name));

// The names by hash, for a lookup that costs one hash and, mostly, one
// comparison: colours are converted from their names at every use.
constexpr std::uint32_t nameHash(std::string_view name) {
  // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The cast to
  // unsigned char keeps bytes above 0x7f from being sign-extended into the high bits where char is
  // signed.
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The power of two lets "& (hashSlots - 1)" stand in for a modulo. With 146 names, 366 slots stay
// empty, and a search for an unknown name relies on meeting one of them to stop.
constexpr std::size_t hashSlots = 512;  // a power of two, over three times the names
// Must equal the length of the longest name in the table, "lightgoldenrodyellow"; the assertion
// below the index checks it.
constexpr std::size_t longestName = 20;

// An open-addressing index: each slot holds a row number of namedColors, or -1 when empty. A name
// whose slot is taken moves on to the next free one, wrapping from 511 to 0.
constexpr auto namesByHash = [] {
  std::array<std::int16_t, hashSlots> slots{};
  slots.fill(-1);
  for (std::size_t i = 0; i < namedColors.size(); ++i) {
    std::size_t slot = nameHash(namedColors[i].Name) & (hashSlots - 1);
    while (slots[slot] >= 0) slot = (slot + 1) & (hashSlots - 1);
    // Row numbers run from 0 to 145, so they fit in 16 bits and never collide with the -1 marker.
    slots[slot] = static_cast<std::int16_t>(i);
  }
  return slots;
}();

// If a longer name were added without raising longestName, findNamedColor would reject it before
// looking; this stops the build instead.
static_assert(std::ranges::max(namedColors, {}, [](const NamedColor& c) { return c.Name.size(); }).Name.size() ==
              longestName);

// Returns the row for an exact, case-sensitive match, or null. "red" is found, while "Red" and the
// empty string are not.
const NamedColor* findNamedColor(std::string_view text) {
  // Bounds the hashing work, since a text longer than every name cannot match.
  if (text.size() > longestName) return nullptr;
  std::size_t slot = nameHash(text) & (hashSlots - 1);
  // Follows the same path the insertion took, so a name that was pushed along is met before the
  // first empty slot. Reaching an empty slot proves the name is absent.
  for (; namesByHash[slot] >= 0; slot = (slot + 1) & (hashSlots - 1)) {
    const NamedColor& named = namedColors[static_cast<std::size_t>(namesByHash[slot])];
    // Different names can share a slot, so the full text decides, not the hash.
    if (named.Name == text) return &named;
  }
  return nullptr;
}

// Gives 0 to 15, or -1 for any other character, so that a failure stays distinct from the digit 0.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '#rrggbb' in either case, exactly seven bytes.
std::optional<std::uint32_t> parseHexColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  for (char c : text.substr(1)) {
    int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    // Each digit shifts the earlier ones up by four bits: "1e" gives 1, then 1 << 4 | 14 = 0x1e.
    // Six digits fill exactly 24 bits, with red in the highest byte.
    rgb = rgb << 4 | static_cast<std::uint32_t>(d);
  }
  return rgb;
}

}  // namespace

// Never fails: text that is neither a hex triple nor a known name gives the default colour. That
// includes the short form "#fff", which has four bytes instead of seven, and "cyan", which has no
// row.
Color ColorFromString(std::string_view text) {
  // The configured colours are mostly '#rrggbb', which no name starts like:
  // those skip the name table.
  if (auto rgb = parseHexColor(text)) return Color::Hex(*rgb);
  if (const NamedColor* named = findNamedColor(text)) {
    // "red" becomes palette entry 9 and so may not look like 0xff0000, whereas "tomato" has -1 and
    // is sent as exactly 0xff6347.
    if (named->PaletteEntry >= 0) return Color::Palette(named->PaletteEntry);
    return Color::Hex(named->Rgb);
  }
  return Color::Default();
}

}  // namespace tovra::editor

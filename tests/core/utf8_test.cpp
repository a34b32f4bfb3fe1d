#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tovra::core;

TEST(DecodeRune, StandardRule) {
  struct Case {
    std::string bytes;
    Rune rune;
    int size;
  } cases[] = {
      {"a", 'a', 1},
      {"\xc3\xa9", 0xe9, 2},
      {"\xe2\x82\xac", 0x20ac, 3},
      {"\xf0\x9f\x98\x80", 0x1f600, 4},
      {"\xc0\xaf", RuneError, 1},          // overlong
      {"\xe0\x80\xaf", RuneError, 1},      // overlong
      {"\xed\xa0\x80", RuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", RuneError, 1},  // above U+10FFFF
      {"\x80", RuneError, 1},
      {"\xe2\x82", RuneError, 1},  // cut short
      {"", RuneError, 0},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeRune(c.bytes);
    EXPECT_EQ(d.rune, c.rune) << c.bytes;
    EXPECT_EQ(d.size, c.size) << c.bytes;
  }
}

TEST(DecodeLastRune, LooksBackAtMostFourBytes) {
  struct Case {
    std::string bytes;
    Rune rune;
    int size;
  } cases[] = {
      {"ab", 'b', 1},
      {"a\xe2\x82\xac", 0x20ac, 3},
      {"\xe2\x82", RuneError, 1},
      {"\x80\x80\x80\x80\x80", RuneError, 1},
      {"\xf0\x9f\x98\x80\x80", RuneError, 1},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeLastRune(c.bytes);
    EXPECT_EQ(d.rune, c.rune);
    EXPECT_EQ(d.size, c.size);
  }
}

// Every byte value at every place of a run long enough to be read a word at
// a time: the run ends at the first byte outside 0x20..0x7E.
TEST(PrintableAsciiPrefix, EndsAtTheFirstByteThatIsNotPrintableAscii) {
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string s(17, 'a');
      s[at] = static_cast<char>(b);
      const bool printable = b >= 0x20 && b < 0x7F;
      ASSERT_EQ(PrintableAsciiPrefix(s), printable ? s.size() : at) << b << " at " << at;
    }
  }
  EXPECT_EQ(PrintableAsciiPrefix(""), 0u);
}

// Runs of ASCII long enough to be counted a word at a time, with a
// sequence (whole, cut short or stray) at every place in them: each byte of
// an invalid one counts as a rune of its own.
TEST(CountRunes, CountsEachRuneWhereverASequenceSits) {
  for (const std::string seq : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x82", "\x80", "\xff"}) {
    const std::size_t runes = seq.size() > 1 && DecodeRune(seq).size == seq.size() ? 1 : seq.size();
    for (std::size_t at = 0; at <= 20; ++at) {
      std::string s(20, 'a');
      s.insert(at, seq);
      EXPECT_EQ(CountRunes(s), 20 + runes) << "at " << at;
    }
  }
}

#include "core/keyname.hpp"

#include <gtest/gtest.h>

#include <string>

using tovra::core::StandardizeBinding;

TEST(StandardizeBinding, CanonicalForms) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Ctrl+Q", "ctrl+q"},
      {"ctrl+shift+s", "ctrl+s+shift"},
      {"shift+ctrl+s", "ctrl+s+shift"},
      {"Shift+Ctrl+Rune[S]", "ctrl+s+shift"},
      {"Backtab", "shift+tab"},
      {"Ctrl+Backtab", "ctrl+shift+tab"},
      {"ctrl+shift+tab", "ctrl+shift+tab"},
      {"Rune[A]", "a"},
      {"Rune[ ]", " "},
      {"Rune[]", ""},
      {"Rune[+]", "]+rune["},
      {"ctrl+1", "1+ctrl"},
      {"F12", "f12"},
      {"+", "+"},
      {"", ""},
      {"a++b", "+a+b"},
      {"Rune[É]", "é"},  // full Unicode lower-casing
      {"Rune[Σ]", "σ"},
      {"Rune[\xff]", "\xff"},                  // an invalid byte is kept
      {"Rune[\xc3\xa9]+Alt", "alt+\xc3\xa9"},  // bytes sort after ASCII
      {"Shift+Backtab", "shift+shift+tab"},    // "backtab" keeps its "+" inside one part
      {"RuNe[x", "rune[x"},                    // no closing bracket: not unwrapped
      {"Rune[BACKTAB]", "shift+tab"},
  };
  for (const auto& c : cases) EXPECT_EQ(StandardizeBinding(c.in), c.out) << "input '" << c.in << "'";
}

TEST(StandardizeBinding, IsIdempotentOnCanonicalNames) {
  for (std::string s : {"ctrl+s+shift", "shift+tab", "1+ctrl", "f12", "z", "+"}) {
    EXPECT_EQ(StandardizeBinding(StandardizeBinding(s)), StandardizeBinding(s)) << s;
  }
}

// The keys of a chord as the key map stores them, each already canonical.
TEST(StandardizeBinding, ChordKeysOneByOne) {
  const std::vector<std::string> keys{"Ctrl+L", "Enter", "Rune[D]"};
  std::vector<std::string> canonical;
  for (const std::string& key : keys) canonical.push_back(StandardizeBinding(key));
  EXPECT_EQ(canonical, (std::vector<std::string>{"ctrl+l", "enter", "d"}));
  EXPECT_TRUE(StandardizeBinding("").empty());
}

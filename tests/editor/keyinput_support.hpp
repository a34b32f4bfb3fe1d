#pragma once
// A whole editor for dispatch tests: the model right after start-up on a
// memory screen, and a small key language for typing at it.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/utf8.hpp"
#include "editor/keyinput.hpp"
#include "support/model_on_screen.hpp"

namespace tovra::editor::testing {

// One key as the terminal layer hands it over.
struct Key {
  std::string name;
  bool isText = false;
  std::string text;
};

inline Key textKey(std::string t) { return {"Rune[" + t + "]", true, t}; }
inline Key named(std::string n) { return {std::move(n), false, ""}; }

struct Editor : tovra::testing::ModelOnScreen {
  explicit Editor(int width = 40, int height = 8) : ModelOnScreen(width, height) {}

  std::string text() { return buffer::String(current()); }

  // One key in the terminal layer's own naming.
  void send(const Key& key) { HandleKeyInput(m(), KeyInput{key.name, key.isText, key.text}); }
  void named(std::string_view name) { send(testing::named(std::string(name))); }
  void textKey(std::string_view text) { send(testing::textKey(std::string(text))); }

  // Space-separated tokens: "<Name>" is a named key as the terminal layer
  // names it ("<Enter>", "<Ctrl+L>", "<Shift+Tab>"), "<space>" the space bar,
  // and any other token types its characters one text key each.
  void press(std::string_view keys) {
    size_t i = 0;
    while (i < keys.size()) {
      size_t end = keys.find(' ', i);
      if (end == std::string_view::npos) end = keys.size();
      std::string_view token = keys.substr(i, end - i);
      i = end + 1;
      if (token.empty()) continue;
      if (token == "<space>") {
        textKey(" ");
      } else if (token.front() == '<' && token.back() == '>' && token.size() > 2) {
        named(token.substr(1, token.size() - 2));
      } else {
        while (!token.empty()) {
          size_t n = core::DecodeRune(token).size;
          textKey(token.substr(0, n));
          token.remove_prefix(n);
        }
      }
    }
  }
};

}  // namespace tovra::editor::testing

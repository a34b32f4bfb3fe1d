/*
 * Runs the line typed in the palette and writes messages back into the same buffer. PaletteEnter
 * picks a branch by the first character of the first word; failures go through NotifyFailure,
 * Notify and WriteMessage, so a message replaces the typed line.
 */
#include "editor/palette.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/keyname.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "editor/model.hpp"

namespace tovra::editor {

void WriteMessage(Model* m, std::string_view text) {
  buffer::Clear(m->BM.PaletteBuffer);
  buffer::Insert(m->BM.PaletteBuffer, text);
}

void Notify(Model* m, MessageLevel level, std::string_view text) {
  const std::string_view prefix = level == MessageLevel::Info   ? InfoPrefix
                                  : level == MessageLevel::Warn ? WarnPrefix
                                                                : ErrorPrefix;
  std::string message(prefix);
  message += text;
  WriteMessage(m, message);
}

void NotifyFailure(Model* m, std::string_view text) {
  m->Mode = ModeNormal;
  Notify(m, MessageLevel::Error, text);
}

namespace {

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out += s;
  out += '"';
  return out;
}

}  // namespace

void PaletteEnter(Model* m, const std::vector<std::string>& /*args*/) {
  // Split at every single space: two spaces give an empty word between them.
  const std::string line = buffer::String(m->BM.PaletteBuffer);
  // The words are views into `line`, a local copy, so they stay valid when a message rewrites the
  // palette buffer.
  const std::vector<std::string_view> words = core::SplitAt(line, ' ');
  const std::string_view first = words.front();
  // A line that starts with a space ends here, without a message.
  if (first.empty()) {
    m->Mode = ModeNormal;
    return;
  }
  // The name is the word without its first character, however many bytes that takes.
  const std::string name(first.substr(core::DecodeRune(first).size));

  if (first.front() == '/') {
    if (const Action* action = m->AM.Indexed().FindCommand(m->AM.Sets(), core::StandardizeBinding(name))) {
      // Set before the callback runs, so that a mode the action chooses is kept.
      m->Mode = ModeNormal;
      // "/name a  b" with two spaces passes "a", "" and "b".
      const std::vector<std::string> args(words.begin() + 1, words.end());
      action->Callback(m, args);
      return;
    }
    NotifyFailure(m, "Unknown command " + quoted(name));
    return;
  }
  if (first.front() == '?') {
    // Notify is called directly here because NotifyFailure would put the mode back to normal.
    m->Mode = ModeFind;
    Notify(m, MessageLevel::Error, "Find mode unimplemented " + quoted(name));
    return;
  }
  NotifyFailure(m, "Unknown palette input " + quoted(first));
}

// Count digits are joined bare and chord keys with '+': count 1, 2 and chord g, d give "12 + g+d
// +".
std::string generateChordStr(const Model* m) {
  std::string out;
  const KeyRecorder& count = m->AM.RCM;
  const KeyRecorder& chord = m->AM.CM;
  if (!count.Recorded.empty()) {
    for (const std::string& digit : count.Recorded) out += digit;
    out += " + ";
  }
  if (!chord.Recorded.empty()) {
    for (size_t i = 0; i < chord.Recorded.size(); ++i) {
      if (i > 0) out += '+';
      out += chord.Recorded[i];
    }
    out += " +";
  }
  return out;
}

}  // namespace tovra::editor

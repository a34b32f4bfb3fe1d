#pragma once
// The dispatch of one key event through the key map (keymap.hpp): repeat
// counts typed in normal mode, multi-key chords, actions that open the palette
// for their arguments, and typing of unmatched text keys.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/keymap.hpp"

namespace tovra::platform::term {
struct KeyEvent;
}

namespace tovra::editor {

struct Model;

// What dispatch needs of a key event: the terminal layer's name for it
// ('Ctrl+Q', 'Rune[a]', 'Shift+Up'), whether it is a text key, and its text.
struct KeyInput {
  std::string_view Name;
  bool IsText = false;
  std::string_view Text;
};

// A key's canonical name, as core::StandardizeBinding(event.Name()) gives it.
std::string KeyBindingName(const platform::term::KeyEvent& event);

// Dispatches one key event. A key that runs out of memory changes nothing
// and leaves the message "Not enough memory".
void HandleKeyInput(Model* m, const KeyInput& key);
void HandleKeyInput(Model* m, const platform::term::KeyEvent& event);

// Runs the action with a count, as a pending count does: nothing for a count
// of 0 or less, its Repeat when it has one, else its Callback that many
// times within the bounds of keymap.hpp (`budget` being the time bound).
void RunCounted(Model* m, const Action& action, int64_t times, std::chrono::milliseconds budget = MaxRepeatDuration);

}  // namespace tovra::editor

#pragma once
// Key bindings, the action sets and the dispatch of one key event: repeat
// counts typed in normal mode, multi-key chords, actions that open the palette
// for their arguments, and typing of unmatched text keys.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::platform::term {
struct KeyEvent;
}

namespace tovra::editor {

struct Model;

enum BindingType : int {
  BindingSingle = 0,  // one key
  BindingChord = 1,   // keys pressed one after the other
};

struct Binding {
  BindingType Type = BindingSingle;
  // BindingSingle: the key's name in any form StandardizeBinding canonicalises.
  std::string Single;
  // BindingChord: the keys in order, each already canonical (compared as stored).
  std::vector<std::string> Chord;
};

// Every action takes the model and the argument list and returns nothing.
using ActionCallback = std::function<void(Model*, const std::vector<std::string>&)>;

struct Action {
  std::vector<Binding> Bindings;   // may be empty: only the palette runs it
  std::vector<std::string> Commands;  // palette names; the first is put in the palette when asking
  // With Commands not empty, a single-key binding opens the palette with
  // "/" + Commands[0] + " " instead of running the action.
  bool AskArgs = false;
  ActionCallback Callback;  // may be empty for an action that only asks
};

struct KeyRecorder {
  bool Recording = false;
  std::vector<std::string> Recorded;

  // Back to idle: nothing pending.
  void Reset() {
    Recording = false;
    Recorded.clear();
  }
};

struct ActionManager {
  std::vector<Action> Common;   // searched in every mode, after the mode's own set
  std::vector<Action> Normal;   // ModeNormal
  std::vector<Action> Insert;   // ModeWrite
  std::vector<Action> Palette;  // ModePalette
  KeyRecorder CM;   // pending chord: the canonical keys pressed so far
  KeyRecorder RCM;  // pending repeat count: one decimal string per digit key
};

// What dispatch needs of a key event: the terminal layer's name for it
// ('Ctrl+Q', 'Rune[a]', 'Shift+Up'), whether it is a text key, and its text.
struct KeyInput {
  std::string_view Name;
  bool IsText = false;
  std::string_view Text;
};

// Dispatches one key event.
void HandleKeyInput(Model* m, const KeyInput& key);
void HandleKeyInput(Model* m, const platform::term::KeyEvent& event);

// Bounds of a counted run, so that an absurd count cannot hang the editor. A
// run ends early, with the counted result, once repeating could change
// nothing more. Beyond that it calls the action at most MaxRepeatCount
// times, and stops once it has added MaxRepeatNewBuffers buffers or
// MaxRepeatTextGrowth bytes to the current buffer, or has taken
// MaxRepeatDuration.
inline constexpr long long MaxRepeatCount = 10'000'000;
inline constexpr size_t MaxRepeatNewBuffers = 1'000;
inline constexpr long long MaxRepeatTextGrowth = 1LL << 30;
inline constexpr std::chrono::seconds MaxRepeatDuration{10};

}  // namespace tovra::editor

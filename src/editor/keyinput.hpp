#pragma once
// Key bindings, the action sets and the dispatch of one key event: repeat
// counts typed in normal mode, multi-key chords, actions that open the palette
// for their arguments, and typing of unmatched text keys.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/keymap.hpp"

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
// Runs an action `times` times (times >= 1) in one go: the model ends as that
// many calls of its Callback would leave it, within the bounds below.
using RepeatCallback = std::function<void(Model*, int64_t times)>;

struct Action {
  std::vector<Binding> Bindings;      // may be empty: only the palette runs it
  std::vector<std::string> Commands;  // palette names; the first is put in the palette when asking
  // With Commands not empty, a single-key binding opens the palette with
  // "/" + Commands[0] + " " instead of running the action.
  bool AskArgs = false;
  ActionCallback Callback;  // may be empty for an action that only asks
  // For a repeat count; without it a count calls Callback that many times.
  RepeatCallback Repeat = nullptr;
  std::string Description = {};  // one line for the key tables of the documentation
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
  KeyRecorder CM;               // pending chord: the canonical keys pressed so far
  KeyRecorder RCM;              // pending repeat count: one decimal string per digit key
  // The sets indexed by key, built at its first use.
  KeyIndex Keys;

  KeyIndex::Sets Sets() const { return {&Common, &Normal, &Insert, &Palette}; }
  // The index, built first when the sets are new or were put together by hand.
  const KeyIndex& Indexed() {
    if (!Keys.Fits(Sets())) Keys.Build(Sets());
    return Keys;
  }
};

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

// Bounds of a counted run, so that an absurd count cannot exhaust memory.
// Motions, undo and redo, toggles and mode switches reach their counted
// result for any count. An action that records an undo step, or that is
// repeated by calling it again, runs at most MaxRepeatCount times; a counted
// run adds at most MaxRepeatNewBuffers buffers, and stops adding text to the
// current buffer once it has grown by MaxRepeatTextGrowth bytes. An action
// repeated call by call (a save, a file read) also stops calling once
// MaxRepeatDuration has passed.
// New buffers are bounded by memory: a million empty ones hold about half a
// GiB (in line with the text bound) and take well under a second to make,
// and frames and keys stay quick with that many tabs; past that, each
// further million costs as much memory again and makes the exit report
// another 420 MiB longer.
inline constexpr int64_t MaxRepeatCount = 1'000'000;
inline constexpr int64_t MaxRepeatNewBuffers = MaxRepeatCount;
inline constexpr int64_t MaxRepeatTextGrowth = int64_t{1} << 30;
inline constexpr std::chrono::milliseconds MaxRepeatDuration{10'000};

// Runs the action with a count, as a pending count does: nothing for a count
// of 0 or less, its Repeat when it has one, else its Callback that many
// times within the bounds above (`budget` being the time bound).
void RunCounted(Model* m, const Action& action, int64_t times, std::chrono::milliseconds budget = MaxRepeatDuration);

}  // namespace tovra::editor

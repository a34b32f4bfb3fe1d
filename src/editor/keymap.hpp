#pragma once
// The key map: bindings, actions, the four action sets with the two pending-key
// recorders, and the sets indexed by key. Dispatch (keyinput.hpp) reads it;
// the default map is made in action.cpp.
//
// The index is kept for each mode: a table from a canonical key to the
// binding that key decides (the first, in the stored order, of the mode's set
// and then Common, whose single key is the key or whose chord starts with it)
// and, as a second level, the chords starting with it in the order they are
// tried. Palette commands by canonical name.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/mode.hpp"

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

// Which of the four action sets.
enum class ActionSet : uint8_t { Common, Normal, Insert, Palette };
inline constexpr size_t ActionSetCount = 4;

// A binding by its place: the set, the action's position in it and the
// binding's position in the action (positions, so a copied index stays valid).
struct BindingRef {
  ActionSet Set = ActionSet::Common;
  uint32_t Action = 0;
  uint32_t Binding = 0;
};

class KeyIndex {
 public:
  using Sets = std::array<const std::vector<Action>*, ActionSetCount>;

  // Indexes the sets, given in the order of ActionSet.
  void Build(const Sets& sets);

  // The binding the key decides in this mode, if any.
  const BindingRef* Find(Mode mode, std::string_view key) const;
  // The chords of this mode that start with the key, in the order tried.
  std::span<const BindingRef> Chords(Mode mode, std::string_view firstKey) const;
  // The first action with a callback that has the command name (canonical),
  // searching Common, then Normal, then Insert; null when there is none.
  const Action* FindCommand(const Sets& sets, std::string_view canonicalName) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    std::optional<BindingRef> decides;
    std::vector<BindingRef> chords;
  };
  using Table = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;

  const Table& tableFor(Mode mode) const;

  std::array<Table, 4> modes_;  // by Mode; any other value is looked up as ModeFind
  std::unordered_map<std::string, BindingRef, Hash, std::equal_to<>> commands_;
};

// One action set, as everyone but its ActionManager sees it: a list to read.
// It changes only through ActionManager::Replace, so that the key index can
// never describe a set that has since changed.
class ActionList {
 public:
  const std::vector<Action>& Actions() const { return actions_; }
  operator const std::vector<Action>&() const { return actions_; }
  std::vector<Action>::const_iterator begin() const { return actions_.begin(); }
  std::vector<Action>::const_iterator end() const { return actions_.end(); }
  size_t size() const { return actions_.size(); }
  bool empty() const { return actions_.empty(); }
  const Action& operator[](size_t i) const { return actions_[i]; }

  ActionList() = default;
  ActionList(const ActionList&) = default;
  ActionList(ActionList&&) = default;

 private:
  friend class ActionManager;
  ActionList& operator=(const ActionList&) = default;
  ActionList& operator=(ActionList&&) = default;

  std::vector<Action> actions_;
};

// The model's AM. Two of its fixed names mislead: Insert is the set of
// ModeWrite, and CM here is the chord recorder, while a buffer's CM is its
// cursors.
class ActionManager {
 public:
  ActionList Common;   // searched in every mode, after the mode's own set
  ActionList Normal;   // ModeNormal
  ActionList Insert;   // ModeWrite
  ActionList Palette;  // ModePalette
  KeyRecorder CM;      // pending chord: the canonical keys pressed so far
  KeyRecorder RCM;     // pending repeat count: one decimal string per digit key

  // Puts a new list in place of one set; the key index is then out of date
  // until the next Indexed().
  void Replace(ActionSet set, std::vector<Action> actions);

  KeyIndex::Sets Sets() const { return {&Common.Actions(), &Normal.Actions(), &Insert.Actions(), &Palette.Actions()}; }
  // The sets indexed by key. It is built here, at the first use after the
  // sets were replaced: the event loop asks for it once the first frame is
  // shown, so making the model does not wait for it.
  const KeyIndex& Indexed();

 private:
  ActionList& list(ActionSet set);

  KeyIndex keys_;
  bool keysOutOfDate_ = true;
};

// The set of a mode: none for ModeFind and values outside the four modes,
// where only Common applies.
std::optional<ActionSet> ModeActionSet(Mode mode);

}  // namespace tovra::editor

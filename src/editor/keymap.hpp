#pragma once
// The action sets indexed by key, built once. For each mode, a table from a
// canonical key to the binding that key decides (the first, in the stored
// order, of the mode's set and then Common, whose single key is the key or
// whose chord starts with it) and, as a second level, the chords starting
// with it in the order they are tried. Palette commands by canonical name.
#include <array>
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

struct Action;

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
  // Whether the index was built from sets of these sizes; sets of actions put
  // together by hand afterwards need a new one.
  bool Fits(const Sets& sets) const;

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
  std::array<size_t, ActionSetCount> sizes_{};
  std::unordered_map<std::string, BindingRef, Hash, std::equal_to<>> commands_;
};

// The set of a mode: none for ModeFind and values outside the four modes,
// where only Common applies.
std::optional<ActionSet> ModeActionSet(Mode mode);

}  // namespace tovra::editor

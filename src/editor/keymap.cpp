/*
 * Indexes the action sets so that a key press or command name is found by hash lookup instead of a
 * search through every binding. ActionManager owns the lists: Replace swaps one and marks the
 * index stale, and the next Indexed rebuilds it. Entries hold positions rather than pointers, so
 * they mean something only together with the sets they were built from.
 */
#include "editor/keymap.hpp"

#include <utility>

#include "core/keyname.hpp"

namespace tovra::editor {

std::optional<ActionSet> ModeActionSet(Mode mode) {
  switch (mode) {
    case ModeNormal:
      return ActionSet::Normal;
    case ModeWrite:
      return ActionSet::Insert;
    case ModePalette:
      return ActionSet::Palette;
    default:
      return std::nullopt;
  }
}

void KeyIndex::Build(const Sets& sets) {
  for (Mode mode : {ModeNormal, ModeWrite, ModePalette, ModeFind}) {
    Table& table = modes_[static_cast<size_t>(mode)];
    table.clear();
    std::vector<ActionSet> searched;
    // The mode's own set goes first, so its binding wins over one in Common for the same key.
    // ModeFind has no set and gets Common alone.
    if (std::optional<ActionSet> own = ModeActionSet(mode)) searched.push_back(*own);
    searched.push_back(ActionSet::Common);
    for (ActionSet s : searched) {
      const std::vector<Action>& set = *sets[static_cast<size_t>(s)];
      for (size_t a = 0; a < set.size(); ++a) {
        for (size_t b = 0; b < set[a].Bindings.size(); ++b) {
          const Binding& binding = set[a].Bindings[b];
          const BindingRef ref{s, static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
          const bool chord = binding.Type == BindingChord && !binding.Chord.empty();
          // Drops a chord without keys, which has no first key to be filed under.
          if (binding.Type != BindingSingle && !chord) continue;
          // Chord keys are compared as stored.
          Entry& entry = table[chord ? binding.Chord.front() : core::StandardizeBinding(binding.Single)];
          // The first binding seen decides. With chords 'ctrl+k s' and 'ctrl+k t', the first one
          // decides 'ctrl+k', yet both are listed below, so the second key can still choose
          // either.
          if (!entry.decides) entry.decides = ref;
          if (chord) entry.chords.push_back(ref);
        }
      }
    }
  }
  // The palette searches Common, Normal and Insert, in that order; the first
  // action with a callback to claim a name keeps it.
  commands_.clear();
  for (ActionSet s : {ActionSet::Common, ActionSet::Normal, ActionSet::Insert}) {
    const std::vector<Action>& set = *sets[static_cast<size_t>(s)];
    for (size_t a = 0; a < set.size(); ++a) {
      if (!set[a].Callback) continue;
      for (const std::string& command : set[a].Commands) {
        // emplace leaves an existing entry alone, which is what makes the first claim win. The
        // binding position 0 is a filler that FindCommand does not read.
        commands_.emplace(core::StandardizeBinding(command), BindingRef{s, static_cast<uint32_t>(a), 0});
      }
    }
  }
}

const KeyIndex::Table& KeyIndex::tableFor(Mode mode) const {
  const bool known = mode >= ModeNormal && mode <= ModeFind;
  return modes_[static_cast<size_t>(known ? mode : ModeFind)];
}

// The pointer leads into the index and is good only until the next Build; the same holds for the
// span from Chords.
const BindingRef* KeyIndex::Find(Mode mode, std::string_view key) const {
  const Table& table = tableFor(mode);
  const auto it = table.find(key);
  return it == table.end() || !it->second.decides ? nullptr : &*it->second.decides;
}

std::span<const BindingRef> KeyIndex::Chords(Mode mode, std::string_view firstKey) const {
  const Table& table = tableFor(mode);
  const auto it = table.find(firstKey);
  if (it == table.end()) return {};
  return it->second.chords;
}

// Pass the sets the index was built from: the stored positions are used without a bounds check.
const Action* KeyIndex::FindCommand(const Sets& sets, std::string_view canonicalName) const {
  const auto it = commands_.find(canonicalName);
  if (it == commands_.end()) return nullptr;
  return &(*sets[static_cast<size_t>(it->second.Set)])[it->second.Action];
}

void ActionManager::Replace(ActionSet set, std::vector<Action> actions) {
  list(set).actions_ = std::move(actions);
  // Only marks the index, so replacing several sets in a row costs a single Build.
  keysOutOfDate_ = true;
}

const KeyIndex& ActionManager::Indexed() {
  if (keysOutOfDate_) {
    keys_.Build(Sets());
    keysOutOfDate_ = false;
  }
  return keys_;
}

ActionList& ActionManager::list(ActionSet set) {
  // Must follow the order of ActionSet, as Sets() does, since the enum value is the array index.
  const std::array<ActionList*, ActionSetCount> lists{&Common, &Normal, &Insert, &Palette};
  return *lists[static_cast<size_t>(set)];
}

}  // namespace tovra::editor

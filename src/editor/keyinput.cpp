#include "editor/keyinput.hpp"

#include <charconv>
#include <map>
#include <cstdint>
#include <optional>
#include <string>

#include "editor/model.hpp"
#include "platform/term/screen.hpp"
#include "util/keyname.hpp"

namespace tovra::editor {

namespace {

// A whole string as a decimal 64-bit integer: an optional sign, then at least
// one ASCII digit; nothing when it does not fit.
std::optional<int64_t> parseDecimal(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a leading '-' but not a '+'.
  std::string_view number = s.front() == '+' ? digits : s;
  int64_t value = 0;
  auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (err != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// What a counted run compares between repetitions: everything an action can
// change, with each buffer's text stood for by its length and history depth.
struct BufferState {
  int64_t Length = 0;
  std::string Path;
  int64_t TopLine = 0;
  std::vector<buffer::Cursor> Cursors;
  int64_t PrimaryIdx = 0;
  size_t Done = 0;
  size_t Undone = 0;

  bool operator==(const BufferState&) const = default;
};

BufferState bufferState(const buffer::Buffer& b) {
  return {buffer::Len(b), b.Path, b.TopLine, b.CM.Cursors, b.CM.PrimaryIdx, b.History.done.size(),
          b.History.undone.size()};
}

struct ModelState {
  tovra::editor::Mode Mode = ModeNormal;
  bool ShouldQuit = false;
  std::string DebugLog;
  int64_t CurrentIdx = 0;
  size_t BufferCount = 0;
  std::optional<BufferState> Current;
  BufferState Palette;
  std::map<int, layout::Workspace> Workspaces;
  int ActiveWorkspace = 0;
  layout::SplitType CurrentSplit = layout::SplitHorizontal;

  bool operator==(const ModelState&) const = default;
};

ModelState modelState(const Model& m) {
  ModelState s;
  s.Mode = m.Mode;
  s.ShouldQuit = m.ShouldQuit;
  s.DebugLog = m.DebugLog;
  s.CurrentIdx = m.BM.CurrentIdx;
  s.BufferCount = m.BM.Buffers.size();
  if (m.BM.CurrentIdx >= 0 && static_cast<size_t>(m.BM.CurrentIdx) < m.BM.Buffers.size()) {
    s.Current = bufferState(m.BM.Buffers[static_cast<size_t>(m.BM.CurrentIdx)]);
  }
  s.Palette = bufferState(m.BM.PaletteBuffer);
  s.Workspaces = m.LM.Workspaces;
  s.ActiveWorkspace = m.LM.ActiveIdx;
  s.CurrentSplit = m.LM.CurrentSplit;
  return s;
}

void callOnce(Model* m, const Action& action) {
  if (action.Callback) action.Callback(m, {});
}

// Runs the action `times` times, at most MaxRepeatCount, and stops early once
// a run leaves the model as it found it: the actions are deterministic, so
// the remaining runs could change nothing either (a huge count of a motion
// ends at the text's end at once).
void runRepeated(Model* m, const Action& action, int64_t times) {
  if (!action.Callback) return;
  if (times > MaxRepeatCount) times = MaxRepeatCount;
  for (int64_t i = 0; i < times; ++i) {
    if (i == times - 1) {
      callOnce(m, action);  // the last run needs no comparison
      break;
    }
    ModelState before = modelState(*m);
    callOnce(m, action);
    if (modelState(*m) == before) break;
  }
}

// Runs the action as often as the pending count says, then drops the count.
// A count that does not parse (too large for 64 bits) runs it once.
void runWithCount(Model* m, const Action& action) {
  std::string joined;
  for (const std::string& digit : m->AM.RCM.Recorded) joined += digit;
  if (std::optional<int64_t> times = parseDecimal(joined)) {
    runRepeated(m, action, *times);
  } else {
    callOnce(m, action);
  }
  m->AM.RCM.Reset();
}

void runCompleted(Model* m, const Action& action) {
  if (m->AM.RCM.Recording) {
    runWithCount(m, action);
  } else {
    callOnce(m, action);
  }
}

void openPaletteForArgs(Model* m, const Action& action) {
  m->Mode = ModePalette;
  buffer::Clear(m->BM.PaletteBuffer);
  buffer::Insert(m->BM.PaletteBuffer, "/" + action.Commands.front() + " ");
}

bool chordContinues(const KeyRecorder& cm, const std::vector<std::string>& chord, const std::string& name) {
  size_t k = cm.Recorded.size();
  if (k >= chord.size()) return false;
  for (size_t i = 0; i < k; ++i) {
    if (cm.Recorded[i] != chord[i]) return false;
  }
  return chord[k] == name;
}

enum class Outcome { NoMatch, Handled };

// One binding against the key; Handled when it decided the key.
Outcome tryBinding(Model* m, const Action& action, const Binding& binding, const std::string& name) {
  ActionManager& am = m->AM;
  if (binding.Type == BindingSingle) {
    if (am.CM.Recording || util::StandardizeBinding(binding.Single) != name) return Outcome::NoMatch;
    am.CM.Reset();
    if (!action.Commands.empty() && action.AskArgs) {
      openPaletteForArgs(m, action);  // a pending count stays for the palette's enter
    } else if (!am.RCM.Recording) {
      callOnce(m, action);
    } else {
      runWithCount(m, action);
    }
    return Outcome::Handled;
  }
  if (binding.Type != BindingChord || binding.Chord.empty()) return Outcome::NoMatch;
  if (am.CM.Recording) {
    if (!chordContinues(am.CM, binding.Chord, name)) return Outcome::NoMatch;
    am.CM.Recorded.push_back(name);
    if (am.CM.Recorded.size() < binding.Chord.size()) return Outcome::Handled;
    runCompleted(m, action);
    am.CM.Reset();
    return Outcome::Handled;
  }
  if (binding.Chord.front() != name) return Outcome::NoMatch;
  if (binding.Chord.size() == 1) {
    runCompleted(m, action);  // a one-key chord is complete as soon as it starts
    return Outcome::Handled;
  }
  am.CM.Recorded = {name};
  am.CM.Recording = true;
  return Outcome::Handled;
}

Outcome searchSet(Model* m, const std::vector<Action>& set, const std::string& name) {
  for (const Action& action : set) {
    for (const Binding& binding : action.Bindings) {
      if (tryBinding(m, action, binding, name) == Outcome::Handled) return Outcome::Handled;
    }
  }
  return Outcome::NoMatch;
}

void typeText(Model* m, const KeyInput& key) {
  if (!key.IsText) return;
  if (m->Mode == ModeWrite) {
    if (buffer::Buffer* current = m->BM.Current()) buffer::Insert(*current, key.Text);
  } else if (m->Mode == ModePalette) {
    buffer::Insert(m->BM.PaletteBuffer, key.Text);
  }
}

}  // namespace

void HandleKeyInput(Model* m, const KeyInput& key) {
  const std::string name = util::StandardizeBinding(key.Name);
  ActionManager& am = m->AM;

  if (!am.CM.Recording && m->Mode == ModeNormal) {
    if (std::optional<int64_t> digit = parseDecimal(name)) {
      am.RCM.Recording = true;
      am.RCM.Recorded.push_back(std::to_string(*digit));
      return;
    }
  }

  if (searchSet(m, CurrentActionSet(m), name) == Outcome::Handled) return;
  if (searchSet(m, am.Common, name) == Outcome::Handled) return;

  // Nothing matched: a pending chord is abandoned, the count stays.
  if (am.CM.Recording) am.CM.Reset();
  typeText(m, key);
}

void HandleKeyInput(Model* m, const platform::term::KeyEvent& event) {
  const std::string name = event.Name();
  HandleKeyInput(m, KeyInput{name, event.IsText(), event.Text});
}

}  // namespace tovra::editor

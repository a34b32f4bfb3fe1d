#include "editor/keyinput.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "editor/model.hpp"
#include "platform/term/screen.hpp"
#include "core/keyname.hpp"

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
// change, with the current buffer's text stood for by its length and history
// depth (every edit is a history step) and the layout by its active pane
// (each buffer index stands in one pane only, so another pane differs).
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
  std::string PaletteText;
  BufferState Palette;
  size_t WorkspaceCount = 0;
  int ActiveWorkspace = 0;
  layout::SplitType CurrentSplit = layout::SplitHorizontal;
  std::optional<layout::ContainerBuffers> ActivePane;

  bool operator==(const ModelState&) const = default;
};

// Read without Current(), which would correct an out-of-range index: that
// correction belongs to the next action that uses the buffer.
const buffer::Buffer* currentIfValid(const Model& m) {
  const int64_t idx = m.BM.CurrentIdx;
  if (idx < 0 || static_cast<size_t>(idx) >= m.BM.Buffers.size()) return nullptr;
  return &m.BM.Buffers[static_cast<size_t>(idx)];
}

int64_t currentLength(const Model& m) {
  const buffer::Buffer* current = currentIfValid(m);
  return current ? buffer::Len(*current) : 0;
}

ModelState modelState(const Model& m) {
  ModelState s;
  s.Mode = m.Mode;
  s.ShouldQuit = m.ShouldQuit;
  s.DebugLog = m.DebugLog;
  s.CurrentIdx = m.BM.CurrentIdx;
  s.BufferCount = m.BM.Buffers.size();
  if (const buffer::Buffer* current = currentIfValid(m)) s.Current = bufferState(*current);
  s.PaletteText = buffer::String(m.BM.PaletteBuffer);
  s.Palette = bufferState(m.BM.PaletteBuffer);
  s.WorkspaceCount = m.LM.Workspaces.size();
  s.ActiveWorkspace = m.LM.ActiveIdx;
  s.CurrentSplit = m.LM.CurrentSplit;
  if (const layout::Workspace* ws = m.LM.ActiveWorkspace()) {
    if (const layout::ContainerBuffers* pane = ws->RootContainer.ActiveLeaf()) s.ActivePane = *pane;
  }
  return s;
}

void callOnce(Model* m, const Action& action) {
  if (action.Callback) action.Callback(m, {});
}

// Runs the action `times` times, calling it at most MaxRepeatCount times.
// The actions are deterministic, so the run can end early with the same
// result: once a repetition leaves the model as it found it (a motion at the
// end of the text), and once the model alternates between two states (a
// toggle), where only the parity of the remaining count matters. An action
// that keeps growing the model stops after MaxRepeatNewBuffers new buffers or
// MaxRepeatTextGrowth more bytes in the current buffer, and any run ends
// after MaxRepeatDuration (a paste reads the clipboard on every run).
void runRepeated(Model* m, const Action& action, int64_t times) {
  if (!action.Callback || times <= 0) return;
  const int64_t limit = std::min<int64_t>(times, MaxRepeatCount);
  const size_t startBuffers = m->BM.Buffers.size();
  const int64_t startLength = currentLength(*m);
  const auto start = std::chrono::steady_clock::now();
  ModelState last = modelState(*m);
  std::optional<ModelState> twoBack;
  for (int64_t done = 0;;) {
    callOnce(m, action);
    if (++done == limit) return;
    ModelState now = modelState(*m);
    if (now == last) return;
    if (twoBack && now == *twoBack) {
      if ((times - done) % 2 == 1) callOnce(m, action);
      return;
    }
    const bool grewTooMuch = m->BM.Buffers.size() >= startBuffers + MaxRepeatNewBuffers ||
                             currentLength(*m) - startLength >= MaxRepeatTextGrowth;
    if (grewTooMuch || std::chrono::steady_clock::now() - start >= MaxRepeatDuration) return;
    twoBack = std::move(last);
    last = std::move(now);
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

// The canonical form of a binding's key name. The action sets never change,
// so each name is canonicalised once instead of on every key.
const std::string& canonicalBinding(const std::string& single) {
  static std::unordered_map<std::string, std::string> cache;
  auto it = cache.find(single);
  if (it == cache.end()) it = cache.emplace(single, core::StandardizeBinding(single)).first;
  return it->second;
}

enum class Outcome { NoMatch, Handled };

// One binding against the key; Handled when it decided the key.
Outcome tryBinding(Model* m, const Action& action, const Binding& binding, const std::string& name) {
  ActionManager& am = m->AM;
  if (binding.Type == BindingSingle) {
    if (am.CM.Recording || canonicalBinding(binding.Single) != name) return Outcome::NoMatch;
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
  const std::string name = core::StandardizeBinding(key.Name);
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

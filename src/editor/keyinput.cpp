#include "editor/keyinput.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/keyname.hpp"
#include "core/reserve.hpp"
#include "core/strings.hpp"
#include "editor/model.hpp"
#include "editor/palette.hpp"
#include "platform/term/screen.hpp"

namespace tovra::editor {

namespace {

// Read without Current(), which would correct an out-of-range index: that
// correction belongs to the next action that uses the buffer.
int64_t currentLength(const Model& m) {
  const int64_t idx = m.BM.CurrentIdx;
  if (idx < 0 || static_cast<size_t>(idx) >= m.BM.Buffers.size()) return 0;
  return buffer::Len(m.BM.Buffers[static_cast<size_t>(idx)]);
}

void callOnce(Model* m, const Action& action) {
  if (action.Callback) action.Callback(m, {});
}

// An action without a Repeat of its own: called again and again, within the
// bounds that keep an absurd count from filling memory or taking hours.
void callRepeatedly(Model* m, const Action& action, int64_t times, std::chrono::milliseconds budget) {
  const size_t startBuffers = m->BM.Buffers.size();
  const int64_t startLength = currentLength(*m);
  const int64_t limit = std::min(times, MaxRepeatCount);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  for (int64_t done = 0; done < limit; ++done) {
    callOnce(m, action);
    const bool grewTooMuch = m->BM.Buffers.size() >= startBuffers + static_cast<size_t>(MaxRepeatNewBuffers) ||
                             currentLength(*m) - startLength >= MaxRepeatTextGrowth;
    if (grewTooMuch || std::chrono::steady_clock::now() >= deadline) return;
  }
}

}  // namespace

void RunCounted(Model* m, const Action& action, int64_t times, std::chrono::milliseconds budget) {
  if (times <= 0) return;
  if (action.Repeat) {
    action.Repeat(m, times);
  } else if (action.Callback) {
    callRepeatedly(m, action, times, budget);
  }
}

namespace {

// Runs the action as often as the pending count says, then drops the count.
// A count that does not parse (too large for 64 bits) runs it once.
void runWithCount(Model* m, const Action& action) {
  std::string joined;
  for (const std::string& digit : m->AM.RCM.Recorded) joined += digit;
  if (std::optional<int64_t> times = core::ParseDecimal(joined)) {
    RunCounted(m, action, *times);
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

// A single-key binding that matched: the palette opens for the action's
// arguments, or the action runs (with the pending count, if any).
void runSingle(Model* m, const Action& action) {
  ActionManager& am = m->AM;
  am.CM.Reset();
  if (!action.Commands.empty() && action.AskArgs) {
    openPaletteForArgs(m, action);  // a pending count stays for the palette's enter
  } else {
    runCompleted(m, action);
  }
}

const Action& actionAt(const ActionManager& am, BindingRef ref) {
  return (*am.Sets()[static_cast<size_t>(ref.Set)])[ref.Action];
}

// The binding the key decides when no chord is pending: a single key runs
// (or asks), a chord starts.
bool startBinding(Model* m, const std::string& name) {
  ActionManager& am = m->AM;
  const BindingRef* ref = am.Indexed().Find(m->Mode, name);
  if (!ref) return false;
  const Action& action = actionAt(am, *ref);
  const Binding& binding = action.Bindings[ref->Binding];
  if (binding.Type == BindingSingle) {
    runSingle(m, action);
  } else if (binding.Chord.size() == 1) {
    runCompleted(m, action);  // a one-key chord is complete as soon as it starts
  } else {
    am.CM.Recorded = {name};
    am.CM.Recording = true;
  }
  return true;
}

// The first chord that the pending keys and this one continue; chords are
// found under their first key.
bool continueChord(Model* m, const std::string& name) {
  ActionManager& am = m->AM;
  for (const BindingRef ref : am.Indexed().Chords(m->Mode, am.CM.Recorded.front())) {
    const Action& action = actionAt(am, ref);
    const Binding& binding = action.Bindings[ref.Binding];
    if (!chordContinues(am.CM, binding.Chord, name)) continue;
    am.CM.Recorded.push_back(name);
    if (am.CM.Recorded.size() < binding.Chord.size()) return true;
    runCompleted(m, action);
    am.CM.Reset();
    return true;
  }
  return false;
}

void typeText(Model* m, const KeyInput& key) {
  if (!key.IsText) return;
  if (m->Mode == ModeWrite) {
    if (buffer::Buffer* current = m->BM.Current()) buffer::Insert(*current, key.Text);
  } else if (m->Mode == ModePalette) {
    buffer::Insert(m->BM.PaletteBuffer, key.Text);
  }
}

// Dispatches a key by its canonical name.
void dispatchNamed(Model* m, const std::string& name, const KeyInput& key) {
  ActionManager& am = m->AM;

  if (!am.CM.Recording && m->Mode == ModeNormal) {
    if (std::optional<int64_t> digit = core::ParseDecimal(name)) {
      am.RCM.Recording = true;
      am.RCM.Recorded.push_back(std::to_string(*digit));
      return;
    }
  }

  if (am.CM.Recording ? continueChord(m, name) : startBinding(m, name)) return;

  // Nothing matched: a pending chord is abandoned, the count stays.
  if (am.CM.Recording) am.CM.Reset();
  typeText(m, key);
}

// Memory held back for the message that says memory ran out, so that it
// can be written even then; taken again at the next key once given.
constexpr size_t kMessageRoom = size_t{1} << 20;
void* messageRoom = nullptr;

// Dispatches the key as one change: when memory runs out on the way, the
// key is refused whole. Every edit sets its memory aside before it changes
// anything (core::MemoryReserve), so the text, the cursors and the history
// are as before the key; the pending count and chord are dropped with it.
// An edit cut off half made (its room was too small) is a fault that must
// end the editor, keeping the unsaved text first.
void dispatchWhole(Model* m, const std::string& name, const KeyInput& key) {
  if (!messageRoom) messageRoom = ::operator new(kMessageRoom, std::nothrow);
  try {
    dispatchNamed(m, name, key);
  } catch (const std::bad_alloc&) {
    if (core::MemoryReserve::TakeCutOff()) throw;
    m->AM.CM.Reset();
    m->AM.RCM.Reset();
    // The message replaces the palette's text, as a failed command's does.
    if (m->Mode == ModePalette) m->Mode = ModeNormal;
    ::operator delete(std::exchange(messageRoom, nullptr));
    try {
      Notify(m, MessageLevel::Error, "Not enough memory");
    } catch (const std::bad_alloc&) {
      // Not even the message fits; the editor still goes on.
    }
  }
}

}  // namespace

std::string KeyBindingName(const platform::term::KeyEvent& event) {
  // A printable ASCII character without modifiers, most of what is typed, is
  // its own name in lower case: no long form to build and take apart again.
  // '+' is left out: the long form "Rune[+]" reads as two parts.
  // With shift alone, as a terminal that reports modifiers sends a capital
  // letter, the name is the two parts in order.
  const bool plain = event.Mods == platform::term::ModNone, shifted = event.Mods == platform::term::ModShift;
  if (event.Code == platform::term::Key::Rune && (plain || shifted) && event.Text.size() == 1) {
    const char c = event.Text[0];
    if (c >= ' ' && c <= '~' && c != '+') {
      std::string part(1, c >= 'A' && c <= 'Z' ? static_cast<char>(c ^ 0x20) : c);
      if (plain) return part;
      return part < "shift" ? part + "+shift" : "shift+" + part;
    }
  }
  return core::StandardizeBinding(event.Name());
}

void HandleKeyInput(Model* m, const KeyInput& key) { dispatchWhole(m, core::StandardizeBinding(key.Name), key); }

void HandleKeyInput(Model* m, const platform::term::KeyEvent& event) {
  const std::string name = KeyBindingName(event);
  dispatchWhole(m, name, KeyInput{name, event.IsText(), event.Text});
}

}  // namespace tovra::editor

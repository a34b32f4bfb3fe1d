#include "app/eventloop.hpp"

#include <optional>
#include <type_traits>
#include <variant>

#include "editor/keyinput.hpp"
#include "editor/model.hpp"
#include "view/draw.hpp"

namespace tovra::app {

using editor::Model;

namespace term = platform::term;

namespace {

void drawFrame(Model* m) {
  m->Screen->Clear();
  view::Draw(m);
  m->Screen->Show();
}

// What one event did: whether the model may have changed (so the frame must
// be drawn again) and whether the loop must end, and why.
struct Outcome {
  bool redraw = true;
  std::optional<LoopEnd> stop = std::nullopt;
};

}  // namespace

LoopEnd RunEventLoop(Model* m, const LoopHooks& hooks) {
  bool isPasting = false;
  // The terminal announces its size once at start; the first frame answers it.
  drawFrame(m);
  // The key index is not needed for the first frame: it is built while the
  // terminal shows it, before the first key.
  m->AM.Indexed();
  if (hooks.afterFirstFrame && hooks.afterFirstFrame(m)) drawFrame(m);
  while (!m->ShouldQuit) {
    term::Event event = m->Screen->PollEvent();
    Outcome outcome = std::visit(
        [&](const auto& e) -> Outcome {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, term::ResizeEvent>) {
            m->Screen->Sync();
            return {};
          } else if constexpr (std::is_same_v<E, term::PasteEvent>) {
            isPasting = e.Start;
            return {};
          } else if constexpr (std::is_same_v<E, term::KeyEvent>) {
            // Text pasted by the terminal arrives as keys and is dropped; the
            // frame would not change, so a long paste costs no drawing.
            if (isPasting) return {.redraw = false};
            HandleKeyInput(m, e);
            return {};
          } else if constexpr (std::is_same_v<E, term::TerminalLostEvent>) {
            // No more input can come.
            return {.redraw = false, .stop = LoopEnd{LoopEnd::Cause::TerminalLost, 0, e.Reason}};
          } else if constexpr (std::is_same_v<E, term::EndingSignalEvent>) {
            return {.redraw = false, .stop = LoopEnd{LoopEnd::Cause::Signal, e.Signal, {}}};
          } else {
            // Mouse, focus and wake-up events change nothing.
            return {.redraw = false};
          }
        },
        event);
    if (outcome.stop) return *outcome.stop;
    if (hooks.afterEvent && hooks.afterEvent(m)) outcome.redraw = true;
    if (outcome.redraw) drawFrame(m);
  }
  return {};
}

}  // namespace tovra::app

#include "app/eventloop.hpp"

#include <optional>
#include <type_traits>
#include <variant>

#include "editor/keyinput.hpp"
#include "editor/model.hpp"
#include "view/frame.hpp"

namespace tovra::app {

using editor::Model;

namespace term = platform::term;

namespace {

// What one event did: whether the model may have changed (so the frame must
// be drawn again) and whether the loop must end, and why.
struct Outcome {
  bool redraw = true;
  std::optional<LoopEnd> stop = std::nullopt;
};

}  // namespace

LoopEnd RunEventLoop(Model* m, const LoopHooks& hooks) {
  bool isPasting = false;
  view::FrameDrawer frame;
  // Drawn after every event, since drawing scrolls the panes, which the
  // next event sees; shown only once no further event is waiting, so a
  // batch of keys read at once costs one frame on the terminal.
  bool unshown = false;
  const auto showUnlessMoreWaits = [&] {
    if (unshown && (m->ShouldQuit || !m->Screen->InputPending())) {
      m->Screen->Show();
      unshown = false;
    }
  };
  // The terminal announces its size once at start; the first frame answers it.
  frame.Draw(m);
  m->Screen->Show();
  if (hooks.afterFirstFrame && hooks.afterFirstFrame(m)) {
    frame.Draw(m);
    m->Screen->Show();
  }
  // The key index is not needed for the first frame: it is built while the
  // terminal shows it, before the first key, from the action sets as the
  // hook leaves them.
  m->AM.Indexed();
  while (!m->ShouldQuit) {
    term::Event event = m->Screen->PollEvent();
    Outcome outcome = std::visit(
        [&](const auto& e) -> Outcome {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, term::ResizeEvent>) {
            m->Screen->Sync();
            frame.ForceFullRedraw();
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
    if (outcome.stop) {
      // The frame of the events before is still the one the terminal shows last.
      if (unshown) m->Screen->Show();
      return *outcome.stop;
    }
    if (hooks.afterEvent && hooks.afterEvent(m)) outcome.redraw = true;
    if (outcome.redraw) {
      frame.Draw(m);
      unshown = true;
    }
    showUnlessMoreWaits();
  }
  return {};
}

}  // namespace tovra::app

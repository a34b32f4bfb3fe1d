#include "app/eventloop.hpp"

#include <type_traits>
#include <variant>

#include "view/draw.hpp"
#include "editor/keyinput.hpp"
#include "editor/model.hpp"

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
// be drawn again) and whether the loop must end.
struct Outcome {
  bool redraw = true;
  bool stop = false;
};

}  // namespace

void RunEventLoop(Model* m) {
  bool isPasting = false;
  // The terminal announces its size once at start; the first frame answers it.
  drawFrame(m);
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
            // No more input can come: end as if the user had quit.
            return {.redraw = false, .stop = true};
          } else {
            // Mouse, focus and wake-up events change nothing.
            return {.redraw = false};
          }
        },
        event);
    if (outcome.stop) break;
    if (outcome.redraw) drawFrame(m);
  }
}

}  // namespace tovra::app

#pragma once
// The event loop: one event at a time from the screen's queue, each handled
// completely and the frame drawn again before the next is taken; the frame
// goes to the terminal once no further event is waiting.
namespace tovra::editor {
struct Model;
}

#include <functional>
#include <string>

namespace tovra::app {

// Why the loop ended.
struct LoopEnd {
  enum class Cause { Quit, TerminalLost, Signal };
  Cause Why = Cause::Quit;
  int Signal = 0;      // for Signal
  std::string Reason;  // for TerminalLost
};

// What the run adds around the loop's own work.
struct LoopHooks {
  // Once the first frame is out, before the key index is built and the
  // first event; true when it changed what the frame shows.
  std::function<bool(editor::Model*)> afterFirstFrame;
  // After every event; true when it changed what the frame shows.
  std::function<bool(editor::Model*)> afterEvent;
};

// Runs until ShouldQuit is set, the terminal is lost or a signal asks the
// editor to end.
LoopEnd RunEventLoop(editor::Model* m, const LoopHooks& hooks = {});

}  // namespace tovra::app

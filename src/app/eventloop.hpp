#pragma once
// The event loop: one event at a time from the screen's queue, each handled
// completely and the frame drawn again before the next is taken.
namespace tovra::editor {
struct Model;
}

namespace tovra::app {

// Runs until ShouldQuit is set or the terminal is lost.
void RunEventLoop(editor::Model* m);

}  // namespace tovra::app

#pragma once
// The editor's one run from start to end: the terminal taken over, the X
// display connected, the model made and the scripts run (after the first
// frame when only the built-in one runs); then the event loop; then the
// exit report, or the recovery copies when the run was cut short.
#include <memory>

namespace tovra::platform::term {
class TerminalScreen;
}
namespace tovra::platform::clipboard {
class X11Clipboard;
}
namespace tovra::editor {
struct Model;
}
namespace tovra::script {
class ExtensionManager;
}

namespace tovra::app {

class Journals;

// What a run owns. The members end in the reverse order: the scripts before
// the model they see, then the terminal.
struct Session {
  std::unique_ptr<platform::term::TerminalScreen> Screen;
  std::unique_ptr<platform::clipboard::X11Clipboard> Clipboard;
  // The model lives at this one address until the process ends.
  std::unique_ptr<editor::Model> Model;
  // Made once the first frame is out when the user has no script to run.
  std::unique_ptr<script::ExtensionManager> Extensions;
  // Made once the first frame is out; ends first, while the screen it
  // wakes is still there.
  std::unique_ptr<app::Journals> Journals;
  // A journal failure not yet told, held while the palette is being typed in.
  std::string JournalWarning;

  Session();
  ~Session();
};

// Makes everything a run needs. A step that fails ends the process with
// status 1 and "[tovra-error] ..." on standard output, the terminal given
// back first.
void StartUp(Session& s);

// Runs the event loop until it ends and answers the exit status: 0 after a
// quit whose exit report was written whole, 1 otherwise.
int RunToTheEnd(Session& s);

}  // namespace tovra::app

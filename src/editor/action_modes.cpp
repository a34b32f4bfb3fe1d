// Actions that change the mode, open the palette, show the version or quit.
#include <string>

#include "core/version.hpp"
#include "editor/action_callbacks.hpp"
#include "editor/model.hpp"
#include "editor/palette.hpp"

namespace tovra::editor::actions {
namespace {

// Replaces whatever the palette holds (a message, an old command) by `start`.
void openPalette(Model* m, std::string_view start) {
  m->Mode = ModePalette;
  WriteMessage(m, start);
}

}  // namespace

void EnterNormalMode(Model* m, const Args&) { m->Mode = ModeNormal; }
void EnterWriteMode(Model* m, const Args&) { m->Mode = ModeWrite; }
void OpenCommandPalette(Model* m, const Args&) { openPalette(m, "/"); }
void OpenFindPalette(Model* m, const Args&) { openPalette(m, "?"); }

void ShowVersion(Model* m, const Args&) {
  Notify(m, MessageLevel::Info, "Tovra version '" + std::string(core::Version) + "'");
}

void QuitEditor(Model* m, const Args&) { Quit(m); }

}  // namespace tovra::editor::actions

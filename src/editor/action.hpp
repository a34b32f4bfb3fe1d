#pragma once
// The editor's default key map: every binding, command name and callback.
#include "editor/keymap.hpp"

namespace tovra::editor {

// A new action manager holding the Common, Normal, Insert and Palette sets in
// their fixed order (the order decides ties), with both key recorders idle.
ActionManager DefaultActionManager();

}  // namespace tovra::editor

#pragma once
// The editor's whole state. There is one model per process, at one address
// for the process's whole life: actions and the script host keep pointers to
// it, so it can be neither copied nor moved.
#include <memory>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "editor/config.hpp"
#include "editor/keymap.hpp"
#include "editor/mode.hpp"
#include "layout/layout.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/term/screen.hpp"

namespace tovra::editor {

struct Model {
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  Model(Model&&) = delete;
  Model& operator=(Model&&) = delete;

  platform::term::Screen* Screen = nullptr;  // shared with the main routine, which finalises it
  tovra::editor::Config Config;
  tovra::editor::Mode Mode = ModeNormal;
  buffer::BufferManager BM;
  ActionManager AM;
  layout::LayoutManager LM;
  bool ShouldQuit = false;
  std::string DebugLog;  // one diagnostic text, shown on the palette bar and printed at exit
  // The system clipboard the paste action reads; tests set a fake one.
  platform::clipboard::Clipboard* Clipboard = nullptr;
};

// A new model on `screen` (which may be null in tests): buffer 0 shown
// nowhere, the default configuration applied to the screen, an empty palette
// buffer, the default action sets and workspace 0 empty.
std::unique_ptr<Model> NewModel(platform::term::Screen* screen);
// The same without the action sets, which nothing needs until the first key
// (building them is about a sixth of start-up's work before the first
// frame): start-up draws the first frame first, then puts them in with
// AddDefaultActions.
std::unique_ptr<Model> NewModelWithoutActions(platform::term::Screen* screen);
void AddDefaultActions(Model* m);

// Sets ShouldQuit.
void Quit(Model* m);

// The action set of the current mode; an empty list for ModeFind and any
// value outside the four modes.
const std::vector<Action>& CurrentActionSet(const Model* m);

}  // namespace tovra::editor

#include "editor/buffers.hpp"

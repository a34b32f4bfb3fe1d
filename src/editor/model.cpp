/*
 * Builds the model in two steps and looks up the actions its mode offers. NewModel does both
 * steps; a caller of NewModelWithoutActions runs AddDefaultActions itself, which replaces the
 * whole action manager.
 */
#include "editor/model.hpp"

#include "editor/action.hpp"

namespace tovra::editor {

std::unique_ptr<Model> NewModelWithoutActions(platform::term::Screen* screen) {
  buffer::Buffer blank = buffer::NewBuffer();
  Config config = DefaultConfig();
  buffer::Buffer palette = buffer::NewBuffer();
  std::map<int, layout::Workspace> workspaces;
  workspaces.emplace(0, layout::NewWorkspace());

  auto m = std::make_unique<Model>();
  m->Screen = screen;
  m->Config = std::move(config);
  m->Mode = ModeNormal;
  m->BM.Buffers.clear();
  m->BM.Buffers.push_back(std::move(blank));
  m->BM.CurrentIdx = 0;
  m->BM.PaletteBuffer = std::move(palette);
  m->LM.Workspaces = std::move(workspaces);
  m->LM.ActiveIdx = 0;
  m->LM.CurrentSplit = layout::SplitHorizontal;
  m->ShouldQuit = false;
  m->DebugLog.clear();
  // Comes after Screen and Config are assigned, since the model is all it receives.
  ReloadConfig(m.get());
  return m;
}

void AddDefaultActions(Model* m) { m->AM = DefaultActionManager(); }

std::unique_ptr<Model> NewModel(platform::term::Screen* screen) {
  auto m = NewModelWithoutActions(screen);
  AddDefaultActions(m.get());
  return m;
}

void Quit(Model* m) { m->ShouldQuit = true; }

const std::vector<Action>& CurrentActionSet(const Model* m) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<Action> none;
  const std::optional<ActionSet> set = ModeActionSet(m->Mode);
  // The set's value serves as its index in Sets().
  return set ? *m->AM.Sets()[static_cast<size_t>(*set)] : none;
}

}  // namespace tovra::editor

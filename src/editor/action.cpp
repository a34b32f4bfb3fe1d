// The default key map: the four action sets in their fixed order. The first
// binding that matches wins, so the order of the rows matters.
#include "editor/action.hpp"

#include <string>

#include "editor/action_callbacks.hpp"
#include "editor/keyinput.hpp"
#include "editor/palette.hpp"

namespace tovra::editor {
namespace {

using namespace actions;

Binding key(std::string name) { return Binding{BindingSingle, std::move(name), {}}; }
Binding chord(std::vector<std::string> keys) { return Binding{BindingChord, {}, std::move(keys)}; }

Action action(std::vector<Binding> bindings, std::vector<std::string> commands, bool askArgs,
              ActionCallback callback) {
  return Action{std::move(bindings), std::move(commands), askArgs, std::move(callback)};
}

std::vector<Action> commonActions() {
  std::vector<Action> set{
      action({}, {"bsel"}, true, SelectTabByNumber),
      action({key("ctrl+tab")}, {}, false, NextTab),
      action({key("ctrl+shift+tab")}, {}, false, PreviousTab),
      action({}, {"version"}, false, ShowVersion),
      action({key("f12")}, {}, false, EnterNormalMode),
      action({key("ctrl+q")}, {"q", "quit"}, true, QuitEditor),
      action({key("ctrl+s")}, {"s", "save"}, false, SaveBuffer),
      // Only opens the palette with "/s "; the command runs the row above.
      action({key("ctrl+shift+s")}, {"s", "save"}, true, nullptr),
      action({key("ctrl+e")}, {"e", "edit"}, true, EditFile),
      action({key("left")}, {}, false, MoveHorizontally(-1)),
      action({key("right")}, {}, false, MoveHorizontally(+1)),
      action({key("up")}, {}, false, MoveVertically(-1)),
      action({key("down")}, {}, false, MoveVertically(+1)),
      action({key("shift+left")}, {}, false, MoveByWord(-1)),
      action({key("shift+right")}, {}, false, MoveByWord(+1)),
      action({chord({"ctrl+l", "enter"})}, {"lbuf"}, false, NewBufferInSplit),
      action({key("ctrl+left")}, {}, false, MoveFocus(-1, 0)),
      action({key("ctrl+v")}, {}, false, ToggleNextSplit),
      action({key("ctrl+down")}, {}, false, MoveFocus(0, +1)),
      action({key("ctrl+up")}, {}, false, MoveFocus(0, -1)),
      action({key("ctrl+right")}, {}, false, MoveFocus(+1, 0)),
  };
  for (int n = 1; n <= 9; ++n) set.push_back(action({key("ctrl+" + std::to_string(n))}, {}, false, SwitchToWorkspace(n - 1)));
  return set;
}

std::vector<Action> normalActions() {
  return {
      action({key("z")}, {"u", "undo"}, false, UndoStep),
      action({key("y")}, {"r", "redo"}, false, RedoStep),
      action({chord({"d", "d"})}, {}, false, DeletePrimaryLine),
      action({key("w")}, {}, false, EnterWriteMode),
      action({key("q")}, {}, false, OpenCommandPalette),
      // Asks, but without commands asking has no effect: the key runs it.
      action({key("f")}, {}, true, OpenFindPalette),
      action({key("v")}, {"p", "paste"}, false, PasteClipboard),
      action({key("enter")}, {"buf"}, false, NewBufferAsTab),
      action({key("ctrl+x")}, {}, false, CloseBuffer),
  };
}

std::vector<Action> insertActions() {
  return {
      action({key("shift+up")}, {"curup"}, false, AddCursorVertically(-1)),
      action({key("shift+down")}, {"curdown"}, false, AddCursorVertically(+1)),
      action({key("esc")}, {"clrc", "clearcursors"}, false, KeepPrimaryCursor),
      action({key("tab")}, {}, false, Indent),
      // Taken so that it is not typed.
      action({key("shift+tab")}, {}, false, [](Model*, const Args&) {}),
      action({key("backspace")}, {}, false, Backspace),
      action({key("enter")}, {}, false, InsertNewline),
  };
}

std::vector<Action> paletteActions() {
  return {
      action({key("backspace")}, {}, false, PaletteBackspace),
      action({key("enter")}, {}, false, PaletteEnter),
  };
}

}  // namespace

ActionManager DefaultActionManager() {
  ActionManager am;
  am.Common = commonActions();
  am.Normal = normalActions();
  am.Insert = insertActions();
  am.Palette = paletteActions();
  return am;
}

}  // namespace tovra::editor

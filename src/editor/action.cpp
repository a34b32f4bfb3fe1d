// The default key map: the four action sets in their fixed order. The first
// binding that matches wins, so the order of the rows matters. Each row ends
// with the line the documentation's key tables show for it.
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

// What an action does once and, for a count, what it does in one go.
struct Run {
  ActionCallback once;
  RepeatCallback repeat;
};

// Repeated by calling it again.
Run plain(ActionCallback callback) { return {std::move(callback), nullptr}; }

// Takes the count itself; once is a count of one.
Run counted(RepeatCallback repeat) {
  return {[repeat](Model* m, const Args&) { repeat(m, 1); }, repeat};
}

// Twice is the same as once, whatever the count.
Run settles(ActionCallback callback) {
  return {callback, [callback](Model* m, int64_t) { callback(m, {}); }};
}

Action action(std::vector<Binding> bindings, std::vector<std::string> commands, bool askArgs, Run run,
              std::string description) {
  return Action{std::move(bindings), std::move(commands), askArgs, std::move(run.once), std::move(run.repeat),
                std::move(description)};
}

void doNothing(Model*, const Args&) {}

std::vector<Action> commonActions() {
  std::vector<Action> set{
      action({}, {"bsel"}, true, plain(SelectTabByNumber), "select the active pane's tab N (from 1)"),
      action({key("ctrl+tab")}, {}, false, counted(NextTabs), "next tab of the active pane"),
      action({key("ctrl+shift+tab")}, {}, false, counted(PreviousTabs), "previous tab of the active pane"),
      action({}, {"version"}, false, plain(ShowVersion), "show the version"),
      action({key("f12")}, {}, false, settles(EnterNormalMode), "normal mode"),
      action({key("ctrl+q")}, {"q", "quit"}, true, settles(QuitEditor), "quit (the key opens the palette with /q)"),
      action({key("ctrl+s")}, {"s", "save"}, false, plain(SaveBuffer),
             "save the buffer (to the path given, which it keeps)"),
      // Only opens the palette with "/s "; the command runs the row above.
      action({key("ctrl+shift+s")}, {"s", "save"}, true, plain(nullptr), "save as: opens the palette with /s"),
      action({key("ctrl+e")}, {"e", "edit"}, true, plain(EditFile), "open a file into the buffer (palette /e)"),
      action({key("left")}, {}, false, counted(MoveHorizontally(-1)), "cursors one character left"),
      action({key("right")}, {}, false, counted(MoveHorizontally(+1)), "cursors one character right"),
      action({key("up")}, {}, false, counted(MoveVertically(-1)), "cursors one line up"),
      action({key("down")}, {}, false, counted(MoveVertically(+1)), "cursors one line down"),
      action({key("shift+left")}, {}, false, counted(MoveByWord(-1)), "cursors to the previous word start"),
      action({key("shift+right")}, {}, false, counted(MoveByWord(+1)), "cursors to the next word start"),
      action({chord({"ctrl+l", "enter"})}, {"lbuf"}, false, counted(NewBuffersInSplit),
             "new buffer in a new split beside the active pane"),
      action({key("ctrl+left")}, {}, false, counted(MoveFocus(-1, 0)), "focus the pane to the left"),
      action({key("ctrl+v")}, {}, false, counted(ToggleNextSplit),
             "switch the next split between side by side and stacked"),
      action({key("ctrl+down")}, {}, false, counted(MoveFocus(0, +1)), "focus the pane below"),
      action({key("ctrl+up")}, {}, false, counted(MoveFocus(0, -1)), "focus the pane above"),
      action({key("ctrl+right")}, {}, false, counted(MoveFocus(+1, 0)), "focus the pane to the right"),
  };
  for (int n = 1; n <= 9; ++n) {
    set.push_back(action({key("ctrl+" + std::to_string(n))}, {}, false, settles(SwitchToWorkspace(n - 1)),
                         "switch to workspace " + std::to_string(n)));
  }
  return set;
}

std::vector<Action> normalActions() {
  return {
      action({key("z")}, {"u", "undo"}, false, counted(UndoSteps), "undo"),
      action({key("y")}, {"r", "redo"}, false, counted(RedoSteps), "redo"),
      action({chord({"d", "d"})}, {}, false, counted(DeletePrimaryLines), "delete the primary cursor's line"),
      action({key("w")}, {}, false, settles(EnterWriteMode), "write mode"),
      action({key("q")}, {}, false, plain(OpenCommandPalette), "open the palette for a command (/)"),
      // Asks, but without commands asking has no effect: the key runs it.
      action({key("f")}, {}, true, plain(OpenFindPalette), "open the palette for a search (?)"),
      action({key("v")}, {"p", "paste"}, false, counted(PasteClipboard), "paste the clipboard at every cursor"),
      action({key("enter")}, {"buf"}, false, counted(NewBuffersAsTabs), "new buffer as a tab of the active pane"),
      action({key("ctrl+x")}, {}, false, counted(CloseBuffers), "close the buffer"),
  };
}

std::vector<Action> insertActions() {
  return {
      action({key("shift+up")}, {"curup"}, false, counted(AddCursorVertically(-1)), "add a cursor above each cursor"),
      action({key("shift+down")}, {"curdown"}, false, counted(AddCursorVertically(+1)),
             "add a cursor below each cursor"),
      action({key("esc")}, {"clrc", "clearcursors"}, false, settles(KeepPrimaryCursor),
             "keep only the primary cursor"),
      action({key("tab")}, {}, false, counted(Indent), "indent: a tab, or TabWidthSpaces spaces with TabSpaces"),
      // Taken so that it is not typed.
      action({key("shift+tab")}, {}, false, settles(doNothing), "nothing (taken, not typed)"),
      action({key("backspace")}, {}, false, plain(Backspace), "delete the character before every cursor"),
      action({key("enter")}, {}, false, counted(InsertNewlines), "new line at every cursor"),
  };
}

std::vector<Action> paletteActions() {
  return {
      action({key("backspace")}, {}, false, plain(PaletteBackspace), "delete the character before the cursor"),
      action({key("enter")}, {}, false, plain(PaletteEnter), "run the palette line"),
  };
}

}  // namespace

ActionManager DefaultActionManager() {
  ActionManager am;
  am.Common = commonActions();
  am.Normal = normalActions();
  am.Insert = insertActions();
  am.Palette = paletteActions();
  am.Keys.Build(am.Sets());
  return am;
}

}  // namespace tovra::editor

// The default key map: the four action sets in their fixed order. The first
// binding that matches wins, so the order of the rows matters. Each row ends
// with the line the documentation's key tables show for it.
#include "editor/action.hpp"

#include <string>

#include "editor/action_callbacks.hpp"
#include "editor/palette.hpp"

namespace tovra::editor {
namespace {

using namespace actions;

// The name goes in as written, not in the sorted form StandardizeBinding gives: "shift+left" would
// be "left+shift" there. It must pass through that function before it is compared with a name in
// that form.
Binding key(std::string name) { return Binding{BindingSingle, std::move(name), {}}; }
// The single name stays empty and the keys keep the order given; a key may occur twice, as in "d",
// "d".
Binding chord(std::vector<std::string> keys) { return Binding{BindingChord, {}, std::move(keys)}; }

// What an action does once and, for a count, what it does in one go.
struct Run {
  // Null in the ctrl+shift+s row, which has nothing of its own to run.
  ActionCallback once;
  // Null when made by plain; counted and settles fill it.
  RepeatCallback repeat;
};

// Repeated by calling it again.
Run plain(ActionCallback callback) { return {std::move(callback), nullptr}; }

// Takes the count itself; once is a count of one.
Run counted(RepeatCallback repeat) {
  // Both callbacks hold their own copy of `repeat`. The Args are dropped, so an action made this
  // way does not see what was typed after its command.
  return {[repeat](Model* m, const Args&) { repeat(m, 1); }, repeat};
}

// Twice is the same as once, whatever the count.
Run settles(ActionCallback callback) {
  // The count is not looked at, and the callback gets empty Args: five times ctrl+3 is one switch
  // to workspace 3.
  return {callback, [callback](Model* m, int64_t) { callback(m, {}); }};
}

// With askArgs set, a row's key opens the palette with the row's first command filled in, as
// ctrl+q gives `/q `, so the order of `commands` matters. The name the user then enters there is
// what runs an action.
Action action(std::vector<Binding> bindings, std::vector<std::string> commands, bool askArgs, Run run,
              std::string description) {
  // The values go in by position and must keep the order in which Action takes them.
  return Action{std::move(bindings), std::move(commands),   askArgs,
                std::move(run.once), std::move(run.repeat), std::move(description)};
}

// Something that can be called, for a key that must be taken without effect; a null callback would
// not do for that.
void doNothing(Model*, const Args&) {}

// These rows serve more than one mode, which is why the cursor rows' texts tell what they do in
// the palette. A row without bindings, such as bsel, is reached by its command. The ctrl+s row
// must stay ahead of the ctrl+shift+s row: both carry `s` and `save`, and the second has a null
// callback.
std::vector<Action> commonActions() {
  // Calls such as MoveHorizontally(-1) run while the table is built and give a callback with the
  // direction fixed in it. MoveFocus takes the step across, then the step down, so (0, +1) is the
  // pane below.
  std::vector<Action> set{
      action({}, {"bsel"}, true, plain(SelectTabByNumber),
             "`/bsel n` selects tab n of the pane, counting from 1 at the left"),
      action({key("ctrl+tab")}, {}, false, counted(NextTabs), "next tab of the pane"),
      action({key("ctrl+shift+tab")}, {}, false, counted(PreviousTabs), "previous tab of the pane"),
      action({}, {"version"}, false, plain(ShowVersion), "shows the version text, `Tovra version 'dev'`"),
      action({key("f12")}, {}, false, settles(EnterNormalMode), "back to normal mode"),
      action({key("ctrl+q")}, {"q", "quit"}, true, settles(QuitEditor),
             "quits, printing the layout, the buffers and the diagnostic text on standard output; the key opens the "
             "palette with `/q `"),
      action({key("ctrl+s")}, {"s", "save"}, false, plain(SaveBuffer),
             "saves the buffer to its file; `/s file` saves to that file and remembers it"),
      // Only opens the palette with "/s "; the command runs the row above.
      action({key("ctrl+shift+s")}, {"s", "save"}, true, plain(nullptr),
             "opens the palette with `/s ` to save under a name"),
      action({key("ctrl+e")}, {"e", "edit"}, true, plain(EditFile),
             "replaces the buffer's text with a file's (no undo past it); the key opens the palette with `/e `"),
      action({key("left")}, {}, false, counted(MoveHorizontally(-1)),
             "moves the cursors one character left (the palette's cursor in palette mode)"),
      action({key("right")}, {}, false, counted(MoveHorizontally(+1)),
             "moves the cursors one character right (the palette's cursor in palette mode)"),
      action({key("up")}, {}, false, counted(MoveVertically(-1)),
             "moves the cursors one line up (nothing in palette mode)"),
      action({key("down")}, {}, false, counted(MoveVertically(+1)),
             "moves the cursors one line down (nothing in palette mode)"),
      action({key("shift+left")}, {}, false, counted(MoveByWord(-1)),
             "moves the cursors to the start of the word before"),
      action({key("shift+right")}, {}, false, counted(MoveByWord(+1)),
             "moves the cursors to the start of the next word"),
      action({chord({"ctrl+l", "enter"})}, {"lbuf"}, false, counted(NewBuffersInSplit),
             "a new empty buffer in a new split beside the pane"),
      action({key("ctrl+left")}, {}, false, counted(MoveFocus(-1, 0)), "moves to the pane on the left"),
      action({key("ctrl+v")}, {}, false, counted(ToggleNextSplit),
             "switches the orientation of the next split (side by side, stacked)"),
      action({key("ctrl+down")}, {}, false, counted(MoveFocus(0, +1)), "moves to the pane below"),
      action({key("ctrl+up")}, {}, false, counted(MoveFocus(0, -1)), "moves to the pane above"),
      action({key("ctrl+right")}, {}, false, counted(MoveFocus(+1, 0)), "moves to the pane on the right"),
  };
  // Stops at 9 because each key is a single digit: 10 would make "ctrl+10", which is no key.
  for (int n = 1; n <= 9; ++n) {
    // The key and the text count from 1 and the callback from 0, so ctrl+1 passes 0 and ctrl+9
    // passes 8.
    set.push_back(action({key("ctrl+" + std::to_string(n))}, {}, false, settles(SwitchToWorkspace(n - 1)),
                         "switches to workspace " + std::to_string(n) + " (and to normal mode)"));
  }
  return set;
}

// Plain letters are bound here, so this set cannot be in force where letters are typed as text.
// Enter has a row here, in the insert set and in the palette set, each with another action.
std::vector<Action> normalActions() {
  // A count of 3 reaches UndoSteps as one call with 3, while CloseBuffer, being plain, is called
  // three times, each time on the buffer then current.
  return {
      action({key("z")}, {"u", "undo"}, false, counted(UndoSteps), "undoes the last change"),
      action({key("y")}, {"r", "redo"}, false, counted(RedoSteps), "redoes the last change undone"),
      action({chord({"d", "d"})}, {}, false, counted(DeletePrimaryLines), "deletes the primary cursor's line"),
      action({key("w")}, {}, false, settles(EnterWriteMode), "write mode"),
      action({key("q")}, {}, false, plain(OpenCommandPalette), "opens the palette for a command (`/`)"),
      // Asks, but without commands asking has no effect: the key runs it.
      action({key("f")}, {}, true, plain(OpenFindPalette), "opens the palette for a search (`?`)"),
      action({key("v")}, {"p", "paste"}, false, counted(PasteClipboard), "pastes the X11 clipboard at every cursor"),
      action({key("enter")}, {"buf"}, false, counted(NewBuffersAsTabs), "a new empty buffer as a new tab of the pane"),
      action({key("ctrl+x")}, {}, false, plain(CloseBuffer), "closes the current buffer"),
  };
}

// Ordinary characters have no rows, as they are typed into the text; a key needs a row here to do
// something else. Esc drops the extra cursors but does not leave write mode: that is f12, in the
// common set.
std::vector<Action> insertActions() {
  return {
      action({key("shift+up")}, {"curup"}, false, counted(AddCursorVertically(-1)),
             "adds a cursor on the line above each cursor"),
      action({key("shift+down")}, {"curdown"}, false, counted(AddCursorVertically(+1)),
             "adds a cursor on the line below each cursor"),
      action({key("esc")}, {"clrc", "clearcursors"}, false, settles(KeepPrimaryCursor),
             "leaves only the primary cursor (stays in write mode)"),
      action({key("tab")}, {}, false, counted(Indent),
             "indents: a tab, or `TabWidthSpaces` spaces when `TabSpaces` is set"),
      // Taken so that it is not typed.
      action({key("shift+tab")}, {}, false, settles(doNothing), "nothing"),
      action({key("backspace")}, {}, false, plain(Backspace), "deletes the character before every cursor"),
      action({key("enter")}, {}, false, counted(InsertNewlines), "a line break at every cursor"),
  };
}

// Short because the left and right keys of the palette's cursor come from the common set.
std::vector<Action> paletteActions() {
  return {
      action({key("backspace")}, {}, false, plain(PaletteBackspace),
             "deletes the character before the palette's cursor"),
      action({key("enter")}, {}, false, plain(PaletteEnter), "runs the palette line"),
  };
}

}  // namespace

// Builds the whole table anew on each call and returns it by value. Each list goes in complete
// under its own set, which keeps the different rows for one key, such as backspace in Insert and
// Palette, apart.
ActionManager DefaultActionManager() {
  ActionManager am;
  am.Replace(ActionSet::Common, commonActions());
  am.Replace(ActionSet::Normal, normalActions());
  am.Replace(ActionSet::Insert, insertActions());
  am.Replace(ActionSet::Palette, paletteActions());
  return am;
}

}  // namespace tovra::editor

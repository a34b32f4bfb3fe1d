#pragma once
// The callbacks behind the default key map, grouped by topic in the
// action_*.cpp files; action.cpp puts them in their fixed order.
#include <string>
#include <vector>

#include "editor/keyinput.hpp"

namespace tovra::editor::actions {

using Args = std::vector<std::string>;

// Modes, the palette and the program (action_modes.cpp).
void EnterNormalMode(Model* m, const Args& args);
void EnterWriteMode(Model* m, const Args& args);
void OpenCommandPalette(Model* m, const Args& args);  // "/"
void OpenFindPalette(Model* m, const Args& args);     // "?"
void ShowVersion(Model* m, const Args& args);
void QuitEditor(Model* m, const Args& args);

// Cursor motion, in the palette while it is open (action_motion.cpp).
ActionCallback MoveHorizontally(int64_t direction);
ActionCallback MoveByWord(int64_t direction);
ActionCallback MoveVertically(int64_t direction);  // nothing in the palette
ActionCallback AddCursorVertically(int64_t direction);
void KeepPrimaryCursor(Model* m, const Args& args);

// Editing the current buffer, and the palette line (action_editing.cpp).
void UndoStep(Model* m, const Args& args);
void RedoStep(Model* m, const Args& args);
void DeletePrimaryLine(Model* m, const Args& args);
void Indent(Model* m, const Args& args);
void Backspace(Model* m, const Args& args);
void InsertNewline(Model* m, const Args& args);
void PasteClipboard(Model* m, const Args& args);
void PaletteBackspace(Model* m, const Args& args);

// Files (action_files.cpp).
void SaveBuffer(Model* m, const Args& args);
void EditFile(Model* m, const Args& args);

// Buffers, panes, tabs and workspaces (action_layout.cpp).
void SelectTabByNumber(Model* m, const Args& args);  // "bsel"
void NextTab(Model* m, const Args& args);
void PreviousTab(Model* m, const Args& args);
void NewBufferInSplit(Model* m, const Args& args);  // "lbuf"
void NewBufferAsTab(Model* m, const Args& args);    // "buf"
void ToggleNextSplit(Model* m, const Args& args);
void CloseBuffer(Model* m, const Args& args);
ActionCallback MoveFocus(float horisontal, float vertical);
ActionCallback SwitchToWorkspace(int index);  // from 0

}  // namespace tovra::editor::actions

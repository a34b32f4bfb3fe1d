#pragma once
// The callbacks behind the default key map, grouped by topic in the
// action_*.cpp files; action.cpp puts them in their fixed order. An action
// that can do a repeat count in one go takes the count (a RepeatCallback);
// the palette runs it with a count of one.
#include <cstdint>
#include <string>
#include <vector>

#include "editor/keymap.hpp"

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
RepeatCallback MoveHorizontally(int64_t direction);
RepeatCallback MoveByWord(int64_t direction);
RepeatCallback MoveVertically(int64_t direction);  // nothing in the palette
RepeatCallback AddCursorVertically(int64_t direction);
void KeepPrimaryCursor(Model* m, const Args& args);

// Editing the current buffer, and the palette line (action_editing.cpp).
void UndoSteps(Model* m, int64_t times);
void RedoSteps(Model* m, int64_t times);
void DeletePrimaryLines(Model* m, int64_t times);
void Indent(Model* m, int64_t times);
void Backspace(Model* m, const Args& args);
void InsertNewlines(Model* m, int64_t times);
void PasteClipboard(Model* m, int64_t times);
void PaletteBackspace(Model* m, const Args& args);

// Files (action_files.cpp).
void SaveBuffer(Model* m, const Args& args);
void EditFile(Model* m, const Args& args);

// Buffers, panes, tabs and workspaces (action_layout.cpp).
void SelectTabByNumber(Model* m, const Args& args);  // "bsel"
void NextTabs(Model* m, int64_t times);
void PreviousTabs(Model* m, int64_t times);
void NewBuffersInSplit(Model* m, int64_t times);  // "lbuf"
void NewBuffersAsTabs(Model* m, int64_t times);   // "buf"
void ToggleNextSplit(Model* m, int64_t times);
void CloseBuffer(Model* m, const Args& args);
RepeatCallback MoveFocus(float horisontal, float vertical);
ActionCallback SwitchToWorkspace(int index);  // from 0

}  // namespace tovra::editor::actions

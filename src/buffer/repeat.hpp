#pragma once
// Buffer operations run `times` times in one go. Each leaves the buffer, its
// cursors and its history exactly as that many calls of the single operation
// would, at the cost of one call plus what the result itself takes: a counted
// motion is a jump, not a walk.
#include <cstdint>
#include <string_view>

namespace tovra::buffer {

struct Buffer;

// MoveHoriz `times` times: each cursor steps over ASCII runs a piece at a time.
void MoveHorizTimes(Buffer& b, int64_t direction, int64_t times);
// MoveVert `times` times. With every cursor on a line of its own (one cursor,
// or a column of them) the target lines are computed directly, in O(log n)
// per cursor; cursors sharing a line are moved a line at a time, until they
// can move no further.
void MoveVertTimes(Buffer& b, int64_t direction, int64_t times);
// MoveWordHoriz `times` times, ending early once the cursors stop moving.
void MoveWordHorizTimes(Buffer& b, int64_t direction, int64_t times);
// AddCursorVert `times` times, ending early once no cursor is added.
void AddCursorVertTimes(Buffer& b, int64_t direction, int64_t times);

// Insert of the same text `times` times: `times` undo steps. A text of ASCII
// bytes without a newline goes into the store once per cursor.
void InsertTimes(Buffer& b, std::string_view text, int64_t times);
// DeleteLine `times` times: the lines go from the store in one removal, each
// still its own undo step.
void DeleteLineTimes(Buffer& b, int64_t times);
// Undo and Redo up to `times` steps; answer how many there were.
int64_t UndoTimes(Buffer& b, int64_t times);
int64_t RedoTimes(Buffer& b, int64_t times);

}  // namespace tovra::buffer

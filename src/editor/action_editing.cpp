// Editing actions on the current buffer, and backspace on the palette line.
#include <algorithm>

#include "buffer/repeat.hpp"
#include "editor/action_callbacks.hpp"
#include "editor/model.hpp"
#include "editor/palette.hpp"

namespace tovra::editor::actions {
namespace {

// How many of `times` inserts of `bytes` bytes at every cursor a counted run
// makes: at most MaxRepeatCount, and no more once the text has grown by
// MaxRepeatTextGrowth (the insert that reaches it is still made).
int64_t boundedInserts(const buffer::Buffer& b, int64_t times, int64_t bytes) {
  times = std::min(times, MaxRepeatCount);
  const int64_t perInsert = bytes * static_cast<int64_t>(b.CM.Cursors.size());
  if (perInsert <= 0) return times;
  return std::min(times, (MaxRepeatTextGrowth + perInsert - 1) / perInsert);
}

void insertTimes(buffer::Buffer& b, std::string_view text, int64_t times) {
  buffer::InsertTimes(b, text, boundedInserts(b, times, static_cast<int64_t>(text.size())));
}

}  // namespace

void UndoSteps(Model* m, int64_t times) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::UndoTimes(*b, times);
}

void RedoSteps(Model* m, int64_t times) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::RedoTimes(*b, times);
}

void DeletePrimaryLines(Model* m, int64_t times) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::DeleteLineTimes(*b, std::min(times, MaxRepeatCount));
}

void Indent(Model* m, int64_t times) {
  buffer::Buffer* b = m->BM.Current();
  if (!b) return;
  const Properties& p = m->Config.Properties;
  if (!p.TabSpaces) {
    insertTimes(*b, "\t", times);
    return;
  }
  if (p.TabWidthSpaces <= 0) return;
  // One insert per space, so each space is its own undo step.
  const int64_t spaces = times > MaxRepeatCount / p.TabWidthSpaces ? MaxRepeatCount : times * p.TabWidthSpaces;
  insertTimes(*b, " ", spaces);
}

void Backspace(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::Delete(*b);
}

void InsertNewlines(Model* m, int64_t times) {
  if (buffer::Buffer* b = m->BM.Current()) insertTimes(*b, "\n", times);
}

void PasteClipboard(Model* m, int64_t times) {
  // A failed read goes to the diagnostic text on the bar, not the message line.
  const auto failed = [m](std::string_view why) {
    m->DebugLog = std::string(ErrorPrefix) + "Clipboard read failed: " + std::string(why);
  };
  if (!m->Clipboard) return failed("no clipboard");
  // Read once for the whole count.
  auto text = m->Clipboard->ReadText();
  if (!text) return failed(text.error().Message());
  if (text->empty()) return;
  if (buffer::Buffer* b = m->BM.Current()) insertTimes(*b, *text, times);
}

void PaletteBackspace(Model* m, const Args&) { buffer::Delete(m->BM.PaletteBuffer); }

}  // namespace tovra::editor::actions

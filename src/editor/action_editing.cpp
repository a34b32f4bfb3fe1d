// Editing actions on the current buffer, and backspace on the palette line.
#include "editor/action_callbacks.hpp"
#include "editor/model.hpp"

namespace tovra::editor::actions {

void UndoStep(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::Undo(*b);
}

void RedoStep(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::Redo(*b);
}

void DeletePrimaryLine(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::DeleteLine(*b);
}

void Indent(Model* m, const Args&) {
  buffer::Buffer* b = m->BM.Current();
  if (!b) return;
  const Properties& p = m->Config.Properties;
  if (!p.TabSpaces) {
    buffer::Insert(*b, "\t");
    return;
  }
  // One insert per space, so each space is its own undo step.
  for (int64_t i = 0; i < p.TabWidthSpaces; ++i) buffer::Insert(*b, " ");
}

void Backspace(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::Delete(*b);
}

void InsertNewline(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::Insert(*b, "\n");
}

void PasteClipboard(Model* m, const Args&) {
  static constexpr std::string_view failurePrefix = "tovra.error:Clipboard read failed: ";
  if (!m->Clipboard) {
    m->DebugLog = std::string(failurePrefix) + "no clipboard";
    return;
  }
  auto text = m->Clipboard->ReadText();
  if (!text) {
    m->DebugLog = std::string(failurePrefix) + text.error().Message();
    return;
  }
  if (text->empty()) return;
  if (buffer::Buffer* b = m->BM.Current()) buffer::Insert(*b, *text);
}

void PaletteBackspace(Model* m, const Args&) { buffer::Delete(m->BM.PaletteBuffer); }

}  // namespace tovra::editor::actions

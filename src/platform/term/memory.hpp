#pragma once
// A screen that keeps its cells in memory, for tests: events come from a
// queue the test fills, and rows and cells can be read back.
#include <deque>
#include <mutex>
#include <string>

#include "platform/term/cells.hpp"
#include "platform/term/screen.hpp"

namespace tovra::platform::term {

class MemoryScreen : public CellScreen {
 public:
  explicit MemoryScreen(int width = 80, int height = 24);

  MaybeError Init() override;
  void Fini() override;
  void Show() override { ++shows_; }
  void Sync() override;
  void EnableMouse() override { mouse_ = true; }
  void DisableMouse() override { mouse_ = false; }
  void EnablePaste() override { paste_ = true; }
  void DisablePaste() override { paste_ = false; }
  // The next queued event. An empty queue does not wait: it gives a
  // TerminalLostEvent, as if the terminal had gone, so a test whose events
  // run out ends instead of hanging.
  Event PollEvent() override;
  void PostEvent(Event event) override;
  bool InputPending() override { return PendingEvents() > 0; }

  // Queues key events for a text: one text key per grapheme cluster.
  void PostText(std::string_view text);

  // Changes the size at once, as a terminal resize followed by Sync would;
  // with post, also queues the ResizeEvent.
  void Resize(int width, int height, bool post = true);

  // A row as text: each cell's characters, the right halves of wide cells
  // left out; Trimmed drops the spaces at the end.
  std::string RowText(int y) const;
  std::string RowTextTrimmed(int y) const;
  // A cell's text, its first character and its style (as set, not resolved
  // through the default style). Off the screen: empty text, 0, Style().
  std::string CellText(int x, int y) const;
  Rune CellRune(int x, int y) const;
  Style CellStyle(int x, int y) const;
  const CellBuffer& Cells() const { return cells_; }

  bool Initialised() const { return initialised_; }
  bool Finalised() const { return finalised_; }
  bool MouseEnabled() const { return mouse_; }
  bool PasteEnabled() const { return paste_; }
  int Shows() const { return shows_; }
  int Syncs() const { return syncs_; }
  std::size_t PendingEvents() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Event> queue_;
  bool initialised_ = false;
  bool finalised_ = false;
  bool mouse_ = false;
  bool paste_ = false;
  int shows_ = 0;
  int syncs_ = 0;
};

}  // namespace tovra::platform::term

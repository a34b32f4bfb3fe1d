/*
 * Stands in for a terminal: tests queue events, let the program draw into cells_, then read the
 * cells back as text, runes or styles. Init, Fini and Sync only record that they were called. The
 * mutex guards the event queue alone, so cells, flags and counters rely on the caller not to share
 * them between threads unguarded.
 */
#include "platform/term/memory.hpp"

namespace tovra::platform::term {

MemoryScreen::MemoryScreen(int width, int height) : CellScreen(width, height) {}

MaybeError MemoryScreen::Init() {
  initialised_ = true;
  return std::nullopt;
}

void MemoryScreen::Fini() { finalised_ = true; }

// Counts as a show too, so Shows() includes every Sync.
void MemoryScreen::Sync() {
  ++syncs_;
  ++shows_;
}

Event MemoryScreen::PollEvent() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return TerminalLostEvent{"no more events"};
  Event event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

void MemoryScreen::PostEvent(Event event) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(event));
}

std::size_t MemoryScreen::PendingEvents() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void MemoryScreen::PostText(std::string_view text) {
  std::vector<Rune> runes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    // Each cluster is queued under its own lock, so events posted by another thread can land
    // between them.
    pos = NextCluster(text, pos, runes);
    PostEvent(TextKey(std::string(text.substr(start, pos - start))));
  }
}

void MemoryScreen::Resize(int width, int height, bool post) {
  cells_.Resize(width, height);
  // The event carries the size the buffer reports after the change, not the arguments.
  if (post) PostEvent(ResizeEvent{cells_.Size().Width, cells_.Size().Height});
}

std::string MemoryScreen::RowText(int y) const {
  std::string row;
  auto size = cells_.Size();
  if (y < 0 || y >= size.Height) return row;
  for (int x = 0; x < size.Width; ++x) row += cells_.At(x, y).Text;
  return row;
}

std::string MemoryScreen::RowTextTrimmed(int y) const {
  std::string row = RowText(y);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

std::string MemoryScreen::CellText(int x, int y) const {
  if (!cells_.Contains(x, y)) return {};
  return std::string(cells_.At(x, y).Text);
}

Rune MemoryScreen::CellRune(int x, int y) const {
  if (!cells_.Contains(x, y)) return 0;
  std::string_view text = cells_.At(x, y).Text;
  // A cell without text gives 0, the same as a position off the screen.
  if (text.empty()) return 0;
  return core::DecodeRune(text).rune;
}

Style MemoryScreen::CellStyle(int x, int y) const {
  if (!cells_.Contains(x, y)) return Style();
  return cells_.At(x, y).CellStyle;
}

}  // namespace tovra::platform::term

#include "platform/term/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/term/restore.hpp"

namespace tovra::platform::term {
namespace {

using Clock = std::chrono::steady_clock;

// The alternate screen, cleared.
constexpr std::string_view enterScreen = "\x1b[?1049h\x1b[0m\x1b[2J";
// Cursor hidden; no autowrap, so that the bottom-right cell cannot scroll;
// cursor keys and keypad in application mode.
constexpr std::string_view takeModes = "\x1b[?25l\x1b[?7l\x1b[?1h\x1b=";
// Every mode the program changes, asked for before it changes any, to give
// them back as they were: the cursor keys, the keypad (DECNKM), autowrap,
// the cursor, mouse reporting and bracketed paste.
constexpr int queriedModes[] = {1, 7, 25, 66, 1000, 1002, 1003, 1006, 2004};
constexpr int mouseAndPasteModes[] = {1006, 1003, 1002, 1000, 2004};
constexpr std::string_view mouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view mouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr std::string_view pasteOn = "\x1b[?2004h";
constexpr std::string_view pasteOff = "\x1b[?2004l";
constexpr std::string_view kittyPush = "\x1b[>25u";
constexpr std::string_view kittyPop = "\x1b[<u";
constexpr std::string_view modifyOtherKeysOn = "\x1b[>4;2m";
constexpr std::string_view syncBegin = "\x1b[?2026h";
constexpr std::string_view syncEnd = "\x1b[?2026l";

// What Init writes, in one piece. The terminal answers in the order it
// reads, so the modes are asked for before anything changes them. The
// keyboard queries come on the alternate screen: some terminals take
// CSI ? u for a cursor restore. DA1 last, which nearly every terminal
// answers.
std::string startupSequence() {
  std::string out;
  for (int mode : queriedModes) out += fmt::format("\x1b[?{}$p", mode);
  out += enterScreen;
  out += "\x1b[?u\x1b[?2026$p\x1b[?4m\x1b[c";
  out += takeModes;
  return out;
}

std::string errnoText() { return std::strerror(errno); }

int positiveEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return 0;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  return (end != value && *end == '\0' && n > 0 && n < 100000) ? static_cast<int>(n) : 0;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
      }
      continue;
    }
    if (n <= 0) return;  // the terminal is gone; the reader reports it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::expected<std::unique_ptr<TerminalScreen>, Error> TerminalScreen::Create(TerminalOptions options) {
  int fd = ::open(options.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error(fmt::format("open {}: {}", options.Path, errnoText())));
  if (!::isatty(fd)) {
    ::close(fd);
    return std::unexpected(Error(fmt::format("{} is not a terminal", options.Path)));
  }
  return std::unique_ptr<TerminalScreen>(new TerminalScreen(fd, std::move(options)));
}

TerminalScreen::TerminalScreen(int fd, TerminalOptions options)
    : fd_(fd),
      options_(std::move(options)),
      encoder_(options_.Colors.value_or(DetectColorMode(std::getenv("COLORTERM"), std::getenv("TERM")))),
      input_(fd, {.decide = [this](const TerminalReplies& replies) { return decideFeatures(replies); },
                  .takeAgain = [this] { takeAgain(); },
                  .size = [this] { return readSize(); }}) {}

TerminalScreen::~TerminalScreen() {
  Fini();
  input_.Stop();
  ::close(fd_);
}

ScreenSize TerminalScreen::readSize() const {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
  int columns = positiveEnv("COLUMNS");
  int lines = positiveEnv("LINES");
  if (columns > 0 && lines > 0) return {columns, lines};
  return {80, 24};
}

MaybeError TerminalScreen::Init() {
  if (initialised_) return std::nullopt;
  if (::tcgetattr(fd_, &saved_) != 0) return Error(fmt::format("tcgetattr {}: {}", options_.Path, errnoText()));
  if (auto err = input_.Open()) return err;

  raw_ = saved_;
  ::cfmakeraw(&raw_);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;

  ScreenSize size = readSize();
  cells_.Resize(size.Width, size.Height);
  {
    std::lock_guard lock(mutex_);
    publishRestoreSequences();
  }
  // The handlers come first, so that no moment is left without a way back.
  restore::Arm(fd_, saved_, raw_, input_.WakeFd(), options_.HandleSignals);
  if (::tcsetattr(fd_, TCSAFLUSH, &raw_) != 0) {
    Error err(fmt::format("tcsetattr {}: {}", options_.Path, errnoText()));
    restore::FinishRestore();
    return err;
  }
  {
    std::lock_guard lock(mutex_);
    holding_ = options_.TakeOverWithFirstFrame;
    writeLocked(startupSequence());
  }
  input_.AnswersDueBy(Clock::now() + options_.QueryWait);
  initialised_ = true;
  PostEvent(ResizeEvent{size.Width, size.Height});
  // Held back, the queries have not gone out, so there is nothing to read
  // before the first frame: the reader thread is made after it.
  if (!options_.TakeOverWithFirstFrame) input_.Start();
  return std::nullopt;
}

void TerminalScreen::Fini() {
  if (!initialised_ || finished_) return;
  finished_ = true;
  {
    // Ended before the first frame: the take-over goes out before the
    // give-back, so the terminal sees the one undo the other.
    std::lock_guard lock(mutex_);
    releaseLocked();
  }
  input_.Stop();
  // Ended before the terminal answered the start-up queries: the answers
  // tell how to give the modes back, so they are worth a short wait, and
  // read here they do not reach the shell. Not the rest of QueryWait: a
  // terminal that never answers would hold up every early exit.
  if (!input_.Decided()) input_.AwaitAnswers(Clock::now() + options_.AnswerWaitAtGiveBack);
  {
    std::lock_guard lock(mutex_);
    if (!features_.Decided) originalModes_ = input_.Replies().Modes;
    publishRestoreSequences();
  }
  // Giving the terminal back flushes what it sent and nobody read; the
  // editor does not wait for answers it never got.
  restore::BeginRestore();
  restore::FinishRestore();
  input_.Finish();
}

void TerminalScreen::publishRestoreSequences() {
  // As the terminal had it before take-over, by its DECRQM answer; a mode
  // it did not answer for comes back in its usual state.
  auto wasSet = [&](int mode, bool byDefault) {
    auto it = originalModes_.find(mode);
    if (it == originalModes_.end()) return byDefault;
    if (it->second == 1 || it->second == 3) return true;
    if (it->second == 2 || it->second == 4) return false;
    return byDefault;
  };
  auto mode = [&](int number, bool byDefault) {
    return fmt::format("\x1b[?{}{}", number, wasSet(number, byDefault) ? 'h' : 'l');
  };
  std::string give;
  if (features_.SynchronizedOutput) give += syncEnd;
  give += "\x1b[0m";
  // Every mouse mode off first: the tracking modes replace one another, so
  // one that was on comes back only after the others are off.
  for (int number : mouseAndPasteModes) give += fmt::format("\x1b[?{}l", number);
  for (int number : mouseAndPasteModes) {
    if (wasSet(number, false)) give += fmt::format("\x1b[?{}h", number);
  }
  if (features_.KittyKeyboard) give += kittyPop;
  if (features_.ModifyOtherKeys) {
    give += savedModifyOtherKeys_ ? fmt::format("\x1b[>4;{}m", *savedModifyOtherKeys_) : std::string("\x1b[>4m");
  }
  give += mode(1, false);
  give += wasSet(66, false) ? "\x1b=" : "\x1b>";
  give += mode(7, true);
  give += mode(25, true);
  give += "\x1b[?1049l";

  std::string resume = std::string(enterScreen) + std::string(takeModes);
  if (features_.KittyKeyboard) resume += kittyPush;
  if (features_.ModifyOtherKeys) resume += modifyOtherKeysOn;
  if (mouse_) resume += mouseOn;
  if (paste_) resume += pasteOn;
  restore::SetSequences(give, resume);
}

void TerminalScreen::writeLocked(std::string_view bytes) {
  if (holding_) {
    held_ += bytes;
    return;
  }
  writeAll(fd_, bytes);
}

void TerminalScreen::releaseLocked() {
  if (!holding_) return;
  holding_ = false;
  writeAll(fd_, held_);
  held_ = std::string();
  // The queries went out only now: their answers are waited for from here,
  // however long start-up took.
  input_.AnswersDueBy(Clock::now() + options_.QueryWait);
}

void TerminalScreen::Show() {
  if (!initialised_ || finished_) return;
  std::lock_guard lock(mutex_);
  frame_.clear();
  if (features_.SynchronizedOutput) frame_ += syncBegin;
  std::size_t start = frame_.size();
  encoder_.Encode(cells_, style_, frame_);
  if (frame_.size() != start) {  // else nothing changed: only what is held goes out
    if (features_.SynchronizedOutput) frame_ += syncEnd;
    writeLocked(frame_);
    if (++framesSent_ == 1) firstFrameStyle_ = style_;
  }
  releaseLocked();
  input_.Start();
}

void TerminalScreen::Sync() {
  if (!initialised_ || finished_) return;
  ScreenSize size = readSize();
  // The size announced at start is answered by the first frame, drawn on
  // the screen the take-over cleared: when the first resync comes right
  // after it, at that size, the terminal already shows every cell.
  const bool shown = syncs_++ == 0 && framesSent_ == 1 && size == cells_.Size() && style_ == firstFrameStyle_;
  if (shown) return;
  cells_.Resize(size.Width, size.Height);
  std::lock_guard lock(mutex_);
  frame_.clear();
  if (features_.SynchronizedOutput) frame_ += syncBegin;
  AppendSgr(style_, encoder_.Mode(), frame_);
  frame_ += "\x1b[H\x1b[2J";
  encoder_.Forget();
  cells_.Invalidate();
  encoder_.Encode(cells_, style_, frame_);
  if (features_.SynchronizedOutput) frame_ += syncEnd;
  writeLocked(frame_);
  releaseLocked();
  input_.Start();
}

void TerminalScreen::takeAgain() {
  std::lock_guard lock(mutex_);
  restore::TakeAgain();
}

void TerminalScreen::setMode(bool& flag, bool on, std::string_view sequence) {
  std::lock_guard lock(mutex_);
  flag = on;
  if (initialised_ && !finished_) writeLocked(sequence);
  publishRestoreSequences();
}

void TerminalScreen::EnableMouse() { setMode(mouse_, true, mouseOn); }
void TerminalScreen::DisableMouse() { setMode(mouse_, false, mouseOff); }
void TerminalScreen::EnablePaste() { setMode(paste_, true, pasteOn); }
void TerminalScreen::DisablePaste() { setMode(paste_, false, pasteOff); }

TerminalFeatures TerminalScreen::Features() const {
  std::lock_guard lock(mutex_);
  return features_;
}

Event TerminalScreen::PollEvent() {
  // Input wanted before any frame: what is held goes out first, so that
  // the reader always starts after the queries and their deadline. Once the
  // reader runs nothing is held any more.
  if (initialised_ && !finished_ && !input_.Started()) {
    {
      std::lock_guard lock(mutex_);
      releaseLocked();
    }
    input_.Start();
  }
  return input_.Poll();
}

bool TerminalScreen::InputPending() { return input_.Pending(); }

void TerminalScreen::PostEvent(Event event) { input_.Post(std::move(event)); }

namespace {
bool insideTmux() {
  const char* tmux = std::getenv("TMUX");
  return tmux && *tmux;
}
}  // namespace

bool TerminalScreen::decideFeatures(const TerminalReplies& replies) {
  std::lock_guard lock(mutex_);
  if (features_.Decided) return features_.KittyKeyboard;
  originalModes_ = replies.Modes;
  std::string out;
  if (replies.KittyFlags && (replies.KittyBeforeAttributes || !replies.PrimaryAttributes)) {
    out += kittyPush;
    features_.KittyKeyboard = true;
  } else if (replies.ModifyOtherKeys) {
    savedModifyOtherKeys_ = replies.ModifyOtherKeys;
    out += modifyOtherKeysOn;
    features_.ModifyOtherKeys = true;
  } else if (insideTmux()) {
    // tmux answers no keyboard query, yet with extended-keys on it sends
    // modified keys (ctrl+digit, ctrl+shift+letter) only to an application
    // that asked for modifyOtherKeys.
    out += modifyOtherKeysOn;
    features_.ModifyOtherKeys = true;
  }
  auto sync = replies.Modes.find(2026);
  features_.SynchronizedOutput = sync != replies.Modes.end() && (sync->second == 1 || sync->second == 2);
  features_.Decided = true;
  if (!out.empty()) writeLocked(out);
  publishRestoreSequences();
  return features_.KittyKeyboard;
}

}  // namespace tovra::platform::term

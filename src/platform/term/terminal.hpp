#pragma once
// The screen on the real terminal: raw mode on the alternate screen, input
// decoded on a reader thread into a queue, and frames that send only the
// cells that changed.
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/term/cells.hpp"
#include "platform/term/decoder.hpp"
#include "platform/term/frame.hpp"
#include "platform/term/screen.hpp"

namespace tovra::platform::term {

struct TerminalOptions {
  // The terminal to take over.
  std::string Path = "/dev/tty";
  // How long to wait for the answers to the start-up queries before the
  // terminal counts as one that offers nothing beyond the plain forms.
  std::chrono::milliseconds QueryWait{1000};
  // Restore on fatal signals, follow SIGWINCH and SIGTSTP.
  bool HandleSignals = true;
  // Colours as 24-bit or 256-colour palette; by default from COLORTERM and TERM.
  std::optional<ColorMode> Colors;
};

// What the terminal turned out to offer.
struct TerminalFeatures {
  bool Decided = false;       // the answers came or the wait ran out
  bool KittyKeyboard = false; // flags pushed: the extended keyboard mode
  bool ModifyOtherKeys = false;
  bool SynchronizedOutput = false;
};

// One at a time per process: the give-back on signals is process-wide.
class TerminalScreen : public CellScreen {
public:
  // Opens the terminal; an error when there is none.
  static std::expected<std::unique_ptr<TerminalScreen>, Error> Create(TerminalOptions options = {});
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  MaybeError Init() override;
  void Fini() override;
  void Show() override;
  void Sync() override;
  void EnableMouse() override;
  void DisableMouse() override;
  void EnablePaste() override;
  void DisablePaste() override;
  Event PollEvent() override;
  void PostEvent(Event event) override;

  TerminalFeatures Features() const;

private:
  TerminalScreen(int fd, TerminalOptions options);
  void readLoop();
  // Reads and queues what the terminal sent; false once it is gone.
  bool readInput();
  void decideFeatures();
  void loseTerminal(std::string reason);
  void postAll(std::vector<Event>& events);
  // Both with mutex_ held.
  void publishRestoreSequences();
  void writeLocked(std::string_view bytes);
  void drainInput();
  ScreenSize readSize() const;

  int fd_;
  TerminalOptions options_;
  termios saved_{};
  termios raw_{};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  bool initialised_ = false;
  bool finished_ = false;

  // Used by the event-loop thread only.
  FrameEncoder encoder_;
  std::string frame_;

  // Used by the reader thread only.
  InputDecoder decoder_;
  std::chrono::steady_clock::time_point queryDeadline_{};
  std::thread reader_;

  // Terminal state both threads change, and every write, under mutex_.
  mutable std::mutex mutex_;
  TerminalFeatures features_;
  bool mouse_ = false;
  bool paste_ = false;
  std::optional<int> savedModifyOtherKeys_;
  std::map<int, int> originalModes_;

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Event> queue_;
  bool lost_ = false;
  std::string lostReason_;
};

} // namespace tovra::platform::term

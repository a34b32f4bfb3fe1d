#pragma once
// The screen on the real terminal: the take-over (raw mode on the alternate
// screen, the modes, what gives them back), the features the terminal
// offers, and frames that send only the cells that changed. Its input is
// read and queued by TerminalInput (platform/term/input).
#include <termios.h>

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/term/cells.hpp"
#include "platform/term/frame.hpp"
#include "platform/term/input/input.hpp"
#include "platform/term/screen.hpp"

namespace tovra::platform::term {

struct TerminalOptions {
  // The terminal to take over.
  std::string Path = "/dev/tty";
  // How long to wait for the answers to the start-up queries before the
  // terminal counts as one that offers nothing beyond the plain forms.
  std::chrono::milliseconds QueryWait{1000};
  // How long the give-back still waits for answers that have not come by
  // then. A terminal that answers at all does so within a round trip of
  // reading the queries; one that never answers must not hold up the exit
  // for the rest of QueryWait, so it gets the modes back in their usual
  // state instead.
  std::chrono::milliseconds AnswerWaitAtGiveBack{10};
  // Restore on fatal signals, follow SIGWINCH, SIGTSTP and SIGCONT.
  bool HandleSignals = true;
  // Colours as 24-bit or 256-colour palette; by default from COLORTERM and TERM.
  std::optional<ColorMode> Colors;
  // What Init sends (the queries, then the take-over), and the mode switches
  // after it, wait for the first frame and go out in one write with it;
  // Fini sends them when no frame came. Without it, each is sent at once.
  bool TakeOverWithFirstFrame = false;
};

// What the terminal turned out to offer.
struct TerminalFeatures {
  bool Decided = false;        // the answers came or the wait ran out
  bool KittyKeyboard = false;  // flags pushed: the extended keyboard mode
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
  // The events decoded and not yet taken; bytes the terminal sent that are
  // not read yet do not count (finding them would cost a system call a frame).
  bool InputPending() override;

  TerminalFeatures Features() const;

 private:
  TerminalScreen(int fd, TerminalOptions options);
  // The input's hooks, on the thread that reads: with the start-up answers
  // decides the features and switches them on, and says whether the
  // extended keyboard is on.
  bool decideFeatures(const TerminalReplies& replies);
  // After the process was continued: raw mode and every mode set, again.
  void takeAgain();
  // Records a mode switched by the program and tells the terminal at once.
  void setMode(bool& flag, bool on, std::string_view sequence);
  // These three with mutex_ held.
  void publishRestoreSequences();
  // Sends bytes, or adds them to held_ while holding_.
  void writeLocked(std::string_view bytes);
  // Sends what is held, and from then on sends at once.
  void releaseLocked();
  ScreenSize readSize() const;

  int fd_;
  TerminalOptions options_;
  termios saved_{};
  termios raw_{};
  bool initialised_ = false;
  bool finished_ = false;

  // Used by the event-loop thread only.
  FrameEncoder encoder_;
  std::string frame_;
  int framesSent_ = 0;
  int syncs_ = 0;
  Style firstFrameStyle_;

  // Terminal state both threads change, and every write, under mutex_.
  mutable std::mutex mutex_;
  TerminalFeatures features_;
  bool mouse_ = false;
  bool paste_ = false;
  // The bytes held back until the first frame (TakeOverWithFirstFrame).
  bool holding_ = false;
  std::string held_;
  std::optional<int> savedModifyOtherKeys_;
  std::map<int, int> originalModes_;

  // Declared last: its hooks use the members above.
  TerminalInput input_;
};

}  // namespace tovra::platform::term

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
#include <vector>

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
  using Clock = std::chrono::steady_clock;
  // Who reads the terminal: one thread at a time, the owner of the input
  // (and of the decoder). The event loop's thread reads while it waits in
  // PollEvent, so that a key reaches it without a hand-over between
  // threads; once it has been busy with an event for takeOverAfter, the
  // reader thread reads instead, until the loop waits again.
  enum class InputOwner { Reader, Loop };
  static constexpr std::chrono::milliseconds takeOverAfter{10};

  TerminalScreen(int fd, TerminalOptions options);
  // Makes the reader thread unless it is there; on the event loop's thread.
  void startReader();
  void readLoop();
  // One round of reading by the owner of the input: waits for the terminal
  // or the signal pipe (and, for the loop, loopWake_) no longer than the
  // decoder's and the start-up queries' deadlines, then reads, decodes and
  // queues. False once there is no more input: the terminal is lost, or
  // Fini asked the reader to end.
  bool pumpInput(bool loop);
  // The loop's wait with nothing to time: a plain read of the terminal,
  // which a nudge ends (see terminal.cpp). Woken: the caller looks at the
  // wake pipe, the wake-up event and the terminal without waiting; `error`
  // is a read failure other than the nudge's.
  enum class IdleRead { Read, Woken, Lost };
  IdleRead readWhileIdle(int& error);
  // Waits for the terminal or the signal pipe (and, for the loop,
  // loopWake_) no longer than timeout, then takes what came. readError is
  // what a plain read just before failed with, or 0.
  bool awaitInput(bool loop, int timeout, int readError);
  // Reads and queues what the terminal sent; false once it is gone.
  bool readInput();
  void feedInput(std::string_view bytes);
  void setTakeOverTimer(std::chrono::nanoseconds after);
  void decideFeatures();
  void loseTerminal(std::string reason);
  void postAll(std::vector<Event>& events);
  // After the process was continued: raw mode and every mode set, again.
  void takeAgain();
  // Records a mode switched by the program and tells the terminal at once.
  void setMode(bool& flag, bool on, std::string_view sequence);
  // All three with mutex_ held.
  void publishRestoreSequences();
  // Sends bytes, or adds them to held_ while holding_.
  void writeLocked(std::string_view bytes);
  // Sends what is held, and from then on sends at once.
  void releaseLocked();
  // Used by Fini once the reader has ended. Reads what the terminal sent
  // within wait and drops the events; false when nothing came.
  bool readAndDrop(std::chrono::milliseconds wait);
  // Reads until the start-up queries are answered, or until `until` or
  // their own deadline, whichever comes first.
  void awaitReplies(Clock::time_point until);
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
  int framesSent_ = 0;
  int syncs_ = 0;
  Style firstFrameStyle_;

  // Used by the owner of the input only.
  InputDecoder decoder_;
  std::chrono::steady_clock::time_point queryDeadline_{};
  bool decided_ = false;
  std::vector<Event> decoded_;
  std::thread reader_;
  // Wakes the event loop's thread in its wait for input (PostEvent from
  // another thread), and the reader thread to take over (or to end).
  int loopWake_ = -1;
  int takeOverTimer_ = -1;
  int loopPoll_ = -1;  // epoll: the terminal, the signal pipe and loopWake_
  // The loop may wait in a plain read: the nudge signal's handler is set.
  bool nudgeable_ = false;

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

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Event> queue_;
  bool lost_ = false;
  std::string lostReason_;
  // The hand-over of the input, under queueMutex_ too.
  InputOwner owner_ = InputOwner::Reader;
  bool handOver_ = false;     // the loop may own the input (its wake-ups exist)
  bool loopPolling_ = false;  // the loop's thread is reading the terminal
  bool loopWaiting_ = false;  // it waits for the reader thread's events
  bool loopWoken_ = false;    // loopWake_ was written since it last polled
  bool inputEnded_ = false;
  bool quit_ = false;
  Clock::time_point loopBusySince_{};
  bool takeOverArmed_ = false;  // takeOverTimer_ runs and the reader thread has not seen it fire
};

}  // namespace tovra::platform::term

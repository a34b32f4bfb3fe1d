#pragma once
// The terminal's input: one reader thread reads the terminal and the wake
// pipe (the Wake bytes that signals' hooks and Stop write), decodes, and
// queues the events that the event loop takes in Poll, next to those posted
// from any thread. The screen that owns it takes the terminal over and
// gives it back; this only reads, and tells the screen through its hooks
// what the reading found.
//
// One way of reading, measured against the two the event loop's own thread
// once had besides it (waiting in epoll_wait, or in a plain read that a
// signal to the thread ended, so that a key reached the loop without a
// hand-over between threads): with them a typed key ran as many
// instructions, the quit waited as long, five keys in one read made one
// frame all the same, and the start-up made 7 system calls more.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/term/decoder.hpp"
#include "platform/term/input/futex.hpp"
#include "platform/term/screen.hpp"

namespace tovra::platform::term {

class TerminalInput {
 public:
  using Clock = std::chrono::steady_clock;

  // What the reading tells the screen; each is called on the thread that
  // reads at the time.
  struct Hooks {
    // The start-up queries are answered, or their wait ran out. True when
    // the screen switched the extended keyboard on, whose keys the decoder
    // then reads as such.
    std::function<bool(const TerminalReplies&)> decide;
    // After the process was continued: the terminal is taken again.
    std::function<void()> takeAgain;
    // The terminal's size now, for the resize event.
    std::function<ScreenSize()> size;
  };

  // Reads fd, which the caller owns and keeps open longer.
  TerminalInput(int fd, Hooks hooks);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Makes the wake pipe; an error when there is none.
  MaybeError Open();
  // Where the signals' hooks write their Wake bytes.
  int WakeFd() const { return wakeWrite_; }
  // The start-up queries went out: their answers are waited for until then.
  // Before Start, or from the thread that reads.
  void AnswersDueBy(Clock::time_point deadline) { queryDeadline_ = deadline; }
  // Reading starts, unless it has already.
  void Start();

  // The next event, waiting for one; once the terminal is lost or the input
  // finished, a TerminalLostEvent each time. Poll and Pending are for one
  // thread, the one that takes the events.
  Event Poll();
  // Adds an event from any thread, ending a wait in Poll.
  void Post(Event event);
  // Events decoded and not yet taken.
  bool Pending() const;
  // Whether the reader thread was started and not stopped.
  bool Started() const { return reader_.joinable(); }

  // Ends the reader thread. From then on the caller's thread alone reads,
  // with the calls below.
  void Stop();
  // Reads until the start-up queries are answered, or until `until` or
  // their own deadline, whichever comes first; the events are dropped.
  void AwaitAnswers(Clock::time_point until);
  // Whether the answers came, or their wait ran out, while reading.
  bool Decided() const { return decided_; }
  const TerminalReplies& Replies() const { return decoder_.Replies(); }
  // The queue ends: Poll returns TerminalLostEvent from now on.
  void Finish();

 private:
  // Reads until there is no more input; the reader thread's body.
  void readLoop();
  // One round of reading: waits for the terminal or the wake pipe no longer
  // than the decoder's and the start-up queries' deadlines, then reads,
  // decodes and queues. False once there is no more input: the terminal is
  // lost, or Stop asked the reader to end.
  bool pump();
  // How long pump's wait may last, in milliseconds: up to the nearest
  // deadline, or -1 (for ever) when none is due.
  int waitLimit() const;
  // Acts on the bytes waiting on the wake pipe; false on Wake::Quit.
  bool takeWakes();
  // Reads and decodes what the terminal sent; false once it is gone.
  bool readTerminal();
  void lose(std::string reason);
  void postAll(std::vector<Event>& events);
  // Changes queue_ or lost_ under the lock, then wakes the taking thread
  // if it sleeps.
  template <typename Change>
  void hand(Change&& change);
  // With queueLock_ held, after queue_ or lost_ changed: publishes them in
  // ready_; true when the taking thread sleeps, or is about to, and must be
  // woken.
  bool readyLocked();
  // Waits until events are queued or the queue is lost, and moves every
  // queued event to taken_; false when there were none.
  bool takeQueued();
  // Reads what the terminal sent within wait and drops the events; false
  // when nothing came.
  bool readAndDrop(std::chrono::milliseconds wait);

  int fd_;
  Hooks hooks_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  bool stopped_ = false;

  // Used by the thread that reads only: the reader thread, and after Stop
  // the caller's.
  InputDecoder decoder_;
  Clock::time_point queryDeadline_{};
  bool decided_ = false;
  std::vector<Event> decoded_;
  std::thread reader_;

  // The hand-over. Events are posted to queue_ under queueLock_; the
  // taking thread takes all of them at once into taken_ and gives them out
  // from there without the lock. The vectors are swapped, not copied, and
  // keep their room, so that a key costs no allocation. The taking thread
  // sleeps on ready_, a futex word, which it looks at without the lock:
  // fewer instructions and cache lines a key than a condition variable.
  static constexpr std::uint32_t queuedBit = 1;    // queue_ holds events
  static constexpr std::uint32_t lostBit = 2;      // lost_
  static constexpr std::uint32_t sleepingBit = 4;  // the taking thread sleeps, or is about to
  FutexLock queueLock_;
  std::vector<Event> queue_;
  std::atomic<std::uint32_t> ready_{0};
  bool lost_ = false;
  std::string lostReason_;

  // The taking thread's alone.
  std::vector<Event> taken_;
  std::size_t next_ = 0;
};

}  // namespace tovra::platform::term

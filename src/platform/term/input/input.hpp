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
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/term/decoder.hpp"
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
  // finished, a TerminalLostEvent each time.
  Event Poll();
  // Adds an event from any thread, ending a wait in Poll.
  void Post(Event event);
  // Events decoded and not yet taken.
  bool Pending();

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
  // Acts on the bytes waiting on the wake pipe; false on Wake::Quit.
  bool takeWakes();
  // Reads and queues what the terminal sent; false once it is gone.
  bool readTerminal();
  void feed(std::string_view bytes);
  void lose(std::string reason);
  void postAll(std::vector<Event>& events);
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

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Event> queue_;
  bool lost_ = false;
  std::string lostReason_;
};

}  // namespace tovra::platform::term

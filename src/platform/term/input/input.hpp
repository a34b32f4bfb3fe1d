#pragma once
// The terminal's input: what reads it, how a wait for it is ended (the wake
// bytes a signal's hook writes, an event posted from another thread, the
// end), the decoder, and the queue of decoded events the event loop takes.
// The screen that owns it takes the terminal over and gives it back; this
// only reads, and tells the screen through its hooks what the reading found.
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

  // Makes the wake pipe and the waits; an error when there is no pipe.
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

  // Ends the reading: Poll's own and the reader thread's. From then on the
  // caller's thread alone reads, with the calls below.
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
  // Who reads the terminal: one thread at a time, the owner of the input
  // (and of the decoder). The event loop's thread reads while it waits in
  // Poll, so that a key reaches it without a hand-over between threads;
  // once it has been busy with an event for takeOverAfter, the reader
  // thread reads instead, until the loop waits again.
  enum class Owner { Reader, Loop };
  static constexpr std::chrono::milliseconds takeOverAfter{10};

  void readLoop();
  // One round of reading by the owner of the input: waits for the terminal
  // or the wake pipe (and, for the loop, loopWake_) no longer than the
  // decoder's and the start-up queries' deadlines, then reads, decodes and
  // queues. False once there is no more input: the terminal is lost, or
  // Stop asked the reader to end.
  bool pump(bool loop);
  // The loop's wait with nothing to time: a plain read of the terminal,
  // which a nudge ends (see input.cpp). Woken: the caller looks at the wake
  // pipe, the wake-up event and the terminal without waiting; `error` is a
  // read failure other than the nudge's.
  enum class IdleRead { Read, Woken, Lost };
  IdleRead readWhileIdle(int& error);
  // Waits for the terminal or the wake pipe (and, for the loop, loopWake_)
  // no longer than timeout, then takes what came. readError is what a
  // plain read just before failed with, or 0.
  bool await(bool loop, int timeout, int readError);
  // Acts on the bytes waiting on the wake pipe; false on Wake::Quit.
  bool takeWakes();
  // Reads and queues what the terminal sent; false once it is gone.
  bool readTerminal();
  void feed(std::string_view bytes);
  void setTakeOverTimer(std::chrono::nanoseconds after);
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

  // Used by the owner of the input only.
  InputDecoder decoder_;
  Clock::time_point queryDeadline_{};
  bool decided_ = false;
  std::vector<Event> decoded_;
  std::thread reader_;
  // Wakes the event loop's thread in its wait for input (Post from another
  // thread), and the reader thread to take over (or to end).
  int loopWake_ = -1;
  int takeOverTimer_ = -1;
  int loopPoll_ = -1;  // epoll: the terminal, the wake pipe and loopWake_
  // The loop may wait in a plain read: the nudge signal's handler is set.
  bool nudgeable_ = false;

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Event> queue_;
  bool lost_ = false;
  std::string lostReason_;
  // The hand-over of the input, under queueMutex_ too.
  Owner owner_ = Owner::Reader;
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

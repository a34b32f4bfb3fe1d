#pragma once
// The last guard of work that must end in time and that nothing inside it
// can stop: a start-up script stuck in one long C call, or in code that runs
// where the interpreter's hooks are off. Past its time the watchdog gives
// the terminal back, says on standard error where the work was and ends the
// process with status 1.
//
// A POSIX timer and its signal (SIGALRM) rather than a thread, so that
// guarding a short step costs a few system calls and no thread. One
// watchdog at a time in the process.
#include <chrono>
#include <string_view>

namespace tovra::platform::term {

class Watchdog {
 public:
  // Fires `after` from now unless destroyed first, writing
  // "[tovra-error] PLACE: " + `what` + "\n", PLACE being the one noted last.
  // Work that still notes places then is let go on, and checked again a
  // quarter of a second later. A SIGALRM from anyone else goes where it went
  // before.
  Watchdog(std::chrono::milliseconds after, std::string_view what);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Where the guarded work is now: "NAME:LINE", or "NAME" for a line of 0
  // or less; each note also shows that the work still moves. Cheap and
  // allocation-free, for a hook that runs often; names are cut at 256 bytes.
  static void NotePlace(std::string_view name, int line);

 private:
  bool armed_ = false;
};

}  // namespace tovra::platform::term

#pragma once
// Giving the terminal back on every way out: the process-wide record of the
// bytes and the termios that restore it, used from the hooks it adds to the
// signal policy (platform/signals) and at exit. Only async-signal-safe calls
// touch it there.
#include <termios.h>

#include <string_view>

namespace tovra::platform::term::restore {

// Records what restores the terminal on fd, and adds to the process's
// signal policy (platform/signals) the hooks that give it back when the
// process ends or stops and that wake the owner, one Wake byte on wakeFd
// each: Resized, Continued after the process was continued however it was
// stopped (the owner then calls TakeAgain and draws the whole screen), and
// EndingSignal. With handleSignals, installs the policy's handlers too.
// Gives the terminal back at exit as well.
void Arm(int fd, const termios& saved, const termios& raw, int wakeFd, bool handleSignals);
// The bytes that give the terminal back, and those that take it again after
// a stop; each at most 1 KiB. Safe from any thread.
void SetSequences(std::string_view restore, std::string_view resume);
// The owner gives the terminal back itself, in two steps so that input can
// be drained in raw mode between them: Begin writes the restoring bytes (a
// signal from then on only restores the termios), Finish restores the
// termios and removes the handlers. Begin returns false when the terminal
// was already given back. Finish alone forgets a take-over that failed.
bool BeginRestore();
void FinishRestore();

// Gives the terminal back at once, if it is still taken: writes the
// restoring bytes (unless BeginRestore already did) and restores the
// termios. Async-signal-safe and callable from any thread, so that a signal
// handler, the event loop and the exit path can share it; later calls do
// nothing. The handlers stay installed until FinishRestore.
void RestoreTerminal();

// After the process was continued: takes the terminal again, if it is
// still the owner's, with the termios and the bytes the take-over sets.
// What the stop left is not known (given back on SIGTSTP; after SIGSTOP, as
// the editor left it or as a shell put it back), so a terminal not given
// back is given back first. For the one thread that writes to the
// terminal at the time.
void TakeAgain();

}  // namespace tovra::platform::term::restore

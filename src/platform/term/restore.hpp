#pragma once
// Giving the terminal back on every way out: the process-wide record of the
// bytes and the termios that restore it, used from signal handlers, the
// terminate handler and exit. Only async-signal-safe calls touch it there.
#include <termios.h>

#include <string>
#include <string_view>

namespace tovra::platform::term::restore {

// Records what restores the terminal on fd, and installs the handlers for
// fatal signals (leaving alone those the process ignores), SIGWINCH,
// SIGTSTP/SIGCONT, std::terminate and exit. A signal writes one byte to
// wakeFd: 'W' for a resize, 'C' after the process was continued, however it
// was stopped: the owner then calls TakeAgain and draws the whole screen.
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

// While routed, a hang-up, SIGTERM, SIGINT or SIGQUIT (or, while nothing
// else handles it, another signal sent from outside that ends a process by
// default: SIGUSR1, SIGALRM, SIGPWR, a real-time one) does not end the
// process at once: the first one is noted and wakes the owner (an 'E' byte
// on wakeFd), which may keep the user's work and then end by it. Another
// one meanwhile, or any while not routed, ends the process at once with
// the terminal given back, as the faults do; only a hang-up, which comes
// more than once when a terminal goes away, never hurries the end.
void RouteEndingSignals(bool on);
// The signal noted while routed, or 0.
int EndingSignal();
// Ends the process by `sig` with its default action, so that it reports
// the signal's status; the terminal should be given back already.
[[noreturn]] void EndBySignal(int sig);

// The signal's name as a user knows it: "SIGTERM", "SIGRTMIN+3".
std::string SignalName(int sig);

// Called after every wake byte a handler writes (nullptr for none): the
// owner's way to get a thread out of a wait that the pipe does not end.
// It must be async-signal-safe.
void SetWakeHook(void (*hook)());

// A write to a closed pipe or past the file size limit reports EPIPE or
// EFBIG to its caller instead of ending the process. For the whole process.
void IgnoreWriteSignals();

}  // namespace tovra::platform::term::restore

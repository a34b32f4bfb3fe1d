#pragma once
// The process's signal policy, all of it: which signals end the process at
// once (the faults) and which the owner may route to keep the user's work
// first (the usual ways to end a program), what a stop, a continue and a
// resize do, and that write signals become errors. The layers that must put
// something right before the process ends or stops (the terminal given
// back, a save in progress undone) add hooks, which the handlers run; the
// owner is woken through hooks too. Handlers and hooks use async-signal-safe
// calls only.
#include <string>

namespace tovra::platform::signals {

// When a hook runs.
enum class Moment {
  // The process is about to end by a fatal signal, by an ending signal
  // that is not routed (or a second one while routed), or by
  // std::terminate. The hooks may run twice (std::terminate, then the
  // SIGABRT it ends by), so the second run must find nothing left to do.
  FatalEnd,
  // SIGTSTP: the process is about to stop.
  Stop,
  // SIGWINCH: the terminal's size changed.
  Resized,
  // SIGCONT: the process was continued, however it was stopped (a SIGSTOP
  // is seen by no handler); it may have been stopped more than once.
  Continued,
  // The first ending signal while routed: the owner ends by it once it
  // has kept the user's work (EndingSignal tells which).
  EndingNoted,
};

// An async-signal-safe function and the context it is given.
using Hook = void (*)(void* context);

// Adds a hook for the moment; they run in the order they were added. For
// start-up, before Install: a handler never waits for the list. The same
// hook and context added again are kept once. There is room for a few
// hooks per moment; a program that adds more is aborted.
void AddHook(Moment moment, Hook hook, void* context);

// Installs the handlers for the fatal and ending signals (leaving alone
// those the process ignores), SIGWINCH, SIGTSTP, SIGCONT and
// std::terminate, on an alternate stack. Remove puts back what was there
// before; it does nothing without Install.
void Install();
void Remove();

// For a program that would show something first: from here the ending
// signals, SIGWINCH, SIGTSTP and SIGCONT are held back (blocked, on this
// thread and the threads it makes from now), Install then installs the
// usual ones and lets them through, and InstallHeld the seldom ones (those
// only another program, a timer or a limit sends: SIGUSR1, SIGPWR, the
// real-time ones and the like). One sent meanwhile waits for its handler.
// Before any other thread is made; InstallHeld before anything is started
// that would inherit the mask (a program run by a script).
void HoldSeldomSignals();
void InstallHeld();

// While routed, a hang-up, SIGTERM, SIGINT or SIGQUIT (or, while nothing
// else handles it, another signal sent from outside that ends a process by
// default: SIGUSR1, SIGALRM, SIGPWR, a real-time one) does not end the
// process at once: the first one is noted and wakes the owner
// (Moment::EndingNoted), which may keep the user's work and then end by it.
// Another one meanwhile, or any while not routed, ends the process at once
// as the faults do (Moment::FatalEnd); only a hang-up, which comes more than
// once when a terminal goes away, never hurries the end.
void RouteEndingSignals(bool on);
// The signal noted while routed, or 0.
int EndingSignal();
// Ends the process by `sig` with its default action, so that it reports
// the signal's status; the terminal should be given back already.
[[noreturn]] void EndBySignal(int sig);

// The signal's name as a user knows it: "SIGTERM", "SIGRTMIN+3".
std::string SignalName(int sig);

// A write to a closed pipe or past the file size limit reports EPIPE or
// EFBIG to its caller instead of ending the process. For the whole process.
void IgnoreWriteSignals();

}  // namespace tovra::platform::signals

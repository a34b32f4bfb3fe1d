#include "app/session.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>

#include "app/dump.hpp"
#include "app/eventloop.hpp"
#include "app/journal_recovery.hpp"
#include "app/journals.hpp"
#include "app/recovery.hpp"
#include "editor/buffers.hpp"
#include "editor/model.hpp"
#include "editor/palette.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/dump/dump.hpp"
#include "platform/file/file.hpp"
#include "platform/signals/signals.hpp"
#include "platform/term/terminal.hpp"
#include "script/extension.hpp"
#include "script/extension_paths.hpp"

namespace tovra::app {

namespace {

[[noreturn]] void startupFailed(const core::Error& err) {
  std::string text = "[tovra-error] " + err.Message();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(1);
}

// After a normal end: the layout, the buffers and the diagnostic text,
// streamed to standard output. A report that could not be written whole
// (a full disk, a closed pipe) is a failure, not a success.
int writeExitReport(const editor::Model& m) {
  std::fflush(stdout);
  platform::dump::Output out(STDOUT_FILENO);
  const int failure = WriteExitReport(m, out);
  if (failure == 0) return 0;
  std::fprintf(stderr, "[tovra-error] writing the exit report: %s\n", std::strerror(failure));
  return 1;
}

// Whether the palette holds a message (such as a start-up script's error)
// or is being typed in: either way, not to be replaced.
bool paletteTaken(const editor::Model& m) {
  if (m.Mode == editor::ModePalette) return true;
  const std::string text = buffer::String(m.BM.PaletteBuffer);
  return text.starts_with(editor::InfoPrefix) || text.starts_with(editor::WarnPrefix) ||
         text.starts_with(editor::ErrorPrefix);
}

// After the first frame: old copies and journals go, the journals of
// editors that are gone become copies, and the journals of this run start.
bool startJournals(Session& s) {
  auto state = StateFolder();
  if (!state) return false;
  const std::string journals = *state + "/journal", recovery = *state + "/recovery";
  RemoveOldState(journals, recovery);
  const std::string message = RecoveryMessage(RecoverJournals(journals, recovery), script::homeDirectory().value_or(""));
  Journals::Options options;
  options.JournalFolder = journals;
  options.RecoveryFolder = recovery;
  platform::term::Screen* screen = s.Screen.get();
  options.Writer.wake = [screen] { screen->PostEvent(platform::term::InterruptEvent{}); };
  s.Journals = std::make_unique<Journals>(std::move(options));
  if (message.empty()) return false;
  editor::Model& m = *s.Model;
  if (!paletteTaken(m)) {
    editor::Notify(&m, editor::MessageLevel::Info, message);
  } else {
    m.DebugLog = m.DebugLog.empty() ? message : m.DebugLog + " " + message;
  }
  return true;
}

// After every event: the journals follow the buffers, and a failure to
// write one is told once.
bool followEdits(Session& s) {
  if (!s.Journals) return false;
  s.Journals->Reconcile(s.Model->BM);
  if (auto news = s.Journals->TakeNews())
    s.JournalWarning = "Unsaved changes are not journaled (" + *news + "); trying again";
  if (s.JournalWarning.empty() || s.Model->Mode == editor::ModePalette) return false;
  editor::Notify(s.Model.get(), editor::MessageLevel::Warn, s.JournalWarning);
  s.JournalWarning.clear();
  return true;
}

// The buffers whose text a copy now holds whole.
std::vector<size_t> copiedWhole(const std::vector<RecoveryCopy>& copies) {
  std::vector<size_t> done;
  for (const RecoveryCopy& c : copies)
    if (!c.Failure) done.push_back(c.Index);
  return done;
}

}  // namespace

Session::Session() = default;
// The scripts' state is not closed: closing runs their finalizers, which
// could keep the editor from ending once the user has quit.
Session::~Session() {
  if (Extensions) Extensions->LeaveOpen();
}

void StartUp(Session& s) {
  // The seldom signals' handlers go in once the first frame is out (about a
  // third of start-up's system calls); until then such a signal waits for
  // them. First, so that every thread is made with them held.
  platform::signals::HoldSeldomSignals();
  platform::signals::IgnoreWriteSignals();
  // Before the terminal installs the handlers: a save cut short by a fatal
  // signal is undone first, then the terminal is given back.
  platform::file::RemoveUnfinishedSaveOnFatalEnd();
  // The take-over goes out with the first frame, in one write.
  platform::term::TerminalOptions options;
  options.TakeOverWithFirstFrame = true;
  auto screen = platform::term::TerminalScreen::Create(std::move(options));
  if (!screen) startupFailed(screen.error());
  s.Screen = std::move(*screen);
  if (auto err = s.Screen->Init()) startupFailed(*err);
  // On this thread: a thread of its own for the display's one round trip
  // costs start-up as much as it saves.
  auto clipboard = platform::clipboard::X11Clipboard::Init();
  if (!clipboard) {
    // Give the terminal back first so the message is readable.
    s.Screen->Fini();
    startupFailed(clipboard.error());
  }
  s.Clipboard = std::move(*clipboard);

  // The action sets go in once the first frame is out.
  s.Model = editor::NewModelWithoutActions(s.Screen.get());
  editor::AddBuffer(s.Model.get(), false);
  const auto user = script::UserScriptPath();
  const bool userScriptThere = user && ::access(user->c_str(), F_OK) == 0;
  // A program the user's script runs would inherit the held signals: with
  // such a script their handlers go in first.
  if (userScriptThere) platform::signals::InstallHeld();
  // Without a script of the user's, the scripts' state (about a third of
  // start-up's work) is made once the first frame is out: the built-in
  // script only sets what the model starts with, and the missing script's
  // error is on the first frame as before.
  if (!user || userScriptThere || !script::ReportUnreadableUserScript(*s.Model, *user))
    s.Extensions = script::NewExtensionManager(*s.Model);

  s.Model->Clipboard = s.Clipboard.get();

  s.Screen->EnableMouse();
  s.Screen->EnablePaste();
  s.Screen->Clear();
}

int RunToTheEnd(Session& s) {
  auto giveTerminalBack = [&s] { s.Screen->Fini(); };
  // From here a hang-up or a termination signal ends the loop, so that the
  // unsaved text is kept before the editor ends.
  platform::signals::RouteEndingSignals(true);
  LoopEnd end;
  LoopHooks hooks;
  hooks.afterFirstFrame = [&s](editor::Model* m) {
    editor::AddDefaultActions(m);
    platform::signals::InstallHeld();
    // Start-up left the scripts' state for now when there was no script
    // of the user's to run.
    const bool scriptsNow = !s.Extensions;
    if (scriptsNow) s.Extensions = script::NewExtensionManagerWithoutUserScript(*s.Model);
    return startJournals(s) || scriptsNow;
  };
  hooks.afterEvent = [&s](editor::Model*) { return followEdits(s); };
  auto keep = [&s, &giveTerminalBack](std::string_view why) {
    auto copies = KeepUnsavedText(s.Model->BM, why, giveTerminalBack);
    if (s.Journals) s.Journals->EndWithCopies(s.Model->BM, copiedWhole(copies));
  };
  try {
    end = RunEventLoop(s.Model.get(), hooks);
  } catch (...) {
    // The text is kept and the terminal given back before the failure
    // reports itself.
    keep("ended by a fatal error");
    throw;
  }
  int signal = end.Why == LoopEnd::Cause::Signal ? end.Signal : platform::signals::EndingSignal();
  if (signal != 0 || end.Why == LoopEnd::Cause::TerminalLost) {
    // A hang-up often follows a lost terminal while the copies are written;
    // the editor then ends by it.
    std::string why =
        signal != 0 ? "ended by " + platform::signals::SignalName(signal) : "the terminal was lost: " + end.Reason;
    keep(why);
    s.Journals.reset();
    if (int late = platform::signals::EndingSignal()) platform::signals::EndBySignal(late);
    return 1;
  }
  platform::signals::RouteEndingSignals(false);
  if (s.Journals) s.Journals->Quit(s.Model->BM);
  giveTerminalBack();
  return writeExitReport(*s.Model);
}

}  // namespace tovra::app

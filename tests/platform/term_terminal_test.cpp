// TerminalScreen on a pseudo-terminal: what it sends at start, per frame and
// at the end, and how it gives the terminal back when things go wrong.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/signals/signals.hpp"
#include "platform/term/terminal.hpp"
#include "term_model.hpp"
#include "term_pty.hpp"

namespace tovra::platform::term {
namespace {

using namespace std::chrono_literals;
using testing::ModelOptions;
using testing::ModeState;
using testing::Pty;
using testing::ReadQuiet;
using testing::ReadUntil;
using testing::TerminalModel;
using testing::Type;
using testing::XtermDefaults;

const std::string enterScreen = "\x1b[?1049h\x1b[0m\x1b[2J";
const std::string takeModes = "\x1b[?25l\x1b[?7l\x1b[?1h\x1b=";
const std::string takeOver = enterScreen + takeModes;
// The modes first, before anything changes them; the keyboard queries on
// the alternate screen; then the take-over.
const std::string startup =
    "\x1b[?1$p\x1b[?7$p\x1b[?25$p\x1b[?66$p\x1b[?1000$p\x1b[?1002$p\x1b[?1003$p\x1b[?1006$p\x1b[?2004$p" + enterScreen +
    "\x1b[?u\x1b[?2026$p\x1b[?4m\x1b[c" + takeModes;
// What gives back a terminal that answered nothing.
const std::string plainRestore =
    "\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?2004l\x1b[?1l\x1b>\x1b[?7h\x1b[?25h\x1b[?1049l";
const Style red = Style().Foreground(Color::Palette(1));

// Inside tmux the screen asks for modifyOtherKeys unasked; these tests expect
// a plain terminal unless they say otherwise, wherever they are run.
const bool notInTmux = (unsetenv("TMUX"), true);

std::unique_ptr<TerminalScreen> openScreen(
    const Pty& pty, std::chrono::milliseconds queryWait = 5000ms,
    std::chrono::milliseconds answerWait = TerminalOptions{}.AnswerWaitAtGiveBack) {
  TerminalOptions options;
  options.Path = pty.path;
  options.QueryWait = queryWait;
  options.AnswerWaitAtGiveBack = answerWait;
  options.Colors = ColorMode::TrueColor;
  auto screen = TerminalScreen::Create(options);
  if (!screen) return nullptr;
  return std::move(*screen);
}

// A screen that took over pty, its start-up bytes read.
std::unique_ptr<TerminalScreen> startScreen(const Pty& pty, std::chrono::milliseconds queryWait) {
  auto screen = openScreen(pty, queryWait);
  if (!screen || screen->Init()) return nullptr;
  ReadUntil(pty.master, takeModes);
  return screen;
}

bool waitDecided(const TerminalScreen& screen) {
  for (int i = 0; i < 300 && !screen.Features().Decided; ++i) std::this_thread::sleep_for(10ms);
  return screen.Features().Decided;
}

TEST(TermTerminalScreen, CreateFailsWithoutATerminal) {
  TerminalOptions options;
  options.Path = "/nonexistent/tty";
  auto screen = TerminalScreen::Create(options);
  ASSERT_FALSE(screen.has_value());
  EXPECT_EQ(screen.error().Message(), "open /nonexistent/tty: No such file or directory");
  options.Path = "/dev/null";
  screen = TerminalScreen::Create(options);
  ASSERT_FALSE(screen.has_value());
  EXPECT_EQ(screen.error().Message(), "/dev/null is not a terminal");
}

TEST(TermTerminalScreen, ExtendedTerminalFromInitToFini) {
  Pty pty = Pty::Open(20, 4);
  ASSERT_GE(pty.master, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  auto screen = openScreen(pty);
  ASSERT_TRUE(screen);
  ASSERT_FALSE(screen->Init().has_value());

  EXPECT_EQ(ReadUntil(pty.master, takeModes), startup);
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

  // A terminal with the kitty protocol and synchronized output; the cursor
  // was visible and the cursor keys in normal mode before.
  Type(pty.master, "\x1b[?1;2$y\x1b[?25;1$y\x1b[?0u\x1b[?2026;2$y\x1b[?62;22c");
  EXPECT_EQ(ReadUntil(pty.master, "\x1b[>25u"), "\x1b[>25u");
  ASSERT_TRUE(waitDecided(*screen));
  EXPECT_TRUE(screen->Features().KittyKeyboard);
  EXPECT_TRUE(screen->Features().SynchronizedOutput);

  EXPECT_EQ(std::get<ResizeEvent>(screen->PollEvent()), (ResizeEvent{20, 4}));
  Type(pty.master, "\x1b[97;2;65u\x1b[9;2u");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Shift+Rune[A]");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Shift+Tab");

  // The first frame sends every cell, inside the synchronized-output markers.
  screen->Clear();
  screen->Show();
  std::string first = ReadUntil(pty.master, "\x1b[?2026l");
  EXPECT_TRUE(first.starts_with("\x1b[?2026h\x1b[1;1H\x1b[0m" + std::string(20, ' ') + "\x1b[2;1H")) << first;
  // Nothing changed: nothing is sent.
  screen->Show();
  EXPECT_EQ(ReadQuiet(pty.master), "");
  // One cell changed: only that cell.
  screen->SetCell(3, 1, 'x', red);
  screen->Show();
  EXPECT_EQ(ReadUntil(pty.master, "\x1b[?2026l"), "\x1b[?2026h\x1b[2;4H\x1b[0;31mx\x1b[?2026l");

  screen->EnableMouse();
  screen->EnablePaste();
  EXPECT_EQ(ReadUntil(pty.master, "\x1b[?2004h"), "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[?2004h");

  screen->Fini();
  EXPECT_EQ(ReadQuiet(pty.master),
            "\x1b[?2026l\x1b[0m\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?2004l\x1b[<u"
            "\x1b[?1l\x1b>\x1b[?7h\x1b[?25h\x1b[?1049l");
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  // Twice is harmless, and the queue says the screen is gone.
  screen->Fini();
  EXPECT_EQ(ReadQuiet(pty.master), "");
  EXPECT_TRUE(std::holds_alternative<TerminalLostEvent>(screen->PollEvent()));
}

TEST(TermTerminalScreen, TakeOverHeldForTheFirstFrame) {
  auto heldScreen = [](const Pty& pty, std::chrono::milliseconds queryWait = 50ms) {
    TerminalOptions options;
    options.Path = pty.path;
    options.QueryWait = queryWait;
    options.Colors = ColorMode::TrueColor;
    options.TakeOverWithFirstFrame = true;
    auto screen = TerminalScreen::Create(options);
    return screen && !(*screen)->Init() ? std::move(*screen) : nullptr;
  };
  const std::string mouseAndPaste = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[?2004h";
  {
    // The queries, the take-over and the modes come with the first frame,
    // in that order; after it, bytes go out at once again.
    Pty pty = Pty::Open(10, 3);
    auto screen = heldScreen(pty);
    ASSERT_TRUE(screen);
    screen->EnableMouse();
    screen->EnablePaste();
    EXPECT_EQ(ReadQuiet(pty.master), "");
    screen->Clear();
    screen->Show();
    std::string first = ReadQuiet(pty.master);
    EXPECT_TRUE(first.starts_with(startup + mouseAndPaste + "\x1b[1;1H\x1b[0m" + std::string(10, ' '))) << first;
    screen->SetCell(2, 1, 'x', red);
    screen->Show();
    EXPECT_EQ(ReadQuiet(pty.master), "\x1b[2;3H\x1b[0;31mx");
    screen->Fini();
    EXPECT_EQ(ReadQuiet(pty.master), plainRestore);
  }
  {
    // Ended before any frame: what was held goes out before the give-back.
    Pty pty = Pty::Open(10, 3);
    auto screen = heldScreen(pty);
    ASSERT_TRUE(screen);
    screen->Fini();
    EXPECT_EQ(ReadQuiet(pty.master), startup + plainRestore);
  }
  {
    // A start-up longer than the wait for answers: the wait counts from
    // when the queries went out, so the answers still decide the features.
    Pty pty = Pty::Open(10, 3);
    auto screen = heldScreen(pty, 1000ms);
    ASSERT_TRUE(screen);
    std::this_thread::sleep_for(1200ms);
    screen->Clear();
    screen->Show();
    ReadUntil(pty.master, takeModes);
    // A terminal that takes a moment to answer.
    std::this_thread::sleep_for(200ms);
    Type(pty.master, "\x1b[?1;2$y\x1b[?25;1$y\x1b[?0u\x1b[?2026;2$y\x1b[?62;22c");
    ASSERT_TRUE(waitDecided(*screen));
    EXPECT_TRUE(screen->Features().KittyKeyboard);
    EXPECT_TRUE(screen->Features().SynchronizedOutput);
    screen->Fini();
  }
}

TEST(TermTerminalScreen, PlainTerminalAfterTheWait) {
  Pty pty = Pty::Open(10, 3);
  auto screen = startScreen(pty, 50ms);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitDecided(*screen));
  EXPECT_FALSE(screen->Features().KittyKeyboard);
  EXPECT_FALSE(screen->Features().SynchronizedOutput);
  EXPECT_EQ(ReadQuiet(pty.master), "");  // no keyboard mode pushed

  screen->PollEvent();  // the first resize
  Type(pty.master, "\x1b[Z\x1a\x03");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Backtab");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Ctrl+Z");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Ctrl+C");
  // A lone ESC is Esc after a short wait.
  auto start = std::chrono::steady_clock::now();
  Type(pty.master, "\x1b");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Esc");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);

  screen->Show();
  ReadQuiet(pty.master);
  screen->SetCell(2, 1, 'x', red);
  screen->Show();
  EXPECT_EQ(ReadQuiet(pty.master), "\x1b[2;3H\x1b[0;31mx");
  screen->SetCell(2, 1, ' ', Style());
  screen->SetCell(3, 1, 'y', Style());
  screen->Show();
  EXPECT_EQ(ReadQuiet(pty.master), "\x1b[2;3H\x1b[0m y");

  // Sync clears the terminal in the default style and sends every cell.
  screen->SetStyle(Style().Background(Color::Rgb(1, 2, 3)));
  screen->Sync();
  std::string synced = ReadQuiet(pty.master);
  EXPECT_TRUE(synced.starts_with("\x1b[0;48;2;1;2;3m\x1b[H\x1b[2J\x1b[1;1H")) << synced;
  EXPECT_NE(synced.find(" y"), std::string::npos);

  screen->Fini();
  EXPECT_EQ(ReadQuiet(pty.master), plainRestore);
}

TEST(TermTerminalScreen, InsideTmuxAsksForModifiedKeys) {
  setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
  Pty pty = Pty::Open(10, 3);
  auto screen = startScreen(pty, 50ms);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitDecided(*screen));
  unsetenv("TMUX");
  EXPECT_TRUE(screen->Features().ModifyOtherKeys);
  EXPECT_EQ(ReadQuiet(pty.master), "\x1b[>4;2m");
  screen->PollEvent();  // the first resize
  Type(pty.master, "\x1b[27;5;50~");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Ctrl+Rune[2]");
  screen->Fini();
  EXPECT_NE(ReadQuiet(pty.master).find("\x1b[>4m"), std::string::npos);
}

TEST(TermTerminalScreen, WideAndControlCharactersInAFrame) {
  Pty pty = Pty::Open(12, 2);
  auto screen = startScreen(pty, 20ms);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitDecided(*screen));
  screen->Show();
  ReadQuiet(pty.master);

  screen->WriteString(0, 0, "中a\x1b]0;x\x07\x9b", red);
  screen->WriteString(0, 1, "e\u0301b\r\x1b[2J", Style());
  screen->Show();
  std::string frame = ReadQuiet(pty.master);
  // The wide character advances the pen by two; the controls come as stand-ins.
  EXPECT_EQ(frame,
            "\x1b[1;1H\x1b[0;31m中a\u241B]0;x\u2407\uFFFD"
            "\x1b[2;1H\x1b[0me\u0301\x1b[2;2Hb\u240D\u241B[2J")
      << frame;
  screen->Fini();
}

TEST(TermTerminalScreen, ClosedTerminalEndsTheQueue) {
  Pty pty = Pty::Open();
  auto screen = startScreen(pty, 20ms);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(std::holds_alternative<ResizeEvent>(screen->PollEvent()));
  pty.Close();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<TerminalLostEvent>(screen->PollEvent()));
  EXPECT_TRUE(std::holds_alternative<TerminalLostEvent>(screen->PollEvent()));
  screen->Fini();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(TermTerminalScreen, ResizeAfterSigwinch) {
  Pty pty = Pty::Open(30, 10);
  auto screen = startScreen(pty, 20ms);
  ASSERT_TRUE(screen);
  screen->PollEvent();
  winsize ws{};
  ws.ws_col = 40;
  ws.ws_row = 12;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  for (int i = 0; i < 3; ++i) std::raise(SIGWINCH);
  EXPECT_EQ(std::get<ResizeEvent>(screen->PollEvent()), (ResizeEvent{40, 12}));
  EXPECT_EQ(screen->Size(), (ScreenSize{30, 10}));  // until Sync
  screen->Sync();
  EXPECT_EQ(screen->Size(), (ScreenSize{40, 12}));
  screen->Fini();
}

// A paste start whose end never comes: the reading side ends the block
// after the paste wait without input, so the keys after it count again.
TEST(TermTerminalScreen, LostPasteEndEndsTheBlockAfterTheWait) {
  Pty pty = Pty::Open(20, 4);
  auto screen = startScreen(pty, 20ms);
  ASSERT_TRUE(screen);
  EXPECT_TRUE(std::holds_alternative<ResizeEvent>(screen->PollEvent()));
  Type(pty.master, "\x1b[200~x");
  EXPECT_EQ(std::get<PasteEvent>(screen->PollEvent()), PasteEvent{true});
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Rune[x]");
  auto quiet = std::chrono::steady_clock::now();
  EXPECT_EQ(std::get<PasteEvent>(screen->PollEvent()), PasteEvent{false});
  EXPECT_GE(std::chrono::steady_clock::now() - quiet, InputDecoder::PasteWait - 100ms);
  Type(pty.master, "\x11");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Ctrl+Q");
  screen->Fini();
}

// A terminal may report any size up to 65535 x 65535; the cell buffer takes
// what fits and the frame shows its top-left part, with no failed
// allocation ending the program.
TEST(TermTerminalScreen, AbsurdSizesAreClamped) {
  struct Case {
    int width, height;
    ScreenSize want;
  } cases[] = {
      {65535, 2, {CellBuffer::MaxSide, 2}},
      {3, 65535, {3, CellBuffer::MaxSide}},
      {80, 24, {80, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Pty pty = Pty::Open(c.width, c.height);
    TerminalModel terminal(pty.master, XtermDefaults());
    auto screen = openScreen(pty, 100ms);
    ASSERT_TRUE(screen);
    ASSERT_FALSE(screen->Init().has_value());
    EXPECT_EQ(std::get<ResizeEvent>(screen->PollEvent()), (ResizeEvent{c.width, c.height}));
    EXPECT_EQ(screen->Size(), c.want);
    // What the loop does on the resize event: the whole frame again.
    screen->SetCell(c.want.Width - 1, c.want.Height - 1, 'z', red);
    screen->Sync();
    EXPECT_EQ(screen->Size(), c.want);
    EXPECT_TRUE(terminal.WaitFor("z", 10s));
    screen->Fini();
  }
}

// Both sides at their largest: the buffer holds at most MaxCells.
TEST(TermCellBuffer, SizeIsClampedToWhatFits) {
  const int rows = static_cast<int>(CellBuffer::MaxCells / CellBuffer::MaxSide);
  CellBuffer cells;
  cells.Resize(65535, 65535);
  EXPECT_EQ(cells.Size(), (ScreenSize{CellBuffer::MaxSide, rows}));
  cells.SetContent(CellBuffer::MaxSide - 1, rows - 1, 'z', {}, Style());
  EXPECT_EQ(cells.At(CellBuffer::MaxSide - 1, rows - 1).Text, "z");
  cells.Resize(-3, 70000);
  EXPECT_EQ(cells.Size(), (ScreenSize{0, CellBuffer::MaxSide}));
}

// Keys, posted events, resizes and the end reach PollEvent while the loop
// waits in it, and input is read at once even while the loop is busy.
TEST(TermTerminalScreen, InputIsReadWhileTheLoopWaitsAndWhileItIsBusy) {
  Pty pty = Pty::Open(30, 10);
  auto screen = startScreen(pty, 20ms);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitDecided(*screen));
  EXPECT_TRUE(std::holds_alternative<ResizeEvent>(screen->PollEvent()));
  auto later = [](std::function<void()> act) {
    return std::thread([act] {
      std::this_thread::sleep_for(50ms);
      act();
    });
  };

  // Keys typed while the loop waits, again and again.
  for (char c : std::string("abc")) {
    std::thread typist = later([&] { Type(pty.master, std::string(1, c)); });
    EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, std::string(1, c));
    typist.join();
  }
  // An event posted from another thread while the loop waits.
  std::thread poster = later([&] { screen->PostEvent(InterruptEvent{7}); });
  EXPECT_EQ(std::get<InterruptEvent>(screen->PollEvent()).Tag, 7u);
  poster.join();
  // A resize while the loop waits.
  std::thread resizer = later([&] {
    winsize ws{};
    ws.ws_col = 40;
    ws.ws_row = 12;
    ioctl(pty.master, TIOCSWINSZ, &ws);
    std::raise(SIGWINCH);
  });
  EXPECT_EQ(std::get<ResizeEvent>(screen->PollEvent()), (ResizeEvent{40, 12}));
  resizer.join();

  // While the loop is busy, a lone ESC is read when it comes, so it is Esc
  // and not the start of the sequence typed long after it.
  auto escWhileBusy = [&] {
    Type(pty.master, "\x1b");
    std::this_thread::sleep_for(300ms);
    Type(pty.master, "[A");
    EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Name(), "Esc");
    EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, "[");
    EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, "A");
  };
  for (int round = 0; round < 2; ++round) escWhileBusy();
  // The same when the loop turns busy soon after a quick event.
  Type(pty.master, "q");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, "q");
  std::this_thread::sleep_for(7ms);
  Type(pty.master, "r");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, "r");
  escWhileBusy();
  // And keys still come once the loop waits again.
  std::thread typist = later([&] { Type(pty.master, "z"); });
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, "z");
  typist.join();

  // Finalised from another thread while the loop waits for input: the
  // wait ends with the terminal lost.
  std::thread finisher = later([&] { screen->Fini(); });
  EXPECT_TRUE(std::holds_alternative<TerminalLostEvent>(screen->PollEvent()));
  finisher.join();
}

// A program started with every real-time signal blocked (a launcher's mask
// lives on through exec) must still see an event posted from another
// thread while it waits for keys, and keys after it.
TEST(TermTerminalScreen, AWakeUpEndsTheWaitUnderAnInheritedSignalMask) {
  sigset_t all, before;
  sigemptyset(&all);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&all, sig);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &all, &before), 0);
  Pty pty = Pty::Open(30, 10);
  auto screen = startScreen(pty, 20ms);
  ASSERT_TRUE(screen);
  ASSERT_TRUE(waitDecided(*screen));
  EXPECT_TRUE(std::holds_alternative<ResizeEvent>(screen->PollEvent()));
  // Keys first, as in a session.
  for (char c : std::string("ab")) {
    Type(pty.master, std::string(1, c));
    EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, std::string(1, c));
  }
  // If the wake-up is lost, a key after 3 s ends the wait and the test fails.
  std::promise<void> woken;
  std::thread poster([&, done = woken.get_future()] {
    std::this_thread::sleep_for(50ms);
    screen->PostEvent(InterruptEvent{9});
    if (done.wait_for(3s) == std::future_status::timeout) Type(pty.master, "x");
  });
  const Event event = screen->PollEvent();
  woken.set_value();
  poster.join();
  ASSERT_TRUE(std::holds_alternative<InterruptEvent>(event)) << "the posted event did not end the wait";
  EXPECT_EQ(std::get<InterruptEvent>(event).Tag, 9u);
  Type(pty.master, "k");
  EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, "k");
  screen->Fini();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A terminal whose every mode the program changes was in the other state
// before: only an exact give-back leaves it so.
ModeState unusualModes() {
  return {{1, true},     {7, false},    {25, false},  {66, true},    {1000, true},
          {1002, false}, {1003, false}, {1006, true}, {1049, false}, {2004, true}};
}

// The modes are asked for before anything changes them, so the terminal
// answers with its own state, and Fini gives exactly that back; a terminal
// that does not answer, or not before the give-back stops waiting, gets the
// usual defaults.
TEST(TermTerminalScreen, ModesComeBackAsTheTerminalHadThem) {
  struct Case {
    const char* name;
    ModeState before;
    ModelOptions options;
    ModeState after;  // empty: as before
    std::chrono::milliseconds answerWait = TerminalOptions{}.AnswerWaitAtGiveBack;
  };
  const std::vector<Case> cases = {
      {"xterm defaults", XtermDefaults(), {}, {}},
      {"every mode the other way", unusualModes(), {}, {}},
      {"answers after the program ended, within the give-back's wait",
       unusualModes(),
       {.ReplyDelay = 300ms},
       {},
       5000ms},
      {"answers after the give-back's wait: defaults", unusualModes(), {.ReplyDelay = 300ms}, XtermDefaults()},
      {"no DECRQM answers: defaults", unusualModes(), {.AnswersModes = false}, XtermDefaults()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty = Pty::Open(20, 4);
    TerminalModel terminal(pty.master, c.before, c.options);
    auto screen = openScreen(pty, 5000ms, c.answerWait);
    ASSERT_TRUE(screen);
    ASSERT_FALSE(screen->Init().has_value());
    screen->EnableMouse();
    screen->EnablePaste();
    if (c.options.ReplyDelay.count() == 0) {
      ASSERT_TRUE(terminal.WaitFor("\x1b[?2004h"));
      ModeState taken = terminal.Modes();
      const ModeState expected = {{1, true},    {7, false},   {25, false},  {66, true},   {1000, true},
                                  {1002, true}, {1003, true}, {1006, true}, {1049, true}, {2004, true}};
      EXPECT_EQ(taken, expected) << "while the screen is taken";
    }
    // Perhaps ended before the answers came: Fini waits for them a while.
    screen->Fini();
    terminal.Stop();
    EXPECT_EQ(terminal.Modes(), c.after.empty() ? c.before : c.after) << terminal.Output();
  }
}

// A terminal that never answers the start-up queries: the give-back does not
// sit out the wait for them, however long that is, and gives the usual modes
// back.
TEST(TermTerminalScreen, GiveBackDoesNotWaitForAnswersThatDoNotCome) {
  Pty pty = Pty::Open(10, 3);
  auto screen = startScreen(pty, 60s);
  ASSERT_TRUE(screen);
  auto finished = std::async(std::launch::async, [&] { screen->Fini(); });
  ASSERT_EQ(finished.wait_for(20s), std::future_status::ready) << "the give-back waits for the answers";
  EXPECT_EQ(ReadQuiet(pty.master), plainRestore);
}

// A child process on its own pseudo-terminal takes it over, then dies in
// one of the ways below; the terminal must come back all the same.
enum class Death { Signal, Abort, UncaughtException, Segfault };

struct DeathCase {
  Death death;
  int signal;  // the signal the child must die of; 0: any end (the sanitizer may end it first)
};

[[noreturn]] void childMain(Death death) {
  rlimit noCore{0, 0};  // dying by these signals must leave no core file behind
  setrlimit(RLIMIT_CORE, &noCore);
  TerminalOptions options;
  options.QueryWait = 3000ms;
  auto screen = TerminalScreen::Create(options);
  if (!screen || (*screen)->Init()) _exit(3);
  (*screen)->EnableMouse();
  (*screen)->EnablePaste();
  // The terminal's answers are in: the give-back is built on them.
  while (!(*screen)->Features().Decided) std::this_thread::sleep_for(5ms);
  (*screen)->WriteString(0, 0, "ready", Style());
  (*screen)->Show();
  switch (death) {
    case Death::Abort:
      std::abort();
    case Death::Segfault: {
      // The address is read back from a volatile, so the compiler does not
      // know it at the write and does not warn that it points at nothing.
      volatile std::uintptr_t address = 8;
      volatile int* wild = reinterpret_cast<volatile int*>(address);
      *wild = 1;
      _exit(4);
    }
    case Death::UncaughtException:
      // On a thread of its own, out of the reach of the test framework's catch.
      std::thread([] { throw std::runtime_error("out of the event loop"); }).join();
      _exit(4);
    case Death::Signal:
      while (true) (*screen)->PollEvent();  // killed from outside
  }
  _exit(4);
}

TEST(TermTerminalScreen, RestoredOnEveryWayOut) {
  std::vector<DeathCase> cases = {{Death::Abort, SIGABRT}, {Death::UncaughtException, SIGABRT}, {Death::Segfault, 0}};
  // Every signal that ends a process by default, save SIGKILL, and those a
  // terminal or a user sends.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
                  SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX})
    cases.push_back({Death::Signal, sig});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal ? strsignal(c.signal) : "segfault");
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) childMain(c.death);
    int status = 0;
    {
      TerminalModel terminal(master, unusualModes());
      EXPECT_TRUE(terminal.WaitFor("ready"));
      if (c.death == Death::Signal) kill(pid, c.signal);
      EXPECT_TRUE(terminal.WaitFor("\x1b[?1049l"));
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      terminal.Stop();
      std::string out = terminal.Output();
      EXPECT_EQ(terminal.Modes(), unusualModes()) << out;
      EXPECT_EQ(out.find("\x1b[?1049l"), out.rfind("\x1b[?1049l"));  // the alternate screen is left once
    }
    termios after{};
    bool restored = tcgetattr(master, &after) == 0;
    close(master);
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    if (restored) {
      EXPECT_NE(after.c_lflag & ICANON, 0u);
    }
  }
}

// With the ending signals routed, the first one becomes an event for the
// loop and the process lives on to keep its work; more hang-ups change
// nothing, and another kind of signal ends the process at once, with the
// terminal given back.
TEST(TermTerminalScreen, RoutedEndingSignalsReachTheLoop) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    TerminalOptions options;
    options.QueryWait = 3000ms;
    auto screen = TerminalScreen::Create(options);
    if (!screen || (*screen)->Init()) _exit(3);
    while (!(*screen)->Features().Decided) std::this_thread::sleep_for(5ms);
    signals::RouteEndingSignals(true);
    (*screen)->WriteString(0, 0, "ready", Style());
    (*screen)->Show();
    for (;;) {
      Event event = (*screen)->PollEvent();
      if (auto* ending = std::get_if<EndingSignalEvent>(&event)) {
        // No blanks: the frame skips cells that stay blank.
        std::string text =
            "ending-" + std::to_string(ending->Signal) + "-noted-" + std::to_string(signals::EndingSignal());
        (*screen)->WriteString(0, 1, text, Style());
        (*screen)->Show();
      }
      if (std::holds_alternative<TerminalLostEvent>(event)) _exit(5);
    }
  }
  int status = 0;
  {
    TerminalModel terminal(master, unusualModes());
    ASSERT_TRUE(terminal.WaitFor("ready"));
    kill(pid, SIGHUP);
    EXPECT_TRUE(terminal.WaitFor("ending-" + std::to_string(SIGHUP) + "-noted-" + std::to_string(SIGHUP)));
    kill(pid, SIGHUP);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "a second hang-up ended the process";
    kill(pid, SIGTERM);
    EXPECT_TRUE(terminal.WaitFor("\x1b[?1049l"));
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    terminal.Stop();
    EXPECT_EQ(terminal.Modes(), unusualModes());
  }
  close(master);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// Reads one byte that a helper process sends through a pipe, waiting at most 3 s.
int readStatus(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 3000) <= 0) return -1;
  unsigned char b = 0;
  return read(fd, &b, 1) == 1 ? b : -1;
}

// A program stopped by SIGTSTP gives the terminal back, and takes it again
// when continued. Stopped by SIGSTOP, which it cannot see, it finds the
// terminal in the state the shell left when continued: cooked here, as a
// shell sets it. It gives the terminal back then, so that the take-over is
// the one in force, and takes it again; so it does when continued unstopped.
// A stop needs a process group that is not orphaned, so a small shell
// stands between: it puts the program in the foreground and reports its
// stops.
TEST(TermTerminalScreen, StopGivesBackAndContinueTakesAgain) {
  int status[2];
  ASSERT_EQ(pipe(status), 0);
  int master = -1;
  pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    int go[2];
    if (pipe(go) != 0) _exit(5);
    pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(6);
      TerminalOptions options;
      options.QueryWait = 20ms;
      auto screen = TerminalScreen::Create(options);
      if (!screen || (*screen)->Init()) _exit(3);
      (*screen)->EnableMouse();
      while (true) {
        if (std::holds_alternative<ResizeEvent>((*screen)->PollEvent())) {
          (*screen)->Sync();
          (*screen)->WriteString(0, 0, "resized", Style());
          (*screen)->Show();
        }
      }
    }
    setpgid(program, program);
    tcsetpgrp(STDIN_FILENO, program);
    if (write(go[1], "g", 1) != 1) _exit(7);
    while (true) {
      int st = 0;
      if (waitpid(program, &st, WUNTRACED) != program) _exit(8);
      unsigned char report = WIFSTOPPED(st) ? 'S' : 'E';
      if (write(status[1], &report, 1) != 1) _exit(9);
      if (report == 'E') _exit(0);
    }
  }
  close(status[1]);
  ASSERT_NE(ReadUntil(master, "resized").find("resized"), std::string::npos);
  // The program is the shell's only child: its group is the pty's foreground.
  pid_t program = tcgetpgrp(master);
  ASSERT_GT(program, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(master, &raw), 0);
  termios cooked = raw;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_oflag |= OPOST;

  const std::string mouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
  const struct {
    int stop;  // 0: continued without a stop
    std::string resumed;
  } cases[] = {{SIGTSTP, takeOver + mouseOn}, {SIGSTOP, plainRestore + takeOver + mouseOn}, {0, plainRestore + takeOver + mouseOn}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    if (c.stop != 0) {
      kill(program, c.stop);
      EXPECT_EQ(readStatus(status[0]), 'S');
      std::string stopped = ReadQuiet(master);
      if (c.stop == SIGTSTP) {
        EXPECT_EQ(stopped, plainRestore);
        termios whileStopped{};
        ASSERT_EQ(tcgetattr(master, &whileStopped), 0);
        EXPECT_NE(whileStopped.c_lflag & ICANON, 0u);
      } else {
        EXPECT_EQ(stopped, "");
        ASSERT_EQ(tcsetattr(master, TCSANOW, &cooked), 0);  // as the shell does
      }
    }
    kill(program, SIGCONT);
    std::string resumed = ReadUntil(master, "resized");
    resumed += ReadQuiet(master);  // the rest of the frame, and anything after it
    EXPECT_TRUE(resumed.starts_with(c.resumed)) << resumed;
    EXPECT_EQ(resumed.find(takeOver, c.resumed.size()), std::string::npos) << "taken twice: " << resumed;
    EXPECT_NE(resumed.find("\x1b[H\x1b[2J"), std::string::npos);  // the whole screen again
    termios whileRunning{};
    ASSERT_EQ(tcgetattr(master, &whileRunning), 0);
    EXPECT_EQ(whileRunning.c_lflag & ICANON, 0u);
  }

  kill(program, SIGTERM);
  EXPECT_EQ(readStatus(status[0]), 'E');
  int st = 0;
  waitpid(shell, &st, 0);
  close(status[0]);
  close(master);
}

// The next event, or the key "x" that ends the wait after 3 s when nothing
// else does.
Event pollOrTimeOut(TerminalScreen& screen, const Pty& pty) {
  std::promise<void> polled;
  std::thread guard([&, done = polled.get_future()] {
    if (done.wait_for(3s) == std::future_status::timeout) Type(pty.master, "x");
  });
  Event event = screen.PollEvent();
  polled.set_value();
  guard.join();
  return event;
}

// A continue is noticed while the loop waits for input, with nothing to
// time or with the start-up queries not answered yet, and while the loop
// is busy: the terminal is taken again before the loop is back.
// The signal may land on any thread; it may have been ignored when the
// program started, as a launcher can leave it, which continues the process
// all the same.
TEST(TermTerminalScreen, ContinueIsNoticedWhoeverReads) {
  const std::string retaken = plainRestore + takeOver;
  std::signal(SIGCONT, SIG_IGN);
  for (auto queryWait : {20ms, 3000ms}) {
    SCOPED_TRACE(queryWait.count());
    Pty pty = Pty::Open(30, 10);
    auto screen = startScreen(pty, queryWait);
    ASSERT_TRUE(screen);
    if (queryWait == 20ms) {
      ASSERT_TRUE(waitDecided(*screen));
    }
    EXPECT_TRUE(std::holds_alternative<ResizeEvent>(screen->PollEvent()));
    // Keys first, as in a session.
    for (char c : std::string("ab")) {
      Type(pty.master, std::string(1, c));
      EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, std::string(1, c));
    }
    std::thread sender([] {
      std::this_thread::sleep_for(50ms);
      std::raise(SIGCONT);
    });
    EXPECT_TRUE(std::holds_alternative<ResizeEvent>(pollOrTimeOut(*screen, pty)));
    sender.join();
    EXPECT_EQ(ReadUntil(pty.master, retaken), retaken);

    Type(pty.master, "c");
    EXPECT_EQ(std::get<KeyEvent>(screen->PollEvent()).Text, "c");
    std::this_thread::sleep_for(50ms);  // busy with the key
    std::raise(SIGCONT);
    EXPECT_EQ(ReadUntil(pty.master, retaken), retaken);
    EXPECT_TRUE(std::holds_alternative<ResizeEvent>(pollOrTimeOut(*screen, pty)));
    Type(pty.master, "\x1b[?1;2c");  // the answer at last, so that Fini does not wait for it
    screen->Fini();
  }
  std::signal(SIGCONT, SIG_DFL);
}

}  // namespace
}  // namespace tovra::platform::term

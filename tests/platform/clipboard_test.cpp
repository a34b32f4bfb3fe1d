/*
 * Runs the X11 clipboard reader against real X servers and real selection owners, and checks both
 * the text it returns and the error for each way a read fails here: no display, no owner, an owner
 * that stays silent, a lost connection. A server has to be running before Init is called or a
 * display opened, and an owner has to hold the selection before the read that expects it. Tests of
 * waiting reads also bound the time taken, so that the right error after too long a wait still
 * fails.
 */
#include "platform/clipboard/clipboard.hpp"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None) that clash with its names.
#include <X11/Xlib.h>

#include <csignal>
#include <thread>

#include "support/xserver.hpp"

using namespace tovra::platform::clipboard;
using tovra::testing::ClipboardOwner;
using tovra::testing::XServer;

TEST(X11Clipboard, NoDisplayIsAnInitError) {
  unsetenv("DISPLAY");
  auto clip = X11Clipboard::Init();
  ASSERT_FALSE(clip.has_value());
  EXPECT_NE(clip.error().Message().find("DISPLAY"), std::string::npos);
}

TEST(X11Clipboard, ReadsTextFromARealOwner) {
  XServer x;
  ASSERT_TRUE(x.Running()) << "Xvfb did not start";
  auto clip = X11Clipboard::Init();
  ASSERT_TRUE(clip.has_value()) << clip.error().Message();

  // This read has to come before the first ClipboardOwner, while the new server's clipboard still
  // has no owner.
  auto none = (*clip)->ReadText();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "clipboard: no owner holds the clipboard");

  {
    ClipboardOwner owner("héllo\tworld\n");
    ASSERT_TRUE(owner.Owned()) << "xclip never took the clipboard";
    auto text = (*clip)->ReadText();
    ASSERT_TRUE(text.has_value()) << text.error().Message();
    EXPECT_EQ(*text, "héllo\tworld\n");
  }

  // Large selections arrive in INCR chunks.
  std::string big;
  // Numbered lines make a lost, repeated or swapped chunk change the text, and the two-byte
  // letters may fall across a chunk's edge.
  for (int i = 0; big.size() < 5 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + " ünïcode\n";
  ClipboardOwner owner(big);
  ASSERT_TRUE(owner.Owned()) << "xclip never took the clipboard";
  auto text = (*clip)->ReadText();
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_EQ(text->size(), big.size());
  // A plain bool check keeps a mismatch from printing two strings of 5 MiB.
  EXPECT_TRUE(*text == big);
}

TEST(X11Clipboard, SilentOwnerTimesOut) {
  XServer x;
  ASSERT_TRUE(x.Running()) << "Xvfb did not start";
  // An owner that takes the selection and never answers requests.
  Display* silent = XOpenDisplay(nullptr);
  ASSERT_NE(silent, nullptr);
  Window w = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), w, CurrentTime);
  // Xlib buffers requests, so without this round trip the read could start before the server knows
  // the owner, and fail with "no owner" instead of waiting. No event is read from this connection
  // afterwards, which leaves the reader's request unanswered.
  XSync(silent, False);

  auto clip = X11Clipboard::Init();
  ASSERT_TRUE(clip.has_value());
  (*clip)->Deadline = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  auto text = (*clip)->ReadText();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "clipboard: the clipboard owner did not answer in time");
  // Ten times the 200 ms deadline leaves room for a slow machine and still shows that the deadline
  // was applied.
  EXPECT_LT(took, std::chrono::seconds(2));
  XCloseDisplay(silent);
}

TEST(X11Clipboard, LostDisplayFailsTheReadAndALaterReadConnectsAgain) {
  std::string display;
  std::unique_ptr<X11Clipboard> clip;
  {
    auto server = tovra::testing::XServerOnAHighNumber();
    XServer& x = *server;
    ASSERT_TRUE(x.Running()) << "Xvfb did not start";
    // The name is kept for the second server, which has to come up where the existing reader will
    // look for it.
    display = x.Display();
    auto opened = X11Clipboard::Init();
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    clip = std::move(*opened);
    // Declared after the server, this owner is destroyed before it when the block ends, while
    // clip, declared outside, outlives both.
    ClipboardOwner owner("before");
    ASSERT_TRUE(owner.Owned()) << "xclip never took the clipboard";
    ASSERT_EQ(clip->ReadText().value_or("failed"), "before");
  }
  // The server is gone: each read fails, none ends the process.
  for (int i = 0; i < 2; ++i) {
    auto text = clip->ReadText();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().Message(), "clipboard: the display connection was lost");
  }
  XServer again(display);
  ASSERT_TRUE(again.Running()) << "Xvfb did not start again on " << display;
  ClipboardOwner owner("after");
  ASSERT_TRUE(owner.Owned()) << "xclip never took the clipboard";
  // Init is not called again, so this read has to make the new connection itself.
  auto text = clip->ReadText();
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_EQ(*text, "after");
}

TEST(X11Clipboard, DisplayLostWhileWaitingForTheOwner) {
  XServer x;
  ASSERT_TRUE(x.Running()) << "Xvfb did not start";
  // An owner in another process that takes the selection and never answers.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t silent = fork();
  if (silent == 0) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) _exit(1);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
    XSync(d, False);
    // The byte is sent only after XSync, so once the parent has read it the selection already has
    // its silent owner.
    ssize_t ignored = write(ready[1], "r", 1);
    (void)ignored;
    // The child must not leave this branch, or a second copy of the test program would carry on
    // with the tests.
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, a child that exits early makes the read below
  // return 0 instead of blocking forever.
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  auto clip = X11Clipboard::Init();
  ASSERT_TRUE(clip.has_value());
  (*clip)->Deadline = std::chrono::seconds(20);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.Kill();
  });
  auto start = std::chrono::steady_clock::now();
  auto text = (*clip)->ReadText();
  auto took = std::chrono::steady_clock::now() - start;
  // The join comes before the assertions: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  killer.join();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "clipboard: the display connection was lost");
  // The server is killed after 300 ms and the deadline is 20 s, so a limit of 10 s tells a read
  // ended by the lost connection from one that ran to its deadline.
  EXPECT_LT(took, std::chrono::seconds(10));
  kill(silent, SIGKILL);
  waitpid(silent, nullptr, 0);
}

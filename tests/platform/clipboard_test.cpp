#include "platform/clipboard/clipboard.hpp"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None) that clash with its names.
#include <X11/Xlib.h>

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

  auto none = (*clip)->ReadText();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "clipboard: no owner holds the clipboard");

  {
    ClipboardOwner owner("héllo\tworld\n");
    auto text = (*clip)->ReadText();
    ASSERT_TRUE(text.has_value()) << text.error().Message();
    EXPECT_EQ(*text, "héllo\tworld\n");
  }

  // Large selections arrive in INCR chunks.
  std::string big;
  for (int i = 0; big.size() < 5 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + " ünïcode\n";
  ClipboardOwner owner(big);
  auto text = (*clip)->ReadText();
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_EQ(text->size(), big.size());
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
  XSync(silent, False);

  auto clip = X11Clipboard::Init();
  ASSERT_TRUE(clip.has_value());
  (*clip)->Deadline = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  auto text = (*clip)->ReadText();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "clipboard: the clipboard owner did not answer in time");
  EXPECT_LT(took, std::chrono::seconds(2));
  XCloseDisplay(silent);
}

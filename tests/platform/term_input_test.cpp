// TerminalInput on a pseudo-terminal of its own, without a screen: keys,
// posted events and wake bytes reach Poll in order, the start-up answers
// reach the decide hook, and a lost terminal ends the queue.
#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/term/input/futex.hpp"
#include "platform/term/input/input.hpp"
#include "platform/term/input/wake.hpp"
#include "term_pty.hpp"

namespace tovra::platform::term {
namespace {

using namespace std::chrono_literals;
using testing::Pty;
using testing::Type;

// A pty in raw mode, so that each byte typed reaches the reader at once.
Pty rawPty() {
  Pty pty = Pty::Open(30, 10);
  termios raw{};
  if (tcgetattr(pty.slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(pty.slave, TCSANOW, &raw);
  }
  return pty;
}

struct Heard {
  std::atomic<int> decided{0};
  std::atomic<int> takenAgain{0};
};

TerminalInput::Hooks hooksFor(Heard& heard) {
  return {.decide =
              [&heard](const TerminalReplies&) {
                ++heard.decided;
                return false;
              },
          .takeAgain = [&heard] { ++heard.takenAgain; },
          .size = [] { return ScreenSize{40, 12}; }};
}

// An input reading its own raw pty, the answers due after answersIn.
struct Reading {
  explicit Reading(std::chrono::milliseconds answersIn) : pty(rawPty()), input(pty.slave, hooksFor(heard)) {
    opened = !input.Open().has_value();
    input.AnswersDueBy(TerminalInput::Clock::now() + answersIn);
    input.Start();
  }
  Pty pty;
  Heard heard;
  TerminalInput input;
  bool opened = false;
};

// Writes the bytes in one write, as if the signals came at once.
void wake(const TerminalInput& input, std::initializer_list<Wake> whys) {
  std::string bytes;
  for (Wake why : whys) bytes += static_cast<char>(why);
  ASSERT_EQ(write(input.WakeFd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string keyText(const Event& event) {
  const auto* key = std::get_if<KeyEvent>(&event);
  return key ? key->Text : std::string("(not a key)");
}

// The answers wait first, then keys, a wake and an event posted from another
// thread while Poll waits: each ends the wait.
TEST(TermInput, KeysWakesAndPostedEventsEndTheWait) {
  Reading r(20ms);
  ASSERT_TRUE(r.opened);
  for (int i = 0; i < 300 && r.heard.decided == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(r.heard.decided, 1);

  std::thread typist([&] {
    std::this_thread::sleep_for(50ms);
    Type(r.pty.master, "a");
  });
  EXPECT_EQ(keyText(r.input.Poll()), "a");
  typist.join();

  std::thread poster([&] {
    std::this_thread::sleep_for(50ms);
    r.input.Post(InterruptEvent{3});
  });
  EXPECT_EQ(std::get<InterruptEvent>(r.input.Poll()).Tag, 3u);
  poster.join();

  // A continue takes the terminal again and then, as a resize does, asks
  // for the whole screen: one resize for both.
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    wake(r.input, {Wake::Continued, Wake::Resized});
  });
  EXPECT_EQ(std::get<ResizeEvent>(r.input.Poll()), (ResizeEvent{40, 12}));
  waker.join();
  EXPECT_EQ(r.heard.takenAgain, 1);
  EXPECT_FALSE(r.input.Pending());

  r.input.Stop();
  r.input.Finish();
  EXPECT_TRUE(std::holds_alternative<TerminalLostEvent>(r.input.Poll()));
}

// Keys typed fast while the loop is busy, and events posted from another
// thread meanwhile: every key comes once and in order, and so does every
// posted event.
TEST(TermInput, EveryKeyAndEventComesOnceInOrderUnderLoad) {
  Reading r(0ms);
  ASSERT_TRUE(r.opened);
  constexpr int keys = 2000, posts = 500;
  std::thread typist([&] {
    for (int i = 0; i < keys; ++i) Type(r.pty.master, std::string(1, static_cast<char>('a' + i % 26)));
  });
  std::thread poster([&] {
    for (int i = 0; i < posts; ++i) r.input.Post(InterruptEvent{static_cast<std::uint64_t>(i)});
  });
  int keysSeen = 0, postsSeen = 0;
  while (keysSeen < keys || postsSeen < posts) {
    const Event event = r.input.Poll();
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
      ASSERT_EQ(key->Text, std::string(1, static_cast<char>('a' + keysSeen % 26))) << "key " << keysSeen;
      ++keysSeen;
    } else if (const auto* posted = std::get_if<InterruptEvent>(&event)) {
      ASSERT_EQ(posted->Tag, static_cast<std::uint64_t>(postsSeen));
      ++postsSeen;
    } else {
      FAIL() << "an event nobody sent";
    }
    // Busy now and then, as the loop is with a frame.
    if ((keysSeen + postsSeen) % 97 == 0) std::this_thread::sleep_for(1ms);
  }
  typist.join();
  poster.join();
  EXPECT_FALSE(r.input.Pending());
  r.input.Stop();
}

// Keys that came in one read are taken one by one and stay pending until
// the last is taken (the loop shows its frame only then); an event posted
// meanwhile comes after them.
TEST(TermInput, KeysReadAtOnceStayPendingUntilTheLast) {
  Reading r(0ms);
  ASSERT_TRUE(r.opened);
  Type(r.pty.master, "xyz");
  EXPECT_EQ(keyText(r.input.Poll()), "x");
  r.input.Post(InterruptEvent{7});
  for (const char* key : {"y", "z"}) {
    EXPECT_TRUE(r.input.Pending());
    EXPECT_EQ(keyText(r.input.Poll()), key);
  }
  EXPECT_TRUE(r.input.Pending());
  EXPECT_EQ(std::get<InterruptEvent>(r.input.Poll()).Tag, 7u);
  EXPECT_FALSE(r.input.Pending());
  r.input.Stop();
}

// The hand-over's lock under contention: every increment made under it
// counts, and no thread sleeps for ever.
TEST(TermInput, FutexLockLetsOneThreadInAtATime) {
  FutexLock lock;
  long counted = 0;
  constexpr int threads = 4, rounds = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        std::lock_guard hold(lock);
        ++counted;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(counted, long{threads} * rounds);
}

// The terminal goes away while the reader waits: the queue ends with the
// reason, and every Poll after says so again, also once finished.
TEST(TermInput, ALostTerminalEndsTheQueue) {
  Reading r(0ms);
  ASSERT_TRUE(r.opened);
  Type(r.pty.master, "k");
  EXPECT_EQ(keyText(r.input.Poll()), "k");
  close(r.pty.master);
  r.pty.master = -1;
  const Event lost = r.input.Poll();
  ASSERT_TRUE(std::holds_alternative<TerminalLostEvent>(lost));
  EXPECT_FALSE(std::get<TerminalLostEvent>(lost).Reason.empty());
  EXPECT_TRUE(std::holds_alternative<TerminalLostEvent>(r.input.Poll()));
  r.input.Stop();
  r.input.Finish();
  EXPECT_EQ(std::get<TerminalLostEvent>(r.input.Poll()), std::get<TerminalLostEvent>(lost));
}

// Stop while the reader waits with nothing to time ends it at once; after
// it the caller reads the answers itself, and they reach no queue.
TEST(TermInput, StopEndsTheReaderAndTheAnswersAreReadAfterIt) {
  Reading r(5s);
  ASSERT_TRUE(r.opened);
  const auto start = TerminalInput::Clock::now();
  r.input.Stop();
  EXPECT_LT(TerminalInput::Clock::now() - start, 1s);
  EXPECT_FALSE(r.input.Decided());
  Type(r.pty.master, "\x1b[?1;2c");
  r.input.AwaitAnswers(TerminalInput::Clock::now() + 1s);
  EXPECT_TRUE(r.input.Replies().PrimaryAttributes);
  EXPECT_FALSE(r.input.Pending());
  EXPECT_EQ(r.heard.decided, 0);
}

}  // namespace
}  // namespace tovra::platform::term

// Journals from the real binary: text typed and then lost to kill -9 comes
// back at the next start, and text thrown away by closing its buffer,
// editing another file into it or quitting becomes a copy.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "e2e/started_editor.hpp"
#include "support/seeds.hpp"

using namespace tovra::testing;
using namespace std::chrono_literals;

namespace {

const fs::path kState = ".local/state/tovra";

// Starts the editor again on the state another session left.
std::unique_ptr<TmuxSession> startOn(const fs::path& oldHome, const std::string& display) {
  return std::make_unique<TmuxSession>(SessionOptions{
      .width = 120, .display = display, .prepareHome = [oldHome](const fs::path& home) {
        fs::create_directories(home / kState);
        fs::copy(oldHome / kState, home / kState, fs::copy_options::recursive);
      }});
}

// One run: types words at random moments, is killed at a random one, and
// starts again.
void typeAndKill(uint32_t seed, const std::string& display) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  TmuxSession s({.width = 120, .display = display});
  ASSERT_TRUE(s.WaitForText("NORMAL"));
  s.Type("w");
  ASSERT_TRUE(s.WaitForText("WRITE"));
  const pid_t pid = s.Pid();
  ASSERT_GT(pid, 0);
  using Clock = std::chrono::steady_clock;
  const auto killAt = Clock::now() + std::chrono::milliseconds(1300 + rng() % 1500);
  std::string typed;
  std::vector<std::pair<Clock::time_point, size_t>> sent;  // when each word had gone out
  while (Clock::now() < killAt) {
    std::string word(1 + rng() % 6, 'a');
    for (char& c : word) c = static_cast<char>('a' + rng() % 26);
    s.Type(word);
    typed += word;
    sent.emplace_back(Clock::now(), typed.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 120));
  }
  ::kill(pid, SIGKILL);
  const auto killed = Clock::now();
  EXPECT_EQ(s.WaitForExit(), 128 + SIGKILL);
  size_t mustHave = 0;
  for (const auto& [when, length] : sent)
    if (when + 1s <= killed) mustHave = length;

  auto again = startOn(s.Home(), display);
  ASSERT_TRUE(again->WaitForText("Recovered 1 unsaved text into ~/.local/state/tovra/recovery/")) << typed;
  auto copies = TempDir::GetAll(again->Home() / kState / "recovery");
  ASSERT_EQ(copies.size(), 1u);
  const std::string& copy = copies.begin()->second;
  EXPECT_TRUE(typed.starts_with(copy)) << "nothing that was not typed: " << copy << " of " << typed;
  EXPECT_GE(copy.size(), mustHave) << "everything typed a second before the kill: " << copy << " of " << typed;
  EXPECT_EQ(again->Quit(), 0);
}

}  // namespace

TEST(Journal, TextTypedASecondBeforeAKillIsRecovered) {
  XServer x;
  ASSERT_TRUE(x.Running());
  const char* fixed = std::getenv("TOVRA_KILL_SEED");
  const uint32_t first = fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
  const int runs = fixed ? 1 : 20;
  std::printf("TOVRA_KILL_SEED: %d runs from %u\n", runs, first);
  // A few at a time: each run spends most of its time waiting.
  constexpr int together = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < together; ++t)
    threads.emplace_back([&, t] {
      for (int r = t; r < runs; r += together) typeAndKill(first + static_cast<uint32_t>(r), x.Display());
    });
  for (std::thread& t : threads) t.join();
}

TEST(Journal, ClosingOrReplacingAnUnsavedTextKeepsACopyAndAQuitLeavesOneForTheNextStart) {
  StartedEditor e({.width = 120});
  ASSERT_TRUE(e.ready);
  TmuxSession& s = e.s;
  std::ofstream(s.Work() / "other.txt") << "another file\n";
  const fs::path recovery = s.Home() / kState / "recovery";
  // Text typed in write mode, once it shows.
  const auto write = [&](const std::string& text) {
    s.Type("w");
    s.Type(text);
    s.Keys("F12");
    return s.WaitForText(text);
  };
  // A closed tab.
  s.Keys("C-l");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("Buffer 2"));
  ASSERT_TRUE(write("closed before saving"));
  std::this_thread::sleep_for(300ms);
  s.Keys("C-x");
  EXPECT_TRUE(WaitUntil([&] { return TempDir::GetAll(recovery).size() == 1; }, 5s));
  // A file edited over a changed text.
  ASSERT_TRUE(write("replaced by another file"));
  s.Keys("C-e");
  s.Type("other.txt");
  s.Keys("Enter");
  ASSERT_TRUE(s.WaitForText("another file"));
  EXPECT_TRUE(WaitUntil([&] { return TempDir::GetAll(recovery).size() == 2; }, 5s));
  // A quit with a changed text: nothing more is written now.
  ASSERT_TRUE(write("left at the quit"));
  EXPECT_EQ(s.Quit(), 0);
  EXPECT_NE(s.Stdout().find("left at the quit"), std::string::npos);
  std::string kept;
  for (const auto& [name, text] : TempDir::GetAll(recovery)) kept += text + "|";
  EXPECT_NE(kept.find("closed before saving|"), std::string::npos) << kept;
  EXPECT_NE(kept.find("replaced by another file|"), std::string::npos) << kept;
  EXPECT_EQ(TempDir::GetAll(recovery).size(), 2u);

  // The next start makes the last copy without a word.
  auto again = startOn(s.Home(), e.x.Display());
  ASSERT_TRUE(again->WaitForText("NORMAL"));
  const fs::path newRecovery = again->Home() / kState / "recovery";
  EXPECT_TRUE(WaitUntil([&] { return TempDir::GetAll(newRecovery).size() == 3; }, 5s));
  for (const std::string& row : again->Screen()) EXPECT_EQ(row.find("Recovered"), std::string::npos) << row;
  std::string all;
  for (const auto& [name, text] : TempDir::GetAll(newRecovery)) all += text + "|";
  EXPECT_NE(all.find("left at the quitanother file\n|"), std::string::npos) << all;
  EXPECT_EQ(again->Quit(), 0);
}

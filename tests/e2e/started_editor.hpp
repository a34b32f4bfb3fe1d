#pragma once
// The real binary started in a private tmux server, with an X server of its
// own for the clipboard, and a table form for the sessions that only type
// keys and then look at the screen, the files and the exit report.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/tmux_session.hpp"
#include "support/xserver.hpp"

namespace tovra::testing {

// The editor right after its first frame. `ready` says whether both servers
// came up and the frame was drawn.
struct StartedEditor {
  XServer x;
  TmuxSession s;
  bool ready = false;

  explicit StartedEditor(SessionOptions options = {}) : s(withDisplay(std::move(options), x)) {
    ready = x.Running() && s.WaitForText("NORMAL");
  }

 private:
  static SessionOptions withDisplay(SessionOptions options, XServer& x) {
    options.display = x.Display();
    return options;
  }
};

// One thing the user does: types `type` as characters, then presses the tmux
// key names in `keys`, then waits until `waitFor` is on the screen. Empty
// parts are skipped.
struct Step {
  std::string type = "";
  std::string keys = "";
  std::string waitFor = "";
};

struct Scenario {
  std::string name = "";
  std::map<std::string, std::string> filesBefore = {};  // in the working folder, by name
  std::vector<Step> steps = {};
  std::map<int, std::string> rows = {};                // screen rows after the steps, whole
  std::map<std::string, std::string> filesAfter = {};  // the working folder's files then
  std::vector<std::string> inReport = {};              // texts the exit report holds
};

// Plays a scenario from start-up to quit; the editor must end with status 0.
inline void Play(const Scenario& c) {
  SCOPED_TRACE(c.name);
  StartedEditor e;
  ASSERT_TRUE(e.ready) << "no start-up frame";
  for (const auto& [name, bytes] : c.filesBefore) std::ofstream(e.s.Work() / name, std::ios::binary) << bytes;
  for (const Step& step : c.steps) {
    if (!step.type.empty()) e.s.Type(step.type);
    if (!step.keys.empty()) e.s.Keys(step.keys);
    if (!step.waitFor.empty()) {
      ASSERT_TRUE(e.s.WaitForText(step.waitFor)) << "waiting for " << step.waitFor;
    }
  }
  const std::vector<std::string> screen = e.s.Screen();
  for (const auto& [y, text] : c.rows) {
    ASSERT_LT(static_cast<std::size_t>(y), screen.size());
    EXPECT_EQ(screen[static_cast<std::size_t>(y)], text) << "row " << y;
  }
  for (const auto& [name, bytes] : c.filesAfter) EXPECT_EQ(readFile(e.s.Work() / name), bytes) << name;
  EXPECT_EQ(e.s.Quit(), 0);
  const std::string report = e.s.Stdout();
  for (const std::string& text : c.inReport) EXPECT_NE(report.find(text), std::string::npos) << text;
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n');
}

}  // namespace tovra::testing

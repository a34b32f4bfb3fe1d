// Edits when memory runs out, at every allocation they make: this program
// replaces the global allocator with one that fails once the live bytes
// would pass a limit (calling the new-handler first, as the standard one
// does). A key run unlimited once gives the point of each allocation; the
// same key is then run again from the same start with the limit just below
// each point in turn, and must either be made whole or be refused whole
// with "Not enough memory", the editor going on.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "core/reserve.hpp"
#include "editor/keyinput_support.hpp"
#include "editor/mode.hpp"

namespace {

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> byteLimit{std::numeric_limits<int64_t>::max()};
// While recording: the live bytes each allocation would reach.
constexpr size_t kMaxPoints = 1 << 16;
int64_t points[kMaxPoints];
std::atomic<size_t> pointCount{0};
std::atomic<bool> recording{false};

void* allocate(size_t n, bool nothrow) {
  for (;;) {
    const int64_t reach = liveBytes.load() + static_cast<int64_t>(n);
    if (recording) {
      const size_t i = pointCount.fetch_add(1);
      if (i < kMaxPoints) points[i] = reach;
    }
    if (reach <= byteLimit.load()) {
      if (void* p = std::malloc(n ? n : 1)) {
        liveBytes += static_cast<int64_t>(malloc_usable_size(p));
        return p;
      }
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) {
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    if (!nothrow) {
      handler();
      continue;
    }
    try {
      handler();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
}

void release(void* p) {
  if (!p) return;
  liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return allocate(n, false); }
void* operator new[](size_t n) { return allocate(n, false); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace tovra::editor {
namespace {

using testing::Editor;

// What a key must leave alone when it is refused.
struct State {
  std::string text;
  std::vector<buffer::Cursor> cursors;
  int64_t primary = 0;
  std::vector<std::vector<buffer::Edit>> done, undone;
  std::vector<std::vector<buffer::Cursor>> cursorsAround;
  friend bool operator==(const State&, const State&) = default;
};

State stateOf(const buffer::Buffer& b) {
  State s{buffer::String(b), b.CM.Cursors.Vector(), b.CM.PrimaryIdx, {}, {}, {}};
  for (const auto* steps : {&b.History.done, &b.History.undone}) {
    for (size_t i = 0; i < steps->size(); ++i) {
      const buffer::BufferTransformation& t = (*steps)[i];
      (steps == &b.History.done ? s.done : s.undone).push_back(t.Edits.Unpack());
      s.cursorsAround.push_back(t.CursorsBefore.Unpack());
      s.cursorsAround.push_back(t.CursorsAfter.Unpack());
    }
  }
  return s;
}

// A text of `lines` lines of 60 bytes, a cursor at the start of each of the
// first `cursors` lines.
std::string linesText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(59, static_cast<char>('a' + i % 26)) + "\n";
  return text;
}

struct Case {
  const char* name;
  int cursors;
  Mode mode;
  const char* setUp;  // keys pressed before, unlimited
  const char* keys;   // the keys that run into the limit; the last one makes the edit
  std::string clipboard;
};

std::unique_ptr<Editor> startOf(const Case& c) {
  auto e = std::make_unique<Editor>();
  std::vector<int64_t> cursors;
  for (int i = 0; i < c.cursors; ++i) cursors.push_back(static_cast<int64_t>(i) * 60 * 3);
  e->setText(1, linesText(c.cursors * 3 + 400), cursors);
  e->clipboard.Text = c.clipboard;
  // A first key takes what the key dispatch holds for good.
  e->press("<F12>");
  e->m()->Mode = c.mode;
  e->press(c.setUp);
  // The room an earlier edit kept for the next one goes, so that the key
  // sets its own aside under the limit.
  core::MemoryReserve::GiveBackKept();
  return e;
}

// The keys before the last one (a count, a chord's start) are pressed
// unlimited; only the last one runs under the limit.
void pressUpToLast(Editor& e, std::string_view keys, std::string& last) {
  const size_t cut = keys.rfind(' ');
  if (cut != std::string_view::npos) e.press(keys.substr(0, cut));
  last = std::string(cut == std::string_view::npos ? keys : keys.substr(cut + 1));
}

class EditUnderLimit : public ::testing::TestWithParam<Case> {};

TEST_P(EditUnderLimit, IsMadeWholeOrRefusedWholeAtEveryAllocation) {
  const Case& c = GetParam();
  State after;
  std::vector<int64_t> reach;  // relative to the live bytes at the key
  {
    auto e = startOf(c);
    std::string last;
    pressUpToLast(*e, c.keys, last);
    const int64_t start = liveBytes.load();
    pointCount = 0;
    recording = true;
    e->press(last);
    recording = false;
    after = stateOf(e->current());
    ASSERT_LT(pointCount.load(), kMaxPoints);
    for (size_t i = 0; i < pointCount.load(); ++i) reach.push_back(points[i] - start);
  }
  ASSERT_FALSE(reach.empty());
  int refused = 0, made = 0;
  for (const int64_t point : reach) {
    auto e = startOf(c);
    std::string last;
    pressUpToLast(*e, c.keys, last);
    const State before = stateOf(e->current());
    const Mode modeBefore = e->m()->Mode;
    byteLimit = liveBytes.load() + point - 1;
    e->press(last);
    byteLimit = std::numeric_limits<int64_t>::max();
    const State now = stateOf(e->current());
    if (now == after) {
      ++made;
      continue;
    }
    ++refused;
    ASSERT_EQ(now, before) << c.name << ": neither made nor refused whole with the limit at +" << point;
    ASSERT_EQ(e->palette(), "tovra.error:Not enough memory");
    ASSERT_EQ(e->m()->Mode, modeBefore);
    ASSERT_TRUE(e->m()->AM.RCM.Recorded.empty());
    // The editor goes on: the same key, unlimited, makes the edit.
    e->press(c.keys);
    ASSERT_EQ(stateOf(e->current()), after) << c.name;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(made, 0) << "the room set aside never covered the edit once taken";
}

const std::string kLines = "pasted line one\npasted line two\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, EditUnderLimit,
    ::testing::Values(Case{"typed_key", 1, ModeWrite, "", "x", ""},
                      Case{"paste", 1, ModeNormal, "", "v", std::string(20000, 'p') + "\n" + kLines},
                      Case{"counted_paste", 2, ModeNormal, "", "3 v", kLines + std::string(9000, 'q')},
                      Case{"counted_plain_paste", 40, ModeNormal, "", "4 v", "plain"},
                      Case{"typed_key_at_cursors", 300, ModeWrite, "", "x", ""},
                      Case{"enter_at_cursors", 300, ModeWrite, "", "<Enter>", ""},
                      Case{"backspace_at_cursors", 300, ModeWrite, "<Right> <Right>", "<Backspace>", ""},
                      Case{"undo_at_cursors", 300, ModeWrite, "y <F12>", "z", ""},
                      Case{"counted_undo", 1, ModeNormal, "v v v", "3 z", kLines},
                      Case{"counted_redo", 1, ModeNormal, "v v v z z z", "2 y", kLines},
                      Case{"counted_delete_lines", 1, ModeNormal, "", "5 d d", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A key types into the room the key before it kept: under any limit it is
// made whole, that room going back to the allocator for what it takes.
TEST(KeptRoom, CoversTheNextKeyAtEveryAllocation) {
  const Case c{"typed_keys", 1, ModeWrite, "", "", ""};
  // The second key lands in a piece of the text the first did not touch,
  // which then takes a buffer of its own.
  std::string down;
  for (int i = 0; i < 150; ++i) down += "<Down> ";
  State after;
  std::vector<int64_t> reach;
  {
    auto e = startOf(c);
    e->press("a " + down);
    const int64_t start = liveBytes.load();
    pointCount = 0;
    recording = true;
    e->press("b");
    recording = false;
    after = stateOf(e->current());
    ASSERT_LT(pointCount.load(), kMaxPoints);
    for (size_t i = 0; i < pointCount.load(); ++i) reach.push_back(points[i] - start);
  }
  ASSERT_FALSE(reach.empty());
  for (const int64_t point : reach) {
    auto e = startOf(c);
    e->press("a " + down);
    byteLimit = liveBytes.load() + point - 1;
    e->press("b");
    byteLimit = std::numeric_limits<int64_t>::max();
    ASSERT_EQ(stateOf(e->current()), after) << "with the limit at +" << point;
  }
}

}  // namespace
}  // namespace tovra::editor

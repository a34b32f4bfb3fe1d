#include "platform/term/cell_journal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra::platform::term {
namespace {

using Kind = RowJournal::Kind;

// The writes ApplyPending gives, as text: kind, column and payload each.
std::vector<std::string> pending(RowJournal& journal) {
  std::vector<std::string> writes;
  journal.ApplyPending([&](const RowJournal::Write& w) {
    writes.push_back(std::string(1, static_cast<char>(w.WriteKind)) + std::to_string(w.X) + ":" +
                     std::string(w.Payload) + "/" + std::to_string(w.Style.Fg));
  });
  return writes;
}

TEST(RowJournalTest, GivesEachWriteOnceInOrder) {
  RowJournal journal;
  journal.Record(Kind::Text, 3, {7, 0, 0}, "abc");
  journal.Record(Kind::Content, 0, {9, 0, 0}, "xy");
  EXPECT_FALSE(journal.AllApplied());
  EXPECT_EQ(pending(journal), (std::vector<std::string>{"W3:abc/7", "S0:xy/9"}));
  EXPECT_TRUE(journal.AllApplied());
  EXPECT_TRUE(pending(journal).empty());
  journal.Record(Kind::Text, 1, {0, 0, 0}, "");
  EXPECT_EQ(pending(journal), (std::vector<std::string>{"W1:/0"}));
  journal.ReapplyAll();
  EXPECT_EQ(pending(journal).size(), 3u);
}

// After a Clear, the same writes again are told from those before; any
// difference in a write, its style or their order is not.
TEST(RowJournalTest, TellsTheWritesBeforeAClear) {
  const auto drawn = [](RowJournal& journal, int x, std::uint32_t fg, const char* text) {
    journal.Clear(true);
    journal.Record(Kind::Text, x, {fg, 0, 0}, text);
    journal.Record(Kind::Text, 0, {0, 0, 0}, "tail");
    return journal.RepeatsBefore();
  };
  RowJournal journal;
  drawn(journal, 2, 1, "same");
  EXPECT_TRUE(drawn(journal, 2, 1, "same"));
  EXPECT_FALSE(drawn(journal, 3, 1, "same"));
  EXPECT_FALSE(drawn(journal, 3, 2, "same"));
  EXPECT_FALSE(drawn(journal, 3, 2, "Same"));
  EXPECT_TRUE(drawn(journal, 3, 2, "Same"));
  // A second Clear without noting keeps the first one's writes as those before.
  journal.Clear(false);
  journal.Record(Kind::Text, 3, {2, 0, 0}, "Same");
  journal.Record(Kind::Text, 0, {0, 0, 0}, "tail");
  EXPECT_TRUE(journal.RepeatsBefore());
  // Restart drops the writes without noting them.
  journal.Restart();
  EXPECT_EQ(journal.Size(), 0u);
  EXPECT_TRUE(journal.AllApplied());
}

}  // namespace
}  // namespace tovra::platform::term

/*
 * Checks the generated key and command tables, and that filling a document puts a table between
 * its two markers, leaves the text around them alone and answers bad markers with an error.
 */
#include "editor/keydoc.hpp"

#include <gtest/gtest.h>

#include <string>

#include "editor/action.hpp"

namespace tovra::editor {
namespace {

TEST(KeyDocTables, ReplaceOnlyWhatLiesBetweenTheirMarkers) {
  const ActionManager am = DefaultActionManager();
  const std::string table = KeyDocTable(am, "keys normal", DocFormat::Markdown);
  EXPECT_NE(table.find("| `d` `d` | deletes the primary cursor's line |\n"), std::string::npos) << table;
  const auto filled = FillKeyDocTables(
      am, "before\n<!-- table: keys normal -->\nstale row\n<!-- table: end -->\nafter\n", DocFormat::Markdown);
  ASSERT_TRUE(filled.has_value());
  EXPECT_EQ(*filled, "before\n<!-- table: keys normal -->\n" + table + "<!-- table: end -->\nafter\n");
  // A second fill must change nothing: the markers have to survive the first one, and the rows it
  // wrote are replaced rather than added to.
  EXPECT_EQ(FillKeyDocTables(am, *filled, DocFormat::Markdown).value(), *filled);

  const std::string roff = KeyDocTable(am, "commands", DocFormat::Roff);
  EXPECT_NE(roff.find(".TP\n.B \"/s /save\"\nSaves the buffer to its file; \\fB/s file\\fR saves"), std::string::npos)
      << roff;

  // One document has both markers but an unknown name, the other a known name but no end marker.
  struct Bad {
    const char* document;
    const char* error;
  } bad[] = {
      {"<!-- table: keys nowhere -->\n<!-- table: end -->\n", "unknown table \"keys nowhere\""},
      {"<!-- table: commands -->\nno end\n", "table \"commands\" has no end marker"},
  };
  for (const Bad& b : bad) {
    const auto result = FillKeyDocTables(am, b.document, DocFormat::Markdown);
    ASSERT_FALSE(result.has_value()) << b.document;
    EXPECT_EQ(result.error().Message(), b.error);
  }
}

}  // namespace
}  // namespace tovra::editor

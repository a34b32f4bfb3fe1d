/*
 * Exercises the copying of script tables into the editor's settings structs, and the rounding that
 * its integer fields rely on. The ParseStructTable tests hand a table and a struct to
 * parseStructTable, where a false result means success, then read the fields back. A value of the
 * wrong kind is no error: the field ends up as if its key were absent.
 */
#include "script/table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "editor/config.hpp"

namespace {

using namespace tovra::script;
using tovra::editor::Colors;
using tovra::editor::Config;
using tovra::editor::Properties;

std::shared_ptr<MemoryTable> table() { return std::make_shared<MemoryTable>(); }

TEST(ParseStructTable, ColoursFromATable) {
  Colors colors;
  colors.MainBackground = "#123456";
  ASSERT_FALSE(parseStructTable(&colors, MemoryTable{}));
  EXPECT_EQ(colors.MainBackground, "#123456") << "a non-zero value is not a zero value to fill";

  // Emptied fields count as unset, so the default colours expected below must have been filled in
  // by parseStructTable, not left over from construction.
  Colors fresh;
  fresh.MainBackground.clear();
  fresh.TabForeground.clear();
  MemoryTable t;
  t.Set("MainForeground", TableValue::Of("red"))
      .Set("MainBackground", TableValue::Of(5.0))        // a number is not a string
      .Set("mainBackground", TableValue::Of("#000000"))  // case matters
      .Set("CursorColor", TableValue::Of(true))
      .Set("Unrelated", TableValue::Of("x"));
  ASSERT_FALSE(parseStructTable(&fresh, t));
  EXPECT_EQ(fresh.MainForeground, "red");
  EXPECT_EQ(fresh.MainBackground, "#0E142E");
  EXPECT_EQ(fresh.TabForeground, "#b9b9b9");
  EXPECT_EQ(fresh.CursorColor, "#777777");
}

TEST(ParseStructTable, PropertiesByKind) {
  const struct {
    TableValue gutter;
    TableValue tabSpaces;
    int64_t wantGutter;
    bool wantTabSpaces;
  } cases[] = {
      {TableValue::Of(6.9), TableValue::Nil(), 6, false},
      {TableValue::Of(-6.9), TableValue::Of(true), -6, true},
      {TableValue::Of("6"), TableValue::Of(1.0), 4, false},
      {TableValue::Of(1e300), TableValue::Of("true"), std::numeric_limits<int64_t>::max(), false},
      {TableValue::Of(-1e300), TableValue::Other(), std::numeric_limits<int64_t>::min(), false},
      {TableValue::Of(std::nan("")), TableValue::Of(false), 4, false},
      {TableValue::Of(table()), TableValue::Nil(), 4, false},
  };
  for (const auto& c : cases) {
    // Starting from zeros makes a 4 in the results proof of a filled-in default. So the string "6"
    // is not converted and NaN has no integer to give, while 1e300 is a number and saturates.
    Properties p{0, false, 0};
    MemoryTable t;
    t.Set("GutterWidth", c.gutter).Set("TabSpaces", c.tabSpaces);
    ASSERT_FALSE(parseStructTable(&p, t));
    EXPECT_EQ(p.GutterWidth, c.wantGutter);
    EXPECT_EQ(p.TabSpaces, c.wantTabSpaces);
    EXPECT_EQ(p.TabWidthSpaces, 4) << "an unnamed field takes its default";
  }
}

TEST(ParseStructTable, NestedRecordsAndANullTarget) {
  auto colors = table();
  colors->Set("TabBackground", TableValue::Of("teal"));
  MemoryTable t;
  t.Set("Colors", TableValue::Of(std::shared_ptr<const Table>(colors)))
      .Set("Properties", TableValue::Of("not a table"));
  Config c;
  ASSERT_FALSE(parseStructTable(&c, t));
  EXPECT_EQ(c.Colors.TabBackground, "teal");
  EXPECT_EQ(c.Properties.GutterWidth, 4);

  // The cast supplies the struct type that a bare nullptr lacks; the null is reported as an error
  // value.
  auto err = parseStructTable(static_cast<Properties*>(nullptr), t);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "dst must be a pointer to struct");
}

TEST(TruncateNumber, TowardZeroAndSaturated) {
  EXPECT_EQ(truncateNumber<int64_t>(6.9), 6);
  EXPECT_EQ(truncateNumber<int64_t>(-6.9), -6);
  // 9.3e18 lies just above the int64_t maximum of about 9.22e18, as 3e9 does above the int32_t
  // maximum of 2147483647.
  EXPECT_EQ(truncateNumber<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(truncateNumber<int64_t>(-std::numeric_limits<double>::infinity()), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(truncateNumber<int32_t>(3e9), std::numeric_limits<int32_t>::max());
  EXPECT_FALSE(truncateNumber<int64_t>(std::nan("")));
}

}  // namespace

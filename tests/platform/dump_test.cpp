/*
 * Checks the text Dump writes for nested records, lists, maps and single values, how Quote escapes
 * strings, and the order in which fields are visited. A record takes part through its static
 * Fields tuple, which pairs each name with a member pointer; both Dump and ForEachField follow
 * that tuple.
 */
#include "platform/dump/dump.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovra::platform::dump;
using tovra::core::Field;
using tovra::core::ForEachField;

namespace {
struct Inner {
  // The label holds a terminal escape sequence, quotes and a newline, so the expected text shows
  // three kinds of escape: \x1b, \" and \n.
  std::string Label = "a\x1b[2J\"b\"\n";
  static constexpr auto Fields = std::make_tuple(Field{"Label", &Inner::Label});
};
// List elements come without a type name, so this overload supplies it; it stands in Inner's own
// namespace, where argument-dependent lookup finds it.
void Dump(Dumper& d, const Inner& v) { Dump(d, v, "Inner"); }

struct Outer {
  int64_t Count = 3;
  bool On = true;
  std::vector<Inner> Items{Inner{}, Inner{"x"}};
  // The gap at 1 makes the output show the map's keys and not positions.
  std::map<int, int64_t> Keys{{0, 7}, {2, 9}};
  double Ratio = NAN;
  static constexpr auto Fields =
      std::make_tuple(Field{"Count", &Outer::Count}, Field{"On", &Outer::On}, Field{"Items", &Outer::Items},
                      Field{"Keys", &Outer::Keys}, Field{"Ratio", &Outer::Ratio});
};
}  // namespace

TEST(Dump, NestedRecordsListsAndMapsIndented) {
  std::string out;
  Dumper d(out);
  Dump(d, Outer{}, "Outer");
  EXPECT_EQ(out,
            "Outer {\n"
            "  Count: 3\n"
            "  On: true\n"
            "  Items: [2] (\n"
            "    0: Inner {\n"
            "      Label: \"a\\x1b[2J\\\"b\\\"\\n\"\n"
            "    }\n"
            "    1: Inner {\n"
            "      Label: \"x\"\n"
            "    }\n"
            "  )\n"
            "  Keys: map[2] (\n"
            "    0: 7\n"
            "    2: 9\n"
            "  )\n"
            "  Ratio: NaN\n"
            "}");
}

TEST(Dump, QuoteNeverLetsAControlOrHighByteThrough) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string q = Quote(all);
  for (unsigned char c : q) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
  // The letter é is two bytes in UTF-8, c3 and a9, and each is escaped by itself.
  EXPECT_EQ(Quote("tab\there \\ é"), "\"tab\\there \\\\ \\xc3\\xa9\"");
}

TEST(Dump, ForEachFieldVisitsInDeclaredOrder) {
  Outer o;
  std::vector<std::string> names;
  ForEachField(o, [&](std::string_view name, auto&) { names.emplace_back(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"Count", "On", "Items", "Keys", "Ratio"}));
}

#include "core/segmented.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using tovra::core::Segmented;

// Random pushes, pops and clears, each followed by a comparison with a
// vector doing the same: size, every element by index and by iteration.
TEST(Segmented, ActsAsAVectorAtItsEnd) {
  std::mt19937 rng(7);
  Segmented<std::string, 4> list;
  std::vector<std::string> model;
  for (int step = 0; step < 3000; ++step) {
    const unsigned pick = rng() % 100;
    if (pick < 60) {
      list.push_back(std::to_string(step));
      model.push_back(std::to_string(step));
    } else if (pick < 98) {
      if (model.empty()) continue;
      EXPECT_EQ(list.back(), model.back());
      list.pop_back();
      model.pop_back();
    } else {
      list.clear();
      model.clear();
    }
    ASSERT_EQ(list.size(), model.size()) << step;
    ASSERT_EQ(list.empty(), model.empty()) << step;
    std::vector<std::string> seen(list.begin(), list.end());
    ASSERT_EQ(seen, model) << step;
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(list[i], model[i]) << step;
  }
}

// What it holds stays where it is while it grows, and move-only elements
// are kept.
TEST(Segmented, GrowingMovesNothing) {
  Segmented<std::unique_ptr<int>, 8> list;
  list.push_back(std::make_unique<int>(0));
  std::vector<const std::unique_ptr<int>*> places{&list[0]};
  for (int i = 1; i < 1000; ++i) {
    list.push_back(std::make_unique<int>(i));
    places.push_back(&list[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < 1000; ++i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_EQ(&list[at], places[at]) << i;
    EXPECT_EQ(*list[at], i);
  }
}

}  // namespace

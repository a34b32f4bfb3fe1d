/*
 * Puts a B-tree with linked leaves through random structure changes and compares it with a plain
 * vector of the same leaf pointers. Every change is made to both, so the vector gives the expected
 * order. The comparison recomputes the sums from the leaves up, then follows the leaf list and
 * looks up each leaf by position. A leaf already in the tree gets a new sum through SetAgg, so
 * that the sums stored above it follow.
 */
#include "buffer/rope_btree.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tovra::buffer::detail {
namespace {

// count is what finds a leaf by position. total could not do that, since a leaf's value may be 0.
struct Sum {
  int64_t count = 0;
  int64_t total = 0;
  Sum& operator+=(const Sum& o) {
    count += o.count;
    total += o.total;
    return *this;
  }
  Sum& operator-=(const Sum& o) {
    count -= o.count;
    total -= o.total;
    return *this;
  }
};

// A small fanout, so a few hundred leaves already make a deep tree.
constexpr int kF = 4;
// value is held apart from the leaf's agg so that the two can be compared.
struct ValueLeaf : BLeaf<Sum, kF> {
  int64_t value = 0;
};
using Tree = BTree<ValueLeaf, Sum, kF>;

Sum sumOf(int64_t value) { return {1, value}; }

// Walks the tree checking depth, fanout, parents and the stored sums, and
// collects the leaves in order.
Sum check(const Tree& tree, const BNode<Sum, kF>* n, int depth, int& leafDepth, std::vector<const ValueLeaf*>& out) {
  // leafDepth starts at -1; the first leaf reached sets it and the others must match.
  if (n->isLeaf) {
    if (leafDepth < 0) leafDepth = depth;
    EXPECT_EQ(depth, leafDepth) << "leaves at different depths";
    out.push_back(static_cast<const ValueLeaf*>(n));
    return static_cast<const ValueLeaf*>(n)->agg;
  }
  auto* in = static_cast<const BInner<Sum, kF>*>(n);
  EXPECT_LE(in->n, kF);
  // The root may have as few as two children; other inner nodes need kMinFanout.
  EXPECT_GE(in->n, n == tree.Root() ? 2 : Tree::kMinFanout);
  Sum total;
  for (int i = 0; i < in->n; ++i) {
    EXPECT_EQ(in->child[i]->parent, in);
    Sum c = check(tree, in->child[i], depth + 1, leafDepth, out);
    EXPECT_EQ(c.count, in->agg[i].count);
    EXPECT_EQ(c.total, in->agg[i].total);
    total += c;
  }
  return total;
}

// model must not be empty, as its last element is read at the end.
void expectMatches(const Tree& tree, const std::vector<ValueLeaf*>& model) {
  int leafDepth = -1;
  std::vector<const ValueLeaf*> inOrder;
  Sum total = check(tree, tree.Root(), 0, leafDepth, inOrder);
  ASSERT_EQ(inOrder.size(), model.size());
  ASSERT_EQ(tree.LeafCount(), static_cast<int64_t>(model.size()));
  EXPECT_EQ(total.total, tree.Total().total);
  const ValueLeaf* l = tree.First();
  Sum before;
  for (size_t i = 0; i < model.size(); ++i, l = static_cast<const ValueLeaf*>(l->next)) {
    ASSERT_EQ(inOrder[i], model[i]);
    ASSERT_EQ(l, model[i]) << "leaf list out of order at " << i;
    EXPECT_EQ(l->agg.total, l->value);
    EXPECT_EQ(tree.Before(l).total, before.total);
    Sum found;
    int64_t k = static_cast<int64_t>(i);
    // The predicate passes over a child while the leaves up to its end number k or fewer. With k =
    // 5 and children of 4 and 3 leaves, 4 <= 5 skips the first and 7 > 5 enters the second.
    EXPECT_EQ(tree.Descend([k](const Sum& b, const Sum& c) { return b.count + c.count <= k; }, found), model[i]);
    before += l->agg;
  }
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(tree.Last(), model.back());
}

// Kept out of line: inlined into the insertions, GCC 12 follows the tree's
// inner-node branch for this leaf, a path its isLeaf flag rules out, and
// warns of a read past the leaf's end (-Warray-bounds).
[[gnu::noinline]] ValueLeaf* leafWith(int64_t value) {
  auto* l = new ValueLeaf;
  l->value = value;
  // InsertAfter is given no sum, so the leaf must carry its own beforehand.
  l->agg = sumOf(value);
  return l;
}

TEST(RopeBTreeTest, RandomStructureChangesKeepTheTreeBalanced) {
  for (uint32_t seed : {5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    Tree tree;
    std::vector<ValueLeaf*> model{tree.First()};
    // A new tree already holds one leaf; this makes it count as 1, as lookups by position need.
    tree.SetAgg(tree.First(), sumOf(0));
    for (int step = 0; step < 3000; ++step) {
      int kind = static_cast<int>(pick(0, 9));
      // Grow for a while, then shrink, so the tree rises and falls.
      bool growing = (step / 600) % 2 == 0;
      size_t at = static_cast<size_t>(pick(0, static_cast<int64_t>(model.size()) - 1));
      // While growing, 4 kinds in 10 insert and 3 remove; while shrinking, 2 insert and 5 remove.
      if (kind < 4 && (growing || kind < 2)) {
        ValueLeaf* l = leafWith(pick(1, 100));
        tree.InsertAfter(model[at], l);
        model.insert(model.begin() + static_cast<ptrdiff_t>(at) + 1, l);
      } else if (kind < 7 && model.size() > 1) {
        tree.Remove(model[at]);
        model.erase(model.begin() + static_cast<ptrdiff_t>(at));
      } else if (kind < 8) {
        model[at]->value = pick(0, 50);
        tree.SetAgg(model[at], sumOf(model[at]->value));
      } else {
        // The run must not pass the last leaf: with 10 leaves and at = 8, count is at most 2.
        size_t count = static_cast<size_t>(pick(1, std::min<int64_t>(4, static_cast<int64_t>(model.size() - at))));
        size_t pieces = static_cast<size_t>(pick(1, growing ? 9 : 2));
        std::vector<ValueLeaf*> made;
        // The callback fills each new leaf and returns its sum. It also collects the pointers,
        // which replace the run's old ones in model.
        ValueLeaf* last = tree.ReplaceRun(model[at], count, pieces, [&](ValueLeaf* l, size_t i) {
          l->value = static_cast<int64_t>(i) + 1;
          made.push_back(l);
          return sumOf(l->value);
        });
        EXPECT_EQ(last, made.back());
        model.erase(model.begin() + static_cast<ptrdiff_t>(at), model.begin() + static_cast<ptrdiff_t>(at + count));
        model.insert(model.begin() + static_cast<ptrdiff_t>(at), made.begin(), made.end());
      }
      if (step % 10 == 0 || model.size() < 20) {
        // An ASSERT failing inside the helper leaves only the helper; this wrapper ends the test
        // too.
        ASSERT_NO_FATAL_FAILURE(expectMatches(tree, model)) << "step " << step;
      }
    }
    std::vector<ValueLeaf*> fresh;
    // At a fanout of 4, a thousand leaves need at least five inner levels, as 4^4 is only 256.
    for (int i = 0; i < 1000; ++i) fresh.push_back(leafWith(i));
    tree.Build(fresh);
    expectMatches(tree, fresh);
  }
}

}  // namespace
}  // namespace tovra::buffer::detail

#pragma once
// A B+-tree of leaves that carry a summary (an aggregate such as byte,
// newline and rune counts). Inner nodes keep the aggregates of their
// children inline, so a descent reads one array per level; leaves are linked
// in order and keep parent pointers, so a leaf's summary can change and be
// pushed up in O(height), and leaves can be inserted or removed anywhere.
//
// The tree knows nothing about the content of a leaf: the Rope, its one
// user, puts bytes there and tells the tree when a leaf's summary changes
// (the LineIndex reads the Rope's newline counts, it has no tree of its
// own). All leaves are at the same depth; every inner node except the root
// has between kMinFanout and kFanout children.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tovra::buffer::detail {

template <class A, int F>
struct BInner;

template <class A, int F>
struct BNode {
  BInner<A, F>* parent = nullptr;
  bool isLeaf = false;
};

template <class A, int F>
struct BLeaf : BNode<A, F> {
  A agg{};
  BLeaf* prev = nullptr;
  BLeaf* next = nullptr;
  BLeaf() { this->isLeaf = true; }
};

template <class A, int F>
struct BInner : BNode<A, F> {
  int n = 0;
  A agg[F];
  BNode<A, F>* child[F];
};

// LeafT derives from BLeaf<A, F>.
template <class LeafT, class A, int F>
class BTree {
 public:
  using Node = BNode<A, F>;
  using Leaf = BLeaf<A, F>;
  using Inner = BInner<A, F>;
  static constexpr int kFanout = F;
  static constexpr int kMinFanout = F / 2;

  BTree() { reset(); }
  ~BTree() { destroy(root_); }
  BTree(const BTree&) = delete;
  BTree& operator=(const BTree&) = delete;

  const A& Total() const { return total_; }
  LeafT* First() const { return static_cast<LeafT*>(first_); }
  LeafT* Last() const { return static_cast<LeafT*>(last_); }
  bool SingleLeaf() const { return root_->isLeaf; }
  int64_t LeafCount() const { return leafCount_; }
  int64_t InnerCount() const { return innerCount_; }
  const Node* Root() const { return root_; }

  // Frees everything and leaves one empty leaf.
  void Clear() {
    destroy(root_);
    reset();
  }

  // Walks from the root to a leaf. At each inner node, children are skipped
  // while goPast(before, childAgg) says the target lies beyond that child
  // (the last child is never skipped); `before` accumulates the aggregates
  // of everything left of the chosen leaf.
  template <class GoPast>
  LeafT* Descend(GoPast goPast, A& before) const {
    before = A{};
    Node* n = root_;
    while (!n->isLeaf) {
      auto* in = static_cast<Inner*>(n);
      int i = 0;
      while (i + 1 < in->n && goPast(before, in->agg[i])) {
        before += in->agg[i];
        ++i;
      }
      n = in->child[i];
    }
    return static_cast<LeafT*>(n);
  }

  // The aggregate of everything left of the leaf.
  A Before(const Leaf* leaf) const {
    A sum{};
    const Node* n = leaf;
    while (n->parent) {
      const Inner* p = n->parent;
      for (int i = 0; p->child[i] != n; ++i) sum += p->agg[i];
      n = p;
    }
    return sum;
  }

  // Sets a leaf's summary and updates every ancestor.
  void SetAgg(Leaf* leaf, const A& agg) {
    A delta = agg;
    delta -= leaf->agg;
    leaf->agg = agg;
    addUp(leaf, delta);
  }

  // Links `fresh` (whose agg is set) right after `pos`.
  void InsertAfter(Leaf* pos, Leaf* fresh) {
    fresh->prev = pos;
    fresh->next = pos->next;
    if (pos->next)
      pos->next->prev = fresh;
    else
      last_ = fresh;
    pos->next = fresh;
    ++leafCount_;
    if (!pos->parent) {
      auto* r = newInner();
      r->n = 1;
      r->child[0] = pos;
      r->agg[0] = pos->agg;
      pos->parent = r;
      root_ = r;
    }
    insertChild(pos->parent, indexOf(pos->parent, pos) + 1, fresh);
  }

  // Unlinks and frees a leaf; never the only one.
  void Remove(Leaf* leaf) {
    assert(!SingleLeaf());
    if (leaf->prev)
      leaf->prev->next = leaf->next;
    else
      first_ = leaf->next;
    if (leaf->next)
      leaf->next->prev = leaf->prev;
    else
      last_ = leaf->prev;
    --leafCount_;
    Inner* p = leaf->parent;
    removeChild(p, indexOf(p, leaf));
    delete static_cast<LeafT*>(leaf);
  }

  // Replaces the run of `count` leaves starting at first by `pieces` leaves
  // (at least one), reusing the old ones in order: fill(leaf, i) writes
  // piece i into the leaf and returns its aggregate. Returns the last leaf.
  template <class Fill>
  LeafT* ReplaceRun(LeafT* first, std::size_t count, std::size_t pieces, Fill fill) {
    std::vector<LeafT*> run;
    for (Leaf* l = first; run.size() < count; l = l->next) run.push_back(static_cast<LeafT*>(l));
    LeafT* prev = nullptr;
    for (std::size_t i = 0; i < pieces; ++i) {
      LeafT* leaf = i < run.size() ? run[i] : new LeafT;
      A agg = fill(leaf, i);
      if (i < run.size()) {
        SetAgg(leaf, agg);
      } else {
        leaf->agg = agg;
        InsertAfter(prev, leaf);
      }
      prev = leaf;
    }
    for (std::size_t i = pieces; i < run.size(); ++i) Remove(run[i]);
    return prev;
  }

  // Calls visit(leaf, agg, parent, slot) for every leaf in order, with the
  // summary and the place its parent keeps for it (null for a tree of one
  // leaf), reading only the inner nodes.
  template <class Visit>
  void ForEachLeaf(Visit&& visit) const {
    if (root_->isLeaf) {
      visit(static_cast<LeafT*>(root_), total_, static_cast<Inner*>(nullptr), 0);
      return;
    }
    int height = 0;
    for (const Node* n = root_; !n->isLeaf; n = static_cast<const Inner*>(n)->child[0]) ++height;
    visitUnder(static_cast<Inner*>(root_), height, visit);
  }

  // Sets a leaf's summary and the one its parent keeps, not those above
  // (SumAgain does, once for many leaves): from several threads at once for
  // distinct leaves.
  static void SetAggBelow(Leaf* leaf, Inner* parent, int slot, const A& agg) {
    leaf->agg = agg;
    if (parent) parent->agg[slot] = agg;
  }
  // Sums the inner nodes above the leaves' parents again, and the total.
  void SumAgain() {
    if (root_->isLeaf) {
      total_ = static_cast<Leaf*>(root_)->agg;
      return;
    }
    int height = 0;
    for (const Node* n = root_; !n->isLeaf; n = static_cast<const Inner*>(n)->child[0]) ++height;
    total_ = sumAgain(static_cast<Inner*>(root_), height);
  }

  // The inner nodes a tree over `leaves` leaves is built with.
  static std::size_t InnerNodesFor(std::size_t leaves) {
    std::size_t total = 0;
    while (leaves > 1) {
      leaves = (leaves + F - 1) / F;
      total += leaves;
    }
    return total;
  }

  // Builds the tree again over `level` (every leaf, in order, aggs set)
  // with the fresh inner nodes of `spare` (InnerNodesFor(level.size()) of
  // them), allocating nothing; the old inner nodes go. A leaf of the old
  // tree left out of `level` is the caller's to free. `level` is used up.
  void Rebuild(std::vector<Node*>& level, std::vector<std::unique_ptr<Inner>>& spare) {
    Node* old = root_;
    buildOver(level, spare);
    freeInners(old);
  }

  // Replaces the whole tree with these leaves (aggs set), in order.
  void Build(std::vector<LeafT*>& leaves) {
    destroy(root_);
    if (leaves.empty()) {
      reset();
      return;
    }
    std::vector<std::unique_ptr<Inner>> spare(InnerNodesFor(leaves.size()));
    for (auto& in : spare) in = std::make_unique<Inner>();
    std::vector<Node*> level(leaves.begin(), leaves.end());
    buildOver(level, spare);
  }

 private:
  void reset() {
    auto* leaf = new LeafT();
    root_ = first_ = last_ = leaf;
    total_ = A{};
    leafCount_ = 1;
    innerCount_ = 0;
  }

  void destroy(Node* n) {
    if (!n) return;
    if (n->isLeaf) {
      delete static_cast<LeafT*>(n);
      return;
    }
    auto* in = static_cast<Inner*>(n);
    for (int i = 0; i < in->n; ++i) destroy(in->child[i]);
    delete in;
  }

  // Links the leaves in order as every leaf of the tree, none under a
  // parent yet, and sums them.
  template <class Leaves>
  void linkLeaves(const Leaves& leaves) {
    total_ = A{};
    leafCount_ = static_cast<int64_t>(leaves.size());
    Leaf* prev = nullptr;
    for (Node* n : leaves) {
      auto* l = static_cast<Leaf*>(n);
      l->parent = nullptr;
      l->prev = prev;
      l->next = nullptr;
      if (prev) prev->next = l;
      prev = l;
      total_ += l->agg;
    }
    first_ = static_cast<Leaf*>(leaves.front());
    last_ = prev;
  }

  // Frees the inner nodes under n, not its leaves.
  void freeInners(Node* n) {
    if (n->isLeaf) return;
    auto* in = static_cast<Inner*>(n);
    for (int i = 0; i < in->n; ++i) freeInners(in->child[i]);
    delete in;
  }

  Inner* newInner() {
    ++innerCount_;
    return new Inner();
  }
  void freeInner(Inner* in) {
    --innerCount_;
    delete in;
  }

  static int indexOf(const Inner* p, const Node* c) {
    int i = 0;
    while (p->child[i] != c) ++i;
    return i;
  }

  // See ForEachLeaf: the leaves under `in`, `height` levels above them.
  template <class Visit>
  static void visitUnder(Inner* in, int height, Visit& visit) {
    for (int i = 0; i < in->n; ++i) {
      if (height == 1)
        visit(static_cast<LeafT*>(in->child[i]), in->agg[i], in, i);
      else
        visitUnder(static_cast<Inner*>(in->child[i]), height - 1, visit);
    }
  }

  static A sumAgain(Inner* in, int height) {
    if (height > 1)
      for (int i = 0; i < in->n; ++i) in->agg[i] = sumAgain(static_cast<Inner*>(in->child[i]), height - 1);
    return sumOf(in);
  }

  static A sumOf(const Inner* in) {
    A s{};
    for (int i = 0; i < in->n; ++i) s += in->agg[i];
    return s;
  }

  // Adds delta to the aggregates above n, and to the total.
  void addUp(Node* n, const A& delta) {
    while (n->parent) {
      Inner* p = n->parent;
      p->agg[indexOf(p, n)] += delta;
      n = p;
    }
    total_ += delta;
  }

  static A aggOf(Node* n) {
    if (n->isLeaf) return static_cast<Leaf*>(n)->agg;
    return sumOf(static_cast<Inner*>(n));
  }

  // Puts child c (with its aggregate) at slot idx of p, splitting p when full.
  void insertChild(Inner* p, int idx, Node* c) {
    if (p->n == F) {
      Inner* q = splitInner(p);
      if (idx > p->n) {
        idx -= p->n;
        p = q;
      }
    }
    A a = aggOf(c);
    for (int i = p->n; i > idx; --i) {
      p->child[i] = p->child[i - 1];
      p->agg[i] = p->agg[i - 1];
    }
    p->child[idx] = c;
    p->agg[idx] = a;
    ++p->n;
    c->parent = p;
    addUp(p, a);
  }

  // Moves the upper half of a full p into a new sibling placed after it; the
  // totals above do not change.
  Inner* splitInner(Inner* p) {
    Inner* q = newInner();
    int keep = p->n / 2;
    for (int i = keep; i < p->n; ++i) {
      q->child[q->n] = p->child[i];
      q->agg[q->n] = p->agg[i];
      p->child[i]->parent = q;
      ++q->n;
    }
    p->n = keep;
    if (!p->parent) {
      Inner* r = newInner();
      r->n = 2;
      r->child[0] = p;
      r->child[1] = q;
      r->agg[0] = sumOf(p);
      r->agg[1] = sumOf(q);
      p->parent = q->parent = r;
      root_ = r;
      return q;
    }
    Inner* g = p->parent;
    int at = indexOf(g, p);
    A qa = sumOf(q);
    g->agg[at] -= qa;
    // Place q without counting it twice above g.
    A minus{};
    minus -= qa;
    addUp(g, minus);
    insertChild(g, at + 1, q);
    return q;
  }

  void removeChild(Inner* p, int idx) {
    A minus{};
    minus -= p->agg[idx];
    for (int i = idx; i + 1 < p->n; ++i) {
      p->child[i] = p->child[i + 1];
      p->agg[i] = p->agg[i + 1];
    }
    --p->n;
    addUp(p, minus);
    rebalance(p);
  }

  // Restores the fanout bounds of p after it lost a child.
  void rebalance(Inner* p) {
    if (!p->parent) {
      if (p->n == 1) {
        root_ = p->child[0];
        root_->parent = nullptr;
        freeInner(p);
      }
      return;
    }
    if (p->n >= kMinFanout) return;
    Inner* g = p->parent;
    int at = indexOf(g, p);
    int li = at > 0 ? at - 1 : at;
    auto* left = static_cast<Inner*>(g->child[li]);
    auto* right = static_cast<Inner*>(g->child[li + 1]);
    if (left->n + right->n <= F) {
      for (int i = 0; i < right->n; ++i) {
        left->child[left->n] = right->child[i];
        left->agg[left->n] = right->agg[i];
        right->child[i]->parent = left;
        ++left->n;
      }
      g->agg[li] += g->agg[li + 1];
      g->agg[li + 1] = A{};
      right->n = 0;
      freeInner(right);
      removeChild(g, li + 1);
      return;
    }
    // Borrow one child from the fuller neighbour.
    if (left->n > right->n) {
      Node* c = left->child[left->n - 1];
      A a = left->agg[left->n - 1];
      --left->n;
      for (int i = right->n; i > 0; --i) {
        right->child[i] = right->child[i - 1];
        right->agg[i] = right->agg[i - 1];
      }
      right->child[0] = c;
      right->agg[0] = a;
      ++right->n;
      c->parent = right;
      g->agg[li] -= a;
      g->agg[li + 1] += a;
    } else {
      Node* c = right->child[0];
      A a = right->agg[0];
      for (int i = 0; i + 1 < right->n; ++i) {
        right->child[i] = right->child[i + 1];
        right->agg[i] = right->agg[i + 1];
      }
      --right->n;
      left->child[left->n] = c;
      left->agg[left->n] = a;
      ++left->n;
      c->parent = left;
      g->agg[li] += a;
      g->agg[li + 1] -= a;
    }
  }

  // The tree over `level` (every leaf, in order) with the fresh inner
  // nodes of `spare`, allocating nothing; `level` is used up.
  void buildOver(std::vector<Node*>& level, std::vector<std::unique_ptr<Inner>>& spare) {
    assert(!level.empty() && spare.size() == InnerNodesFor(level.size()));
    linkLeaves(level);
    innerCount_ = static_cast<int64_t>(spare.size());
    // Each level is written over the start of the one below it, which has
    // been read by then.
    std::size_t count = level.size(), used = 0;
    while (count > 1) {
      const std::size_t nodes = (count + F - 1) / F;
      std::size_t pos = 0;
      for (std::size_t k = 0; k < nodes; ++k) {
        const std::size_t take = count / nodes + (k < count % nodes ? 1 : 0);
        Inner* in = spare[used++].release();
        for (std::size_t i = 0; i < take; ++i, ++pos) {
          Node* c = level[pos];
          in->child[in->n] = c;
          in->agg[in->n] = aggOf(c);
          c->parent = in;
          ++in->n;
        }
        level[k] = in;
      }
      count = nodes;
    }
    root_ = level.front();
  }

  Node* root_ = nullptr;
  Leaf* first_ = nullptr;
  Leaf* last_ = nullptr;
  A total_{};
  int64_t leafCount_ = 0;
  int64_t innerCount_ = 0;
};

}  // namespace tovra::buffer::detail

#pragma once
// Small builders for layout trees in tests, and printers so that a failed
// comparison shows the trees.
#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "layout/layout.hpp"

namespace tovra::layout {

inline ContainerNode Leaf(std::vector<int> buffers, int active = 0) {
  return ContainerBuffers{std::move(buffers), active};
}

inline Container Inner(ContainerNode first, ContainerNode second, SplitType split, int active) {
  Container c;
  c.Children[0] = std::move(first);
  c.Children[1] = std::move(second);
  c.Split = split;
  c.ActiveChildIdx = active;
  return c;
}

inline ContainerNode Split(ContainerNode first, ContainerNode second, SplitType split, int active) {
  return Inner(std::move(first), std::move(second), split, active);
}

// A workspace root holding the tree in child 0.
inline Container Root(ContainerNode tree) {
  Container root;
  root.Children[0] = std::move(tree);
  return root;
}

// Leaves as [1 *2 3] with the active tab starred; containers as
// (H@1 left | right); an empty slot as -.
inline std::string Describe(const ContainerNode& node);

inline std::string Describe(const Container& c) {
  return std::string("(") +
         (c.Split == SplitHorizontal ? "H"
          : c.Split == SplitVertical ? "V"
                                     : "?") +
         "@" + std::to_string(c.ActiveChildIdx) + " " + Describe(c.Children[0]) + " | " + Describe(c.Children[1]) + ")";
}

inline std::string Describe(const ContainerNode& node) {
  if (const Container* c = node.AsContainer()) return Describe(*c);
  if (const ContainerBuffers* leaf = node.AsLeaf()) {
    std::string out = "[";
    for (std::size_t i = 0; i < leaf->Buffers.size(); ++i) {
      if (i > 0) out += " ";
      if (static_cast<int>(i) == leaf->ActiveIdx) out += "*";
      out += std::to_string(leaf->Buffers[i]);
    }
    if (leaf->Buffers.empty()) out += fmt::format("@{}", leaf->ActiveIdx);
    return out + "]";
  }
  return "-";
}

inline void PrintTo(const Container& c, std::ostream* os) { *os << Describe(c); }
inline void PrintTo(const ContainerNode& n, std::ostream* os) { *os << Describe(n); }
inline void PrintTo(const Workspace& ws, std::ostream* os) { *os << Describe(ws.RootContainer); }

}  // namespace tovra::layout

// Child slots with value semantics: a copy of a node copies its subtree.
#include "layout/layout.hpp"

namespace tovra::layout {

ContainerNode::ContainerNode(ContainerBuffers leaf) : value_(std::move(leaf)) {}

ContainerNode::ContainerNode(Container container) : value_(std::make_unique<Container>(std::move(container))) {}

// Copying a Container copies its Children, which comes back here through the copy constructor, so
// the recursion duplicates the subtree down to its leaves; an empty slot ends it with monostate.
ContainerNode::Value ContainerNode::clone(const ContainerNode& node) {
  if (const Container* c = node.AsContainer()) return std::make_unique<Container>(*c);
  if (const ContainerBuffers* leaf = node.AsLeaf()) return *leaf;
  return std::monostate{};
}

ContainerNode::ContainerNode(const ContainerNode& other) : value_(clone(other)) {}

// The new value is complete before the old one goes, so other may lie inside
// this node's subtree.
ContainerNode& ContainerNode::operator=(const ContainerNode& other) {
  if (this != &other) value_ = clone(other);
  return *this;
}

ContainerNode& ContainerNode::operator=(ContainerNode&& other) noexcept {
  if (this != &other) {
    // The value is taken out before value_ is overwritten, because other may be a child of this
    // node: assigning to value_ destroys the old container, and other with it.
    Value taken = std::move(other.value_);
    value_ = std::move(taken);
  }
  return *this;
}

ContainerNode::~ContainerNode() = default;

Container* ContainerNode::AsContainer() {
  auto* p = std::get_if<std::unique_ptr<Container>>(&value_);
  // A node whose container was moved out still holds the unique_ptr alternative, but a null one,
  // so it gives nullptr just as a leaf does.
  return p ? p->get() : nullptr;
}

const Container* ContainerNode::AsContainer() const {
  const auto* p = std::get_if<std::unique_ptr<Container>>(&value_);
  return p ? p->get() : nullptr;
}

ContainerBuffers* ContainerNode::AsLeaf() { return std::get_if<ContainerBuffers>(&value_); }

const ContainerBuffers* ContainerNode::AsLeaf() const { return std::get_if<ContainerBuffers>(&value_); }

bool ContainerNode::operator==(const ContainerNode& other) const {
  if (value_.index() != other.value_.index()) return false;
  if (const Container* c = AsContainer()) return *c == *other.AsContainer();
  if (const ContainerBuffers* leaf = AsLeaf()) return *leaf == *other.AsLeaf();
  return true;
}

// Searches depth first and stops at the first leaf with a buffer; a split of two leaves without
// buffers counts as unpopulated.
bool isPopulated(const ContainerNode& node) {
  if (const ContainerBuffers* leaf = node.AsLeaf()) return !leaf->Buffers.empty();
  if (const Container* c = node.AsContainer()) return isPopulated(c->Children[0]) || isPopulated(c->Children[1]);
  return false;
}

int NonNilLen(std::span<const ContainerNode> nodes) {
  int count = 0;
  for (const ContainerNode& node : nodes) {
    if (!node.IsEmptySlot()) ++count;
  }
  return count;
}

// Flips in place, so a second call restores the direction.
void SetOpposite(SplitType& split) { split = split == SplitHorizontal ? SplitVertical : SplitHorizontal; }

}  // namespace tovra::layout

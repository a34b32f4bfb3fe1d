#pragma once
// The edit planner: what typing, a backspace and a line removal at the
// cursors do, found before anything changes, and the one place where what
// was found is made (ApplyPlan). A plan holds the store's changes in the
// text as it is, and where the cursors stand after them; the steps that
// record it are made by a StepBuilder (step.hpp).
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "buffer/cursor.hpp"
#include "buffer/edit.hpp"
#include "buffer/rope.hpp"

namespace tovra::buffer {

struct Buffer;
class StepBuilder;

// Leaves the elements a resize makes unwritten, for a type whose objects
// the allocation itself brings into being (a number, a plain aggregate): a
// million changes are then written once, on threads, rather than zeroed
// first on one.
template <typename T>
struct UnwrittenAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };
  UnwrittenAllocator() = default;
  template <typename U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) > 0 || !std::is_trivially_copyable_v<U> ||
                  !(std::is_aggregate_v<U> || std::is_scalar_v<U>))
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Changes = std::vector<Rope::Change, UnwrittenAllocator<Rope::Change>>;
// The places of changes all alike (Rope::ReplaceAlike).
using Starts = std::vector<int64_t, UnwrittenAllocator<int64_t>>;

// `count` changes, not written yet, their pages touched first on threads
// when there are many, so that one thread writing them finds them mapped.
Changes UnwrittenChanges(std::size_t count);

struct EditPlan {
  // In the text before the plan, ascending and apart: one pass over the
  // store. The bytes they insert are held by whoever made the plan.
  Changes changes;
  // Or, for changes all alike (typing), where each puts `alikeBytes` in.
  Starts starts;
  std::string_view alikeBytes;
  // Where the cursors stand after the changes: each at an offset of its
  // own, in order; or, with no offsets, each moved evenly, the k-th by
  // (k + 1) * shift, as typing the same bytes at every cursor moves them;
  // or, with `merged`, all of them as that one cursor (the changes are then
  // removals only).
  std::vector<int64_t> offsets;
  int64_t shift = 0;
  // The runes typing moves a cursor along its line by (see ApplyPlan).
  int64_t goalShift = 0;
  std::optional<Cursor> merged;
  // Whether a cursor the changes left on the inside of a character moves
  // to its start.
  bool settle = false;
  // What the step that records the plan keeps of its edits.
  EditList edits;
};

// Makes the plan: the changes in the store, the cursors where the plan puts
// them, and every cursor's goal its column (a merged cursor keeps its own).
// Returns whether a cursor moved to the start of a character. With
// `goalsMoved`, tells whether every goal came out the goal before moved by
// plan.goalShift, which the goals after can then be packed as.
bool ApplyPlan(Buffer& b, const EditPlan& plan, bool* goalsMoved = nullptr);

// Whether `text` typed at every cursor of several gives, in one pass, what
// typing it at each in turn gives: false where a cursor lies outside the
// text or a goal needs the text as it is between the cursors' edits.
bool TypesInOnePass(const Buffer& b);
// `copies` (`text` one or more times) typed at every cursor in one pass,
// the cursors in the text; the plan's changes, all alike, view `copies`.
// Its edits are those of `text` typed once at `before`, the cursors as
// they are, packed: each step of a counted run types at the cursors the
// step before left.
EditPlan PlanTyping(const Buffer& b, const PackedCursors& before, const Bytes& text, std::string_view copies);

// The rune before every cursor of several removed in one pass; none where
// that cannot give the edit-by-edit result: a cursor outside the text, or a
// goal that needs the text between two cursors' edits.
std::optional<EditPlan> PlanBackspace(const Buffer& b);

// The primary cursor's line removed `times` times, each removal one step,
// the store changed once; planned, made and recorded. The text must not be
// empty.
void RemoveLines(Buffer& b, int64_t times);

}  // namespace tovra::buffer

#include "editor/keymap.hpp"

#include <gtest/gtest.h>

namespace tovra::editor {
namespace {

Action boundTo(std::string key) { return Action{{Binding{BindingSingle, std::move(key), {}}}, {}, false, {}}; }

// A set replaced by one of the same size was once kept with the old index;
// every replacement now reaches the index before its next use.
TEST(ActionManager, AReplacedSetIsIndexedBeforeItsNextUse) {
  ActionManager am;
  am.Replace(ActionSet::Normal, {boundTo("n")});
  EXPECT_NE(am.Indexed().Find(ModeNormal, "n"), nullptr);

  am.Replace(ActionSet::Normal, {boundTo("m")});
  EXPECT_EQ(am.Indexed().Find(ModeNormal, "n"), nullptr);
  const BindingRef* m = am.Indexed().Find(ModeNormal, "m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Set, ActionSet::Normal);

  am.Replace(ActionSet::Common, {boundTo("Ctrl+Q")});
  EXPECT_NE(am.Indexed().Find(ModeFind, "ctrl+q"), nullptr) << "Common applies in every mode";
}

// A copy carries its sets and their index together.
TEST(ActionManager, ACopyKeepsItsIndexInStep) {
  ActionManager am;
  am.Replace(ActionSet::Insert, {boundTo("enter")});
  am.Indexed();
  ActionManager copy = am;
  am.Replace(ActionSet::Insert, {boundTo("tab")});
  EXPECT_NE(copy.Indexed().Find(ModeWrite, "enter"), nullptr);
  EXPECT_EQ(copy.Indexed().Find(ModeWrite, "tab"), nullptr);
  EXPECT_NE(am.Indexed().Find(ModeWrite, "tab"), nullptr);
}

}  // namespace
}  // namespace tovra::editor

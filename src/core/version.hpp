#pragma once
#include <string_view>

namespace tovra::core {

// The text the palette's "version" command shows ("Tovra version 'dev'").
// It is fixed as "dev" and does not follow the release number: that is the
// project's version in CMakeLists.txt, which the package and the manual page
// carry.
inline constexpr std::string_view Version = "dev";

}  // namespace tovra::core

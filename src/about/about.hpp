#pragma once
#include <string_view>

namespace tovra::about {

// The program's version text.
inline constexpr std::string_view Version = "0.1.0";

}  // namespace tovra::about

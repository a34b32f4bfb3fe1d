#pragma once
#include <string_view>

namespace tovra::core {

// The program's version text.
inline constexpr std::string_view Version = "dev";

}  // namespace tovra::core

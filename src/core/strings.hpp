#pragma once
// Small text helpers shared by the layers.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::core {

// A whole string as a decimal 64-bit integer: an optional sign, then at least
// one ASCII digit; nothing when it does not fit.
std::optional<int64_t> ParseDecimal(std::string_view s);

}  // namespace tovra::core

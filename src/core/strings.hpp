#pragma once
// Small text helpers shared by the layers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::core {

// A whole string as a decimal 64-bit integer: an optional sign, then at least
// one ASCII digit; nothing when it does not fit.
std::optional<int64_t> ParseDecimal(std::string_view s);

// The parts between every `separator`: "a+b" gives "a" and "b", "a++" gives
// "a", "" and "", and an empty text one empty part. The parts point into `s`.
std::vector<std::string_view> SplitAt(std::string_view s, char separator);

// A path read lexically: "." parts and doubled or trailing slashes removed,
// each ".." taking back the part before it ("a/../b" is "b"). A relative path
// keeps the ".." it starts with ("../a"), at the root ".." stays there
// ("/../a" is "/a"); an empty result is ".".
std::string CleanPath(std::string_view path);

}  // namespace tovra::core

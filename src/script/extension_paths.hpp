#pragma once
// File path helpers of the script host, with the usual lexical rules: joining
// cleans the result, and the directory of a bare file name is ".".
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovra::script {

// Removes "." parts, doubled and trailing slashes, and ".." parts with what
// they cancel; an empty result is ".".
std::string cleanPath(std::string_view path);
// `dir` and `name` joined by "/" and cleaned.
std::string joinPath(std::string_view dir, std::string_view name);
// Everything before the last "/", cleaned: "a/b.lua" gives "a", "b.lua" ".".
std::string dirPart(std::string_view path);
// The home directory: $HOME, else the password database's entry.
std::expected<std::string, core::Error> homeDirectory();

}  // namespace tovra::script

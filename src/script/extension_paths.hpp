#pragma once
// File path helpers of the script host, with the usual lexical rules: joining
// cleans the result, and the directory of a bare file name is ".".
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovra::script {

// `dir` and `name` joined by "/" and cleaned (core::CleanPath).
std::string joinPath(std::string_view dir, std::string_view name);
// Everything before the last "/", cleaned: "a/b.lua" gives "a", "b.lua" ".".
std::string dirPart(std::string_view path);
// The home directory: $HOME, else the password database's entry.
std::expected<std::string, core::Error> homeDirectory();

}  // namespace tovra::script

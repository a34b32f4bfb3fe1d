#pragma once
// Files compiled into the program (by generate.cmake), read by path.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovra::platform::embed {

struct File {
  std::string_view Path;  // relative to the embedded folder's parent, e.g. "lua/init.lua"
  std::string_view Content;
};

// The content of the file at `path` among `files` ("lua/init.lua",
// "./lua/init.lua" and "lua//init.lua" name the same file); an error like
// "open lua/x.lua: file does not exist" when there is no such file.
std::expected<std::string_view, Error> ReadFile(std::span<const File> files, std::string_view path);

}  // namespace tovra::platform::embed

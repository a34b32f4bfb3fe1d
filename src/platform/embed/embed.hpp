#pragma once
// The files under src/script/lua, compiled into the program and read by path.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovra::platform::embed {

struct File {
  std::string_view Path;  // relative to src/script, e.g. "lua/init.lua"
  std::string_view Content;
};

// Every embedded file, sorted by path.
std::span<const File> Files();

// The content of the embedded file at `path` ("lua/init.lua", "./lua/init.lua"
// and "lua//init.lua" name the same file); an error like
// "open lua/x.lua: file does not exist" when there is no such file.
std::expected<std::string_view, Error> ReadFile(std::string_view path);

// Whether an embedded file exists at `path`.
bool Exists(std::string_view path);

}  // namespace tovra::platform::embed

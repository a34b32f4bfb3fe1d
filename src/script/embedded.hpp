#pragma once
// The files under src/script/lua ("lua/init.lua", ...), compiled into the
// program; read them with platform::embed::ReadFile.
#include <span>

#include "platform/embed/embed.hpp"

namespace tovra::script {

std::span<const platform::embed::File> EmbeddedFiles();

}  // namespace tovra::script

#pragma once
// The editor's modes. Values outside the four named ones can occur (the type
// is a plain integer enumeration) and are named "unknown".
#include <cstdint>
#include <string>

namespace tovra::editor {

enum Mode : int32_t {
  ModeNormal = 0,
  ModeWrite = 1,
  ModePalette = 2,
  ModeFind = 3,
};

// "normal", "write", "palette", "find", or "unknown" for any other value.
std::string String(Mode mode);

}  // namespace tovra::editor

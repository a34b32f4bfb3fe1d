/*
 * Matches the four named modes; any other value falls past the switch to the last return.
 */
#include "editor/mode.hpp"

namespace tovra::editor {

std::string String(Mode mode) {
  switch (mode) {
    case ModeNormal:
      return "normal";
    case ModeWrite:
      return "write";
    case ModePalette:
      return "palette";
    case ModeFind:
      return "find";
  }
  return "unknown";
}

}  // namespace tovra::editor

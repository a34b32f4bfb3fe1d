#pragma once
// The documentation's key and command tables, written from the key map, so
// that the README and the manual page say what the keys do.
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovra::editor {

class ActionManager;

enum class DocFormat { Markdown, Roff };

// The table of one part of the key map: "keys common", "keys normal",
// "keys write", "keys palette" or "commands"; empty for another name.
std::string KeyDocTable(const ActionManager& am, std::string_view name, DocFormat format);

// The document with the text between each pair of markers replaced by that
// table: in Markdown '<!-- table: NAME -->' and '<!-- table: end -->' lines,
// in roff '.\" table: NAME' and '.\" table: end' lines. An unknown name or a
// marker without its end is an error.
std::expected<std::string, core::Error> FillKeyDocTables(const ActionManager& am, std::string_view document,
                                                         DocFormat format);

}  // namespace tovra::editor

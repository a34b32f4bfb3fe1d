#pragma once
// The command palette's commands and the message helpers every part uses to
// report to the user; view/palette.cpp draws the palette rows.
#include <string>
#include <string_view>
#include <vector>

namespace tovra::editor {

struct Model;

// Message prefixes; the message line shows the text after the prefix in the
// colours of its level.
inline constexpr std::string_view InfoPrefix = "tovra.info:";
inline constexpr std::string_view WarnPrefix = "tovra.warn:";
inline constexpr std::string_view ErrorPrefix = "tovra.error:";

// Clears the palette buffer and inserts `text` whole.
void WriteMessage(Model* m, std::string_view text);

enum class MessageLevel { Info, Warn, Error };

// The one way to tell the user something: the palette holds the level's
// prefix and `text`, which the message line shows in the level's colours.
void Notify(Model* m, MessageLevel level, std::string_view text);
// A command that failed: back to normal mode, and `text` as an error.
void NotifyFailure(Model* m, std::string_view text);

// The palette's enter handler: runs the palette line as a command ("/name
// args..."), a find request ("?...") or reports it as unrecognised. The
// argument list is not read.
void PaletteEnter(Model* m, const std::vector<std::string>& args);

// The pending repeat count and chord keys as the bar shows them:
// '12 + ctrl+l +', '3 + ', 'd +' or empty.
std::string generateChordStr(const Model* m);

}  // namespace tovra::editor

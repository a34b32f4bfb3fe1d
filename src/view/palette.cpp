// The palette rows: the bar (workspaces, pending keys, the diagnostic text,
// the split letter and the mode) and below it the palette input or the
// message line.
#include "view/draw.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.hpp"
#include "editor/config.hpp"
#include "editor/model.hpp"
#include "editor/palette.hpp"
#include "layout/rect.hpp"

namespace tovra::view {

using editor::Colors;
using editor::Config;
using editor::ErrorPrefix;
using editor::InfoPrefix;
using editor::Model;
using editor::ModePalette;
using editor::WarnPrefix;

namespace {

using platform::term::Style;

// Screen columns are ints; a column computed from configuration values may
// lie far outside that range and is then simply off the screen.
void writeAt(Model* m, int64_t x, int y, std::string_view text, Style style) {
  if (x < 0 || x > std::numeric_limits<int>::max()) return;
  m->Screen->WriteString(static_cast<int>(x), y, text, style);
}

void setAt(Model* m, int64_t x, int y, core::Rune r, Style style) {
  if (x < 0 || x > std::numeric_limits<int>::max()) return;
  m->Screen->SetCell(static_cast<int>(x), y, r, style);
}

// The bar's suffix for what the palette holds: a command, a find or a replace.
std::string_view inputKindSuffix(std::string_view paletteText) {
  if (paletteText.empty()) return "";
  switch (paletteText.front()) {
    case '/':
      return " (command)";
    case '?':
      return " (find)";
    case '=':
      return " (replace)";
    default:
      return "";
  }
}

// The active workspace's number, then those of every other workspace in use,
// ascending.
std::vector<int64_t> workspaceNumbers(const layout::LayoutManager& lm) {
  std::vector<int64_t> numbers{int64_t{lm.ActiveIdx} + 1};
  for (const auto& [key, workspace] : lm.Workspaces) {
    if (key != lm.ActiveIdx && !workspace.IsEmpty()) numbers.push_back(int64_t{key} + 1);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Writes the workspace list at column 1 and answers its length in bytes.
int64_t drawWorkspaces(Model* m, int y) {
  const Config& config = m->Config;
  const std::vector<int64_t> numbers = workspaceNumbers(m->LM);
  std::string list;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) list += ' ';
    list += std::to_string(numbers[i]);
  }
  FrameStyles& styles = frameStyles();
  writeAt(m, 1, y, list,
          styles.Workspace.WithColors(config, config.Colors.WorkspaceForeground, config.Colors.WorkspaceBackground));

  const int64_t active = int64_t{m->LM.ActiveIdx} + 1;
  const int64_t digit = '0' + active;
  if (digit < 0 || digit > 0x10FFFF) return static_cast<int64_t>(list.size());
  const Style activeStyle = styles.WorkspaceActive.WithColors(config, config.Colors.WorkspaceForegroundActive,
                                                              config.Colors.WorkspaceBackgroundActive);
  for (size_t k = 0; k < numbers.size(); ++k) {
    if (numbers[k] == active) setAt(m, 2 * static_cast<int64_t>(k) + 1, y, static_cast<core::Rune>(digit), activeStyle);
  }
  return static_cast<int64_t>(list.size());
}

void drawBar(Model* m, const layout::Rect& r, std::string_view paletteText) {
  const Config& config = m->Config;
  const Style bar =
      frameStyles().Bar.WithColors(config, config.Colors.PaletteBarForeground, config.Colors.PaletteBarBackground);
  // The fill: a space on every column from X to X + Width - 1 that lies on
  // the screen, written as runs of spaces rather than cell by cell.
  constexpr std::string_view spaces = "                                                                ";
  const int64_t fillEnd = std::min<int64_t>(int64_t{r.X} + r.Width, m->Screen->Size().Width);
  for (int64_t x = std::max<int64_t>(r.X, 0); x < fillEnd; x += static_cast<int64_t>(spaces.size())) {
    writeAt(m, x, r.Y, spaces.substr(0, static_cast<std::size_t>(std::min<int64_t>(fillEnd - x, spaces.size()))), bar);
  }

  std::string label = String(m->Mode);
  if (m->Mode == ModePalette) label += inputKindSuffix(paletteText);
  const int64_t labelLen = static_cast<int64_t>(label.size());
  writeAt(m, int64_t{r.Width} - labelLen - 1, r.Y, core::ToUpper(label), bar);

  const char* split = m->LM.CurrentSplit == layout::SplitHorizontal ? "H" : "V";
  // Saturating: a huge configured gutter only moves the letter off the screen.
  const int64_t gutter = std::clamp<int64_t>(config.Properties.GutterWidth, -(int64_t{1} << 40), int64_t{1} << 40);
  writeAt(m, int64_t{r.Width} - labelLen - gutter - 2, r.Y, split, bar);

  const int64_t listLen = drawWorkspaces(m, r.Y);
  const std::string pending = editor::generateChordStr(m);
  writeAt(m, listLen + 2, r.Y, pending, bar);
  writeAt(m, listLen + static_cast<int64_t>(pending.size()) + 3, r.Y, m->DebugLog, bar);
}

void drawPaletteInput(Model* m, const layout::Rect& r, std::string_view paletteText) {
  const Config& config = m->Config;
  const buffer::Buffer& palette = m->BM.PaletteBuffer;
  const int y = r.Y + 1;
  writeAt(m, 0, y, paletteText,
          frameStyles().Input.WithColors(config, config.Colors.PaletteInputForeground,
                                         config.Colors.PaletteInputBackground));
  const Style cursorStyle = frameStyles().InputCursor.WithBackground(config, config.Colors.CursorColorWrite);
  for (const buffer::Cursor& cursor : palette.CM.Cursors) {
    const buffer::LineColumn at = buffer::LineCol(palette, cursor.Offset);
    // The input is written a rune a cell from column 0, so a rune column is
    // the cell's column.
    const int64_t x = at.Column.value();
    if (at.Line.value() == 0 && x + 1 <= r.Width) setAt(m, x, y, buffer::RuneAt(palette, cursor.Offset), cursorStyle);
  }
}

void drawMessage(Model* m, const layout::Rect& r, std::string_view paletteText) {
  const Colors& colors = m->Config.Colors;
  const struct {
    std::string_view prefix;
    const std::string& foreground;
    const std::string& background;
  } levels[] = {
      {InfoPrefix, colors.InfoMsgForeground, colors.InfoMsgBackground},
      {WarnPrefix, colors.WarnMsgForeground, colors.WarnMsgBackground},
      {ErrorPrefix, colors.ErrorMsgForeground, colors.ErrorMsgBackground},
  };
  for (std::size_t i = 0; i < std::size(levels); ++i) {
    const auto& level = levels[i];
    if (!paletteText.starts_with(level.prefix)) continue;
    writeAt(m, 0, r.Y + 1, paletteText.substr(level.prefix.size()),
            frameStyles().Messages[i].WithColors(m->Config, level.foreground, level.background));
    return;
  }
}

}  // namespace

void DrawPalette(Model* m, const layout::Rect& r) {
  if (m->Screen == nullptr) return;
  const std::string paletteText = buffer::String(m->BM.PaletteBuffer);
  drawBar(m, r, paletteText);
  if (m->Mode == ModePalette) {
    drawPaletteInput(m, r, paletteText);
  } else {
    drawMessage(m, r, paletteText);
  }
}

}  // namespace tovra::view

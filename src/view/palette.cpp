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

// Kept from frame to frame, so that a frame allocates little.
PaletteFacts& paletteScratch() {
  static thread_local PaletteFacts facts;
  return facts;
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
void workspaceNumbers(const layout::LayoutManager& lm, std::vector<int64_t>& numbers) {
  numbers.assign(1, int64_t{lm.ActiveIdx} + 1);
  for (const auto& [key, workspace] : lm.Workspaces) {
    if (key != lm.ActiveIdx && !workspace.IsEmpty()) numbers.push_back(int64_t{key} + 1);
  }
  std::sort(numbers.begin(), numbers.end());
}

// Sets kept to now unless equal; answers whether it differed.
template <class T, class U>
bool note(T& kept, const U& now) {
  if (kept == now) return false;
  kept = now;
  return true;
}

// Sets f.text to the buffer's text unless it holds it already, compared
// piece by piece when the store or its revision differ; answers whether it
// differed.
bool noteText(const buffer::Buffer& b, PaletteFacts& f) {
  std::string& kept = f.text;
  if (b.Rope && b.Rope->Identity() == f.textStore && b.Rope->Revision() == f.textRevision) return false;
  f.textStore = b.Rope ? b.Rope->Identity() : 0;
  f.textRevision = b.Rope ? b.Rope->Revision() : 0;
  const int64_t length = buffer::Len(b);
  bool same = static_cast<std::size_t>(length) == kept.size();
  if (same && b.Rope) {
    std::size_t at = 0;
    b.Rope->ForEachChunk(0, length, [&](std::string_view chunk) {
      same = kept.compare(at, chunk.size(), chunk) == 0;
      at += chunk.size();
      return same;
    });
  }
  if (same) return false;
  kept = buffer::String(b);
  return true;
}

// Writes the workspace list at column 1 and answers its length in bytes.
int64_t drawWorkspaces(Model* m, const PaletteFacts& f, int y) {
  std::string list;
  for (size_t i = 0; i < f.workspaces.size(); ++i) {
    if (i > 0) list += ' ';
    list += std::to_string(f.workspaces[i]);
  }
  writeAt(m, 1, y, list, f.workspaceStyle);

  const int64_t digit = '0' + f.activeWorkspace;
  if (digit < 0 || digit > 0x10FFFF) return static_cast<int64_t>(list.size());
  for (size_t k = 0; k < f.workspaces.size(); ++k) {
    if (f.workspaces[k] == f.activeWorkspace)
      setAt(m, 2 * static_cast<int64_t>(k) + 1, y, static_cast<core::Rune>(digit), f.workspaceActiveStyle);
  }
  return static_cast<int64_t>(list.size());
}

void drawBar(Model* m, const PaletteFacts& f) {
  const layout::Rect& r = f.rect;
  // The fill: a space on every column from X to X + Width - 1 that lies on
  // the screen, written as runs of spaces rather than cell by cell.
  constexpr std::string_view spaces = "                                                                ";
  const int64_t fillEnd = std::min<int64_t>(int64_t{r.X} + r.Width, f.screenWidth);
  for (int64_t x = std::max<int64_t>(r.X, 0); x < fillEnd; x += static_cast<int64_t>(spaces.size())) {
    writeAt(m, x, r.Y, spaces.substr(0, static_cast<std::size_t>(std::min<int64_t>(fillEnd - x, spaces.size()))),
            f.barStyle);
  }

  std::string label = String(f.mode);
  if (f.mode == ModePalette) label += inputKindSuffix(f.text);
  const int64_t labelLen = static_cast<int64_t>(label.size());
  writeAt(m, int64_t{r.Width} - labelLen - 1, r.Y, core::ToUpper(label), f.barStyle);

  const char* split = f.horizontal ? "H" : "V";
  writeAt(m, int64_t{r.Width} - labelLen - f.gutter - 2, r.Y, split, f.barStyle);

  const int64_t listLen = drawWorkspaces(m, f, r.Y);
  writeAt(m, listLen + 2, r.Y, f.pending, f.barStyle);
  writeAt(m, listLen + static_cast<int64_t>(f.pending.size()) + 3, r.Y, f.diagnostic, f.barStyle);
}

void drawPaletteInput(Model* m, const PaletteFacts& f) {
  const buffer::Buffer& palette = m->BM.PaletteBuffer;
  const int y = f.rect.Y + 1;
  writeAt(m, 0, y, f.text, f.inputStyle);
  for (const int64_t offset : f.cursors) {
    const buffer::LineColumn at = buffer::LineCol(palette, core::ByteOffset{offset});
    // The input is written a rune a cell from column 0, so a rune column is
    // the cell's column.
    const int64_t x = at.Column.value();
    if (at.Line.value() == 0 && x + 1 <= f.rect.Width)
      setAt(m, x, y, buffer::RuneAt(palette, core::ByteOffset{offset}), f.inputCursorStyle);
  }
}

// The message levels, in the order of PaletteFacts::messageStyles.
constexpr std::string_view messagePrefixes[] = {InfoPrefix, WarnPrefix, ErrorPrefix};

void drawMessage(Model* m, const PaletteFacts& f) {
  for (std::size_t i = 0; i < std::size(messagePrefixes); ++i) {
    if (!f.text.starts_with(messagePrefixes[i])) continue;
    writeAt(m, 0, f.rect.Y + 1, std::string_view(f.text).substr(messagePrefixes[i].size()), f.messageStyles[i]);
    return;
  }
}

}  // namespace

bool NotePalette(Model* m, const layout::Rect& r, PaletteFacts& f) {
  const Config& config = m->Config;
  const Colors& colors = config.Colors;
  FrameStyles& styles = frameStyles();
  // Kept from call to call, so that noting an unchanged palette allocates
  // nothing.
  static thread_local std::vector<int64_t> numbers;
  bool changed = note(f.rect, r);
  changed |= note(f.screenWidth, m->Screen ? m->Screen->Size().Width : 0);
  changed |= note(f.mode, m->Mode);
  changed |= noteText(m->BM.PaletteBuffer, f);
  if (m->Mode == ModePalette) {
    numbers.clear();
    for (const buffer::Cursor& cursor : m->BM.PaletteBuffer.CM.Cursors) numbers.push_back(cursor.Offset.value());
    changed |= note(f.cursors, numbers);
  } else if (!f.cursors.empty()) {
    f.cursors.clear();
    changed = true;
  }
  workspaceNumbers(m->LM, numbers);
  changed |= note(f.workspaces, numbers);
  changed |= note(f.activeWorkspace, int64_t{m->LM.ActiveIdx} + 1);
  changed |= note(f.horizontal, m->LM.CurrentSplit == layout::SplitHorizontal);
  // Saturating: a huge configured gutter only moves the letter off the screen.
  changed |= note(f.gutter, std::clamp<int64_t>(config.Properties.GutterWidth, -(int64_t{1} << 40), int64_t{1} << 40));
  changed |= note(f.pending, editor::generateChordStr(m));
  changed |= note(f.diagnostic, m->DebugLog);
  changed |= note(f.barStyle, styles.Bar.WithColors(config, colors.PaletteBarForeground, colors.PaletteBarBackground));
  changed |= note(f.workspaceStyle,
                  styles.Workspace.WithColors(config, colors.WorkspaceForeground, colors.WorkspaceBackground));
  changed |= note(f.workspaceActiveStyle, styles.WorkspaceActive.WithColors(config, colors.WorkspaceForegroundActive,
                                                                            colors.WorkspaceBackgroundActive));
  if (m->Mode == ModePalette) {
    changed |= note(f.inputStyle,
                    styles.Input.WithColors(config, colors.PaletteInputForeground, colors.PaletteInputBackground));
    changed |= note(f.inputCursorStyle, styles.InputCursor.WithBackground(config, colors.CursorColorWrite));
    for (Style& style : f.messageStyles) changed |= note(style, Style());
    return changed;
  }
  changed |= note(f.inputStyle, Style());
  changed |= note(f.inputCursorStyle, Style());
  const struct {
    const std::string& foreground;
    const std::string& background;
  } levels[] = {
      {colors.InfoMsgForeground, colors.InfoMsgBackground},
      {colors.WarnMsgForeground, colors.WarnMsgBackground},
      {colors.ErrorMsgForeground, colors.ErrorMsgBackground},
  };
  // Only the style of the message shown, if any, is looked up.
  for (std::size_t i = 0; i < std::size(levels); ++i) {
    const bool shown = f.text.starts_with(messagePrefixes[i]);
    changed |=
        note(f.messageStyles[i],
             shown ? styles.Messages[i].WithColors(config, levels[i].foreground, levels[i].background) : Style());
  }
  return changed;
}

void DrawPalette(Model* m, const layout::Rect& r) {
  if (m->Screen == nullptr) return;
  PaletteFacts& f = paletteScratch();
  NotePalette(m, r, f);
  DrawNotedPalette(m, f);
}

void DrawNotedPalette(Model* m, const PaletteFacts& f) {
  drawBar(m, f);
  if (f.mode == ModePalette) {
    drawPaletteInput(m, f);
  } else {
    drawMessage(m, f);
  }
}

}  // namespace tovra::view

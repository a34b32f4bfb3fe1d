#include "platform/term/frame.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tovra::platform::term {
namespace {

void appendInt(std::string& out, long value) {
  std::array<char, 24> digits{};
  auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

// Every piece a frame sends goes through this one copy of the append: the
// code a frame runs through is a cost of its own (the caches are cold
// after the wait for a key), and an append built in at each use is large.
[[gnu::noinline]] void appendBytes(std::string& out, std::string_view bytes) { out.append(bytes); }

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

constexpr std::array<int, 6> cubeLevels{0, 95, 135, 175, 215, 255};

int nearestCubeIndex(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(cubeLevels[i] - v) < std::abs(cubeLevels[best] - v)) best = i;
  }
  return best;
}

long distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  long dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
  return dr * dr + dg * dg + db * db;
}

void appendColor(Color c, bool foreground, ColorMode mode, std::string& out) {
  switch (c.GetKind()) {
    case Color::Kind::Default:
      out += foreground ? ";39" : ";49";
      return;
    case Color::Kind::Palette: {
      int i = static_cast<int>(c.Value());
      int base = i < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100);
      out += ';';
      appendInt(out, base + (i & 7));
      return;
    }
    case Color::Kind::Rgb:
      if (mode == ColorMode::TrueColor) {
        out += foreground ? ";38;2;" : ";48;2;";
        appendInt(out, c.R());
        out += ';';
        appendInt(out, c.G());
        out += ';';
        appendInt(out, c.B());
      } else {
        out += foreground ? ";38;5;" : ";48;5;";
        appendInt(out, NearestPalette256(c.R(), c.G(), c.B()));
      }
      return;
  }
}

}  // namespace

ColorMode DetectColorMode(const char* colorterm, const char* term) {
  std::string_view ct = colorterm ? colorterm : "";
  std::string_view t = term ? term : "";
  if (ct == "truecolor" || ct == "24bit" || ct == "direct" || endsWith(t, "-direct") || endsWith(t, "-truecolor")) {
    return ColorMode::TrueColor;
  }
  return ColorMode::Palette256;
}

int NearestPalette256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  int ri = nearestCubeIndex(r), gi = nearestCubeIndex(g), bi = nearestCubeIndex(b);
  long cubeDistance = distance(r, g, b, cubeLevels[ri], cubeLevels[gi], cubeLevels[bi]);
  int average = (r + g + b) / 3;
  int k = std::clamp((average - 8 + 5) / 10, 0, 23);
  int grey = 8 + 10 * k;
  long greyDistance = distance(r, g, b, grey, grey, grey);
  if (greyDistance < cubeDistance) return 232 + k;
  return 16 + 36 * ri + 6 * gi + bi;
}

void AppendSgr(Style style, ColorMode mode, std::string& out) {
  out += "\x1b[0";
  static constexpr std::array<std::pair<AttrMask, std::string_view>, 7> attrs{{
      {AttrBold, ";1"},
      {AttrDim, ";2"},
      {AttrItalic, ";3"},
      {AttrUnderline, ";4"},
      {AttrBlink, ";5"},
      {AttrReverse, ";7"},
      {AttrStrikeThrough, ";9"},
  }};
  for (const auto& [bit, code] : attrs) {
    if (style.Attrs() & bit) out += code;
  }
  if (!style.Fg().IsDefault()) appendColor(style.Fg(), true, mode, out);
  if (!style.Bg().IsDefault()) appendColor(style.Bg(), false, mode, out);
  out += 'm';
}

namespace {

// Writes the decimal digits of a positive value that ends at end; returns where they start.
char* digitsBefore(char* end, unsigned value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

[[gnu::noinline]] void AppendCursorPosition(int x, int y, std::string& out) {
  // Built back to front in one buffer and appended at once: a frame moves
  // the cursor for nearly every change it sends.
  char buffer[32];
  char* const end = buffer + sizeof buffer;
  char* at = end;
  *--at = 'H';
  at = digitsBefore(at, static_cast<unsigned>(x) + 1);
  *--at = ';';
  at = digitsBefore(at, static_cast<unsigned>(y) + 1);
  *--at = '[';
  *--at = '\x1b';
  appendBytes(out, {at, static_cast<std::size_t>(end - at)});
}

void FrameEncoder::Forget() {
  penX_ = penY_ = -1;
  penStyle_.reset();
  penPacked_.reset();
}

// Out of line, as AppendCursorPosition: the encoder's loop stays small.
[[gnu::noinline]] const FrameEncoder::KnownSgr& FrameEncoder::sgrOf(CellBuffer::PackedStyle packed,
                                                                    Style defaultStyle) {
  for (std::size_t i = 0; i < sgrStyles_.size(); ++i) {
    if (sgrStyles_[i] == packed) return sgrs_[i];
  }
  KnownSgr& known = sgrs_[nextSgr_];
  sgrStyles_[nextSgr_] = packed;
  nextSgr_ = (nextSgr_ + 1) % sgrs_.size();
  const Style unpacked = CellBuffer::Unpack(packed);
  known.Resolved = unpacked == Style() ? defaultStyle : unpacked;
  known.Sgr.clear();
  AppendSgr(known.Resolved, mode_, known.Sgr);
  return known;
}

void FrameEncoder::Encode(CellBuffer& cells, Style defaultStyle, std::string& out) {
  // Cells in the plain default style look different now, though they did not change.
  if (lastDefault_ != defaultStyle) {
    cells.Invalidate();
    // What the pen's style and the known sequences resolved it to.
    penPacked_.reset();
    sgrStyles_.fill(std::nullopt);
  }
  lastDefault_ = defaultStyle;
  const ScreenSize size = cells.Size();
  for (int y = cells.NextRowToSend(0); y < size.Height; y = cells.NextRowToSend(y + 1)) {
    cells.ForEachChange(y, [&](int x, const CellBuffer::Change& cell) {
      // The right half of a wide cell is drawn with its left half.
      if (cell.Width == 0) return;
      if (penX_ != x || penY_ != y) AppendCursorPosition(x, y, out);
      if (penPacked_ != cell.CellStyle) {
        const KnownSgr& known = sgrOf(cell.CellStyle, defaultStyle);
        if (penStyle_ != known.Resolved) {
          appendBytes(out, known.Sgr);
          penStyle_ = known.Resolved;
        }
        penPacked_ = cell.CellStyle;
      }
      appendBytes(out, cell.Text);
      penX_ = x + cell.Width;
      penY_ = y;
      // Terminals disagree on the width of clusters of several characters:
      // place the next cell anew.
      if (!cell.Plain && cell.Text.size() > 1 && core::DecodeRune(cell.Text).size != cell.Text.size()) {
        penX_ = penY_ = -1;
      }
      // The cursor stays put in the last column.
      if (penX_ >= size.Width) penX_ = penY_ = -1;
    });
    cells.MarkRowClean(y);
  }
}

}  // namespace tovra::platform::term

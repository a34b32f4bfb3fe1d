// The terminal layer's own costs: encoding a 200x60 frame in which every
// cell changed (24-bit colours, a new style every few cells), a frame in
// which nothing changed, writing the strings of a full screen into the cell
// buffer, and decoding a 1 MiB paste into key events. Pass "quick" for a
// smoke run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/term/decoder.hpp"
#include "platform/term/frame.hpp"

#include "bench_report.hpp"

using namespace tovra::platform::term;
using Clock = std::chrono::steady_clock;

namespace {

using tovra::bench::report;

// Microseconds of each of `repetitions` runs of run(i).
template <typename F>
std::vector<double> runsMicros(int repetitions, F&& run) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) times.push_back(tovra::bench::timeUs([&] { run(i); }));
  return times;
}

// Fills every row with text whose style changes every 7 cells; variant picks
// one of two contents that differ in every cell.
void fillScreen(CellBuffer& cells, int variant) {
  auto size = cells.Size();
  std::string row;
  for (int x = 0; x < 7; ++x) row += static_cast<char>((variant ? 'a' : 'A') + x);
  for (int y = 0; y < size.Height; ++y) {
    for (int x = 0; x < size.Width; x += 7) {
      auto shade = static_cast<std::uint8_t>((x * 3 + y * 5 + variant * 17) & 0xFF);
      Style style = Style().Foreground(Color::Rgb(shade, 200, 255 - shade)).Background(Color::Rgb(14, 20, 46));
      cells.WriteString(x, y, row, style);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  const int repetitions = quick ? 5 : 201;
  const int width = 200, height = 60;

  CellBuffer cells(width, height);
  FrameEncoder encoder(ColorMode::TrueColor);
  std::string out;
  fillScreen(cells, 1);
  encoder.Encode(cells, Style(), out);

  // Each full frame's cells are written and applied first (a row's writes
  // are applied when it is first read), so that the encode alone is timed,
  // and the writing, applying included, on its own.
  std::vector<double> fullBytesPerCell, writeUs, encodeUs;
  for (int i = 0; i < repetitions; ++i) {
    writeUs.push_back(tovra::bench::timeUs([&] {
      fillScreen(cells, i % 2);
      for (int y = 0; y < height; ++y) tovra::bench::doNotOptimize(cells.At(0, y).Width);
    }));
    out.clear();
    encodeUs.push_back(tovra::bench::timeUs([&] { encoder.Encode(cells, Style(), out); }));
    fullBytesPerCell.push_back(static_cast<double>(out.size()) / (width * height));
  }
  report("term_encode_full_200x60", encodeUs, "us", "<", 300);
  report("term_full_frame_bytes_per_cell", fullBytesPerCell, "bytes", "<", 8);
  report("term_write_strings_200x60", writeUs, "us", "<", 140);

  std::vector<double> unchangedBytes;
  const std::vector<double> unchanged = runsMicros(repetitions, [&](int) {
    out.clear();
    encoder.Encode(cells, Style(), out);
    unchangedBytes.push_back(static_cast<double>(out.size()));
  });
  report("term_encode_unchanged_200x60", unchanged, "us", "<", 0.15);
  report("term_unchanged_frame_bytes", unchangedBytes, "bytes", "==", 0);

  std::string paste = "\x1b[200~";
  while (paste.size() < (quick ? 4096u : 1u << 20)) paste += "some pasted text, é and 中 too\r";
  paste += "\x1b[201~";
  std::size_t events = 0;
  std::vector<double> decode = runsMicros(quick ? 5 : 11, [&](int) {
    // As the reader does: each read's events are handed on, then the list is reused.
    InputDecoder decoder;
    std::vector<Event> out;
    events = 0;
    for (std::size_t at = 0; at < paste.size(); at += 4096) {
      decoder.Feed(std::string_view(paste).substr(at, 4096), Clock::now(), out);
      events += out.size();
      out.clear();
    }
  });
  for (double& t : decode) t /= 1000.0;
  report("term_decode_paste_1MiB", decode, "ms", "<", 20);
  std::printf("(%zu events)\n", events);
  return tovra::bench::exitStatus();
}

// The report written at exit, byte for byte: the layout, every buffer with
// its text, line starts, cursors and history, and the diagnostic text. The
// expected bytes were taken from the dumper that built the whole report in
// memory; the streaming one must write exactly the same.
#include "app/dump.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "buffer/buffer.hpp"
#include "editor/buffers.hpp"
#include "editor/model.hpp"
#include "platform/dump/dump.hpp"
#include "support/positions.hpp"
#include "support/temp_dir.hpp"

namespace tovra::app {

using tovra::buffer::At;

using editor::AddBuffer;
using editor::Model;
using editor::NewModel;
namespace {

// The report as WriteExitReport streams it into a file, through a buffer
// of an odd size so that escapes and numbers straddle its flushes.
std::string exitReport(const Model& m) {
  std::FILE* file = std::tmpfile();
  {
    platform::dump::Output out(fileno(file), 777);
    EXPECT_EQ(WriteExitReport(m, out), 0);
  }
  std::string bytes;
  std::rewind(file);
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

void setCursors(buffer::Buffer& b, std::vector<buffer::Cursor> cursors, int64_t primary) {
  b.CM.Cursors = std::move(cursors);
  b.CM.PrimaryIdx = primary;
}

// Two panes side by side, texts holding every byte value (controls, DEL,
// quotes, backslashes, valid and cut UTF-8), edits done and undone, several
// cursors, a path with escape bytes and a palette line.
void smallScene(Model& m) {
  AddBuffer(&m, false);
  AddBuffer(&m, true);

  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  buffer::Buffer& one = m.BM.Buffers[1];
  buffer::InstallText(one, buffer::LoadText(every + "\r\n" + every));
  one.Path = "dir/\xc3\xa4\x1b[31m\"q\"\\.txt";
  setCursors(one, {At(17, 17)}, 0);
  buffer::Insert(one, std::string("\0\x7f\xff \xc3\xa9", 6));
  buffer::Delete(one);
  buffer::Undo(one);
  setCursors(one, {At(5, 5), At(40, 3), At(300, 0)}, 1);
  one.TopLine = 1;

  buffer::Buffer& two = m.BM.Buffers[2];
  buffer::InstallText(
      two, buffer::LoadText("line one\n\tTabbed \\ \"quoted\"\n\xe4\xb8\xad \xf0\x9f\x98\x80\n\xe2\x82 cut\n"));
  setCursors(two, {At(0, 0), At(9, 0), At(29, 0)}, 2);
  buffer::Insert(two, "ab\n");
  two.Path = "two.txt";

  buffer::Insert(m.BM.PaletteBuffer, "edit /tmp/x\x01");
  m.DebugLog = "no clipboard text";
}

// A text of many leaves and lines: pseudo-random bytes of every value, one
// in eight a line break, with edits in its middle that split leaves.
void largeScene(Model& m) {
  AddBuffer(&m, false);
  std::string text(300 * 1024, '\0');
  uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    const auto byte = static_cast<unsigned char>(state >> 16);
    c = (byte & 7) == 0 ? '\n' : static_cast<char>(byte);
  }
  buffer::Buffer& b = m.BM.Buffers[1];
  buffer::InstallText(b, buffer::LoadText(std::move(text)));
  for (int64_t at : {int64_t{150000}, int64_t{70001}, int64_t{250003}}) {
    setCursors(b, {At(at, 0)}, 0);
    buffer::Insert(b, "\"inserted\\\n\x1b");
  }
  setCursors(b, {At(1, 0), At(65536, 0), At(300000, 0)}, 1);
}

// FNV-1a, 64 bits: a fingerprint of a report too long to keep as a file.
uint64_t fingerprint(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

TEST(ExitReport, SmallSceneMatchesTheGoldenBytes) {
  auto m = NewModel(nullptr);
  smallScene(*m);
  EXPECT_EQ(exitReport(*m), tovra::testing::TempDir::Get(TOVRA_SOURCE_DIR "/tests/fixtures/exit-report/small.golden"));
}

TEST(ExitReport, LargeSceneMatchesTheGoldenFingerprint) {
  auto m = NewModel(nullptr);
  largeScene(*m);
  const std::string report = exitReport(*m);
  EXPECT_EQ(report.size(), 1775792u);
  EXPECT_EQ(fingerprint(report), 2443910109890069490ull);
  // The dumps kept in memory say the same.
  EXPECT_EQ(DumpWorkspaces(m->LM.Workspaces) + "\n" + DumpBufferManager(m->BM) + "\n" + m->DebugLog + "\n", report);
}

TEST(ExitReport, AFullDiskIsReportedNotSwallowed) {
  auto m = NewModel(nullptr);
  largeScene(*m);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  platform::dump::Output out(fileno(full), 4096);
  EXPECT_EQ(WriteExitReport(*m, out), ENOSPC);
  std::fclose(full);
}

}  // namespace
}  // namespace tovra::app

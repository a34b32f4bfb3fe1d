// The journal's cost: typing into a 100 MB text with its journal against
// the same without (the median ratio of interleaved pairs of runs), the bytes
// it writes per byte typed at a typist's pace, and turning the journal of a
// 1 GiB text with 10,000 changes into a recovery copy.
// Pass "quick" for a short run on smaller texts, and the names of groups
// (typing, bytes, recover) to run only those.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "app/journal_recovery.hpp"
#include "app/journals.hpp"
#include "bench_report.hpp"
#include "buffer/buffer.hpp"
#include "buffer/edit.hpp"
#include "buffer/repeat.hpp"
#include "core/checksum.hpp"
#include "platform/file/file.hpp"
#include "platform/file/journal_writer.hpp"
#include "support/temp_dir.hpp"

using namespace tovra;
using namespace tovra::bench;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<app::Journals> journalsIn(const testing::TempDir& tmp) {
  app::Journals::Options o;
  o.JournalFolder = tmp.Path("journal");
  o.RecoveryFolder = tmp.Path("recovery");
  return std::make_unique<app::Journals>(std::move(o));
}

// A buffer as after reading a file of `size` bytes.
buffer::BufferManager largeText(int64_t size) {
  buffer::BufferManager bm;
  bm.Buffers.push_back(buffer::NewBuffer());
  buffer::Buffer& b = bm.Buffers[0];
  buffer::InstallText(b, buffer::LoadText(linesText(size)));
  b.Path = "/nonexistent/large.txt";
  b.OnDisk = {true, 1, 2, size, 3};
  b.FileChecksumKnown = true;
  buffer::MarkInFile(b);
  buffer::MoveVertTimes(b, 1, size / 160);  // the middle
  return bm;
}

// Keys typed as the event loop handles them: the key, then the journals' look.
double typeKeys(buffer::BufferManager& bm, app::Journals* j, int keys) {
  return seconds([&] {
    for (int k = 0; k < keys; ++k) {
      buffer::Insert(bm.Buffers[0], "x");
      if (j) j->Reconcile(bm);
    }
  });
}

// Runs of typing with the journal and without, each pair side by side in
// time and in turns first, so that a change in the machine's pace between
// pairs cancels out of each pair's ratio; the first pairs warm both up.
void typingOverhead(bool quick) {
  testing::TempDir tmp("bench-journal");
  const int64_t size = quick ? (int64_t{8} << 20) : 100'000'000;
  buffer::BufferManager with = largeText(size), without = largeText(size);
  auto j = journalsIn(tmp);
  j->Reconcile(with);
  typeKeys(with, j.get(), 1);  // the journal starts
  constexpr int keys = 5000, warmUp = 10, pairs = 200;
  std::vector<double> a, b;
  for (int run = 0; run < warmUp + pairs; ++run) {
    double withJournal = 0, withoutJournal = 0;
    if (run % 2) {
      withJournal = typeKeys(with, j.get(), keys);
      withoutJournal = typeKeys(without, nullptr, keys);
    } else {
      withoutJournal = typeKeys(without, nullptr, keys);
      withJournal = typeKeys(with, j.get(), keys);
    }
    if (run < warmUp) continue;
    a.push_back(withJournal);
    b.push_back(withoutJournal);
  }
  report("journal_typing_overhead_ratio", groupMedians(ratios(a, b)), "x", 1.05);
  std::printf("  (median %.3f us per key with the journal, %.3f us without; spread %.3f..%.3f / %.3f..%.3f)\n",
              median(a) * 1e6 / keys, median(b) * 1e6 / keys, *std::min_element(a.begin(), a.end()) * 1e6 / keys,
              *std::max_element(a.begin(), a.end()) * 1e6 / keys, *std::min_element(b.begin(), b.end()) * 1e6 / keys,
              *std::max_element(b.begin(), b.end()) * 1e6 / keys);
  j->Quit(with);
}

int64_t folderBytes(const std::string& folder) {
  int64_t total = 0;
  std::error_code none;
  for (const auto& e : fs::directory_iterator(folder, none)) total += static_cast<int64_t>(e.file_size());
  return total;
}

// A typist's pace: words of a few letters, a space, now and then a
// backspace or a new line, keys 80 ms apart.
void bytesPerTypedByte(bool quick) {
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    testing::TempDir tmp("bench-journal");
    buffer::BufferManager bm;
    bm.Buffers.push_back(buffer::NewBuffer());
    auto j = journalsIn(tmp);
    std::mt19937 rng(static_cast<uint32_t>(run));
    const int keys = quick ? 20 : 60;
    int64_t typed = 0;
    for (int k = 0; k < keys; ++k) {
      const unsigned pick = rng() % 20;
      if (pick == 0) {
        buffer::Delete(bm.Buffers[0]);
      } else {
        buffer::Insert(bm.Buffers[0], pick == 1 ? "\n" : pick < 5 ? " " : std::string(1, static_cast<char>('a' + rng() % 26)));
        ++typed;
      }
      j->Reconcile(bm);
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    j->Flush();
    runs.push_back(static_cast<double>(folderBytes(tmp.Path("journal"))) / static_cast<double>(typed));
    j->Quit(bm);
  }
  report("journal_bytes_per_typed_byte", runs, "bytes", 4);
}

// A journal of a large file's text with 10,000 changes spread over it.
void recoverLarge(bool quick) {
  testing::TempDir tmp("bench-journal");
  const int64_t size = quick ? (int64_t{64} << 20) : (int64_t{1} << 30);
  const std::string path = tmp.Path("large.txt");
  testing::TempDir::Put(path, linesText(size));
  const std::string text = linesText(size);
  auto id = platform::file::IdentityOf(path);
  platform::file::journal::Header h;
  h.Pid = static_cast<uint32_t>(::getpid());
  h.Path = path;
  h.BaseInline = false;
  h.File = *id;
  h.BaseChecksum = core::TextChecksum(text);
  h.BaseLength = static_cast<uint64_t>(size);
  std::vector<double> runs;
  for (int run = 0; run < 5; ++run) {
    const std::string journals = tmp.Path("journal"), recovery = tmp.Path("recovery");
    fs::remove_all(recovery);
    {
      platform::file::JournalWriter w(journals, {});
      auto* j = w.Start(h, {});
      std::mt19937_64 rng(static_cast<uint64_t>(run));
      for (int c = 0; c < 10000; ++c) {
        const uint64_t at = rng() % static_cast<uint64_t>(size - 100);
        const platform::file::journal::ChangeView change{at, at + rng() % 8, "changed"};
        w.Append(j, {&change, 1});
      }
      w.Keep(j, false);
    }
    std::string journal;
    for (const auto& e : fs::directory_iterator(journals)) journal = e.path().string();
    ::sync();
    double took = seconds([&] {
      auto out = app::RecoverJournal(journal, recovery);
      doNotOptimize(out);
    });
    runs.push_back(took);
  }
  report(quick ? "journal_recover_64mib_s" : "journal_recover_1gib_s", runs, "s", 2);
}

}  // namespace

// bench_journal [quick] [typing] [bytes] [recover]: the groups of figures
// named, all of them when none is.
int main(int argc, char** argv) {
  bool quick = false;
  std::vector<std::string_view> named;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "quick") == 0)
      quick = true;
    else
      named.push_back(argv[i]);
  }
  auto wanted = [&](std::string_view group) { return named.empty() || std::ranges::count(named, group) > 0; };
  if (wanted("typing")) typingOverhead(quick);
  if (wanted("bytes")) bytesPerTypedByte(quick);
  if (wanted("recover")) recoverLarge(quick);
  return exitStatus();
}

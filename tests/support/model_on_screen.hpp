#pragma once
// The editor's model on a memory screen with a fake clipboard, as start-up
// leaves it: buffer 1 is the one tab of workspace 0 and current. Script
// tests that start the host themselves ask for the model before start-up
// (no buffer added yet).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer.hpp"
#include "editor/buffers.hpp"
#include "editor/model.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/term/memory.hpp"
#include "support/positions.hpp"

namespace tovra::testing {

struct ModelOnScreen {
  enum class Start { WithBuffer, BeforeStartUp };

  platform::term::MemoryScreen screen;
  platform::clipboard::FakeClipboard clipboard;
  std::unique_ptr<editor::Model> model;

  explicit ModelOnScreen(int width = 40, int height = 8, Start start = Start::WithBuffer) : screen(width, height) {
    model = editor::NewModel(&screen);
    if (start == Start::WithBuffer) editor::AddBuffer(model.get(), false);
    model->Clipboard = &clipboard;
  }

  editor::Model* m() { return model.get(); }
  buffer::Buffer& current() { return *model->BM.Current(); }
  buffer::Buffer& buf(int idx) { return model->BM.Buffers[static_cast<std::size_t>(idx)]; }
  std::string palette() const { return buffer::String(model->BM.PaletteBuffer); }

  // Puts a text into buffer idx the way opening a file does, with cursors at
  // the given offsets (ascending), the first one primary.
  void setText(int idx, std::string_view text, const std::vector<int64_t>& cursors = {0}) {
    buffer::Buffer& b = buf(idx);
    buffer::InstallText(b, buffer::LoadText(std::string(text)));
    b.CM.Cursors.clear();
    for (int64_t o : cursors) b.CM.Cursors.push_back(buffer::At(o, 0));
    b.CM.PrimaryIdx = 0;
  }
};

}  // namespace tovra::testing

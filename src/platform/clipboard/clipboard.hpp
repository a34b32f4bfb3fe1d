#pragma once
// The system clipboard, read as text.
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "core/error.hpp"

namespace tovra::platform::clipboard {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's content as UTF-8 text; an error when it cannot be read,
  // holds no text, or its owner does not answer in time. Running out of
  // memory for the text throws std::bad_alloc, as any allocation does.
  virtual std::expected<std::string, Error> ReadText() = 0;
};

// The CLIPBOARD selection of the X display named by DISPLAY.
class X11Clipboard : public Clipboard {
 public:
  // Opens the display; fails when there is none.
  static std::expected<std::unique_ptr<X11Clipboard>, Error> Init();
  ~X11Clipboard() override;
  // When the display has gone away, fails with "clipboard: the display
  // connection was lost"; the next read opens the display again.
  std::expected<std::string, Error> ReadText() override;

  // How long ReadText waits for the owner, for the whole transfer.
  std::chrono::milliseconds Deadline{2000};

  struct Impl;

 private:
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::expected<std::string, Error> readSelection();
  std::unique_ptr<Impl> impl_;
};

// A clipboard for tests: gives `Text`, or `Failure` when it is set.
class FakeClipboard : public Clipboard {
 public:
  std::string Text;
  std::optional<Error> Failure;
  int Reads = 0;
  std::expected<std::string, Error> ReadText() override {
    ++Reads;
    if (Failure) return std::unexpected(*Failure);
    return Text;
  }
};

}  // namespace tovra::platform::clipboard

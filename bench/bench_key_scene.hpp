#pragma once
// A model with one buffer holding a text, driven by key names as the
// terminal gives them, for the benchmarks of key dispatch.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bench_text.hpp"
#include "buffer/buffer.hpp"
#include "editor/buffers.hpp"
#include "editor/keyinput.hpp"
#include "editor/model.hpp"

namespace tovra::bench {

struct KeyScene {
  std::unique_ptr<editor::Model> model = editor::NewModel(nullptr);

  explicit KeyScene(std::string text) {
    editor::AddBuffer(model.get(), false);
    setText(current(), std::move(text));
  }
  buffer::Buffer& current() { return *model->BM.Current(); }
  void key(std::string_view name) { editor::HandleKeyInput(model.get(), editor::KeyInput{name, false, ""}); }
  void text(std::string_view t) {
    const std::string name = "Rune[" + std::string(t) + "]";
    editor::HandleKeyInput(model.get(), editor::KeyInput{name, true, t});
  }
  void count(std::string_view digits) {
    for (char d : digits) text(std::string(1, d));
  }
  int64_t line() { return buffer::LineCol(current(), current().CM.Primary().Offset).Line.value(); }
};

}  // namespace tovra::bench

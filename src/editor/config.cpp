/*
 * Derives the editor's base style from the two main colours and builds the other styles here on
 * top of it. StyleDefault is a stored result, so a changed main colour reaches it only through
 * ReloadConfig, while other colour strings are converted when a style is asked for. CachedStyle
 * compares the base as well as the strings, so a reload that changes the base makes it convert
 * again.
 */
#include "editor/config.hpp"

#include "core/unicode.hpp"
#include "editor/model.hpp"

namespace tovra::editor {

using platform::term::Style;

Config DefaultConfig() {
  Config config;
  core::fillDefaults(config);
  config.StyleDefault = Style()
                            .Foreground(ColorFromString(config.Colors.MainForeground))
                            .Background(ColorFromString(config.Colors.MainBackground));
  return config;
}

void ReloadConfig(Model* model) {
  Config& config = model->Config;
  config.StyleDefault = config.StyleDefault.Background(ColorFromString(config.Colors.MainBackground));
  config.StyleDefault = config.StyleDefault.Foreground(ColorFromString(config.Colors.MainForeground));
  if (model->Screen != nullptr) model->Screen->SetStyle(config.StyleDefault);
}

Style StyleWithColors(const Config& config, std::string_view foreground, std::string_view background) {
  return config.StyleDefault.Foreground(ColorFromString(foreground)).Background(ColorFromString(background));
}

Style StyleWithBackground(const Config& config, std::string_view background) {
  return config.StyleDefault.Background(ColorFromString(background));
}

Style CachedStyle::WithColors(const Config& config, std::string_view foreground, std::string_view background) {
  // The flag records which method filled the cache: a background-only style keeps the base
  // foreground, so it must not answer a two-colour request whose strings happen to match.
  if (!holds(config, true, foreground, background))
    keep(config, true, foreground, background, StyleWithColors(config, foreground, background));
  return style_;
}

Style CachedStyle::WithBackground(const Config& config, std::string_view background) {
  if (!holds(config, false, {}, background))
    keep(config, false, {}, background, StyleWithBackground(config, background));
  return style_;
}

void CachedStyle::keep(const Config& config, bool withForeground, std::string_view foreground,
                       std::string_view background, Style style) {
  valid_ = true;
  withForeground_ = withForeground;
  // Copied so that holds notices a changed base; the strings are copied too, because the views may
  // not outlive the call.
  base_ = config.StyleDefault;
  foreground_.assign(foreground);
  background_.assign(background);
  style_ = style;
}

std::string snakeToCamel(std::string_view key) {
  const std::string lower = core::ToLower(key);
  std::string out;
  out.reserve(lower.size());
  std::string_view rest = lower;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('_');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Leading, trailing and doubled underscores leave empty parts, which vanish: '_tab__width'
    // gives 'TabWidth'.
    if (part.empty()) continue;
    const core::Decoded first = core::DecodeRune(part);
    // The size tells an undecodable byte from a genuine U+FFFD, which takes three bytes in UTF-8
    // and goes the normal way.
    if (first.rune == core::RuneError && first.size == 1) {
      out += part;  // an invalid byte has no upper case; keep it as it is
    } else {
      core::AppendRune(out, core::ToUpper(first.rune));
      out += part.substr(first.size);
    }
  }
  return out;
}

}  // namespace tovra::editor

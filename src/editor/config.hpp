#pragma once
// The editor's configuration: the base style, twenty-four colour strings and
// three properties. Every field declares its default with the field (the
// member initialiser), and each record lists its fields once in a static
// `Fields` table, which serves both the exit dump and the script host's table
// reader (script/table.hpp).
//
// Colours are kept as strings. Drawing keeps each style it converted beside
// the strings it came from (CachedStyle) and converts again when they
// differ, so a change shows on the next frame without anything to
// invalidate.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "core/fields.hpp"
#include "platform/term/screen.hpp"

namespace tovra::editor {

struct Model;

struct Colors {
  std::string MainBackground = "#0E142E";
  std::string MainForeground = "#dddddd";
  std::string LineNumberBackground = "#090603";
  std::string LineNumberForeground = "#dddddd";
  std::string CursorColor = "#777777";
  std::string CursorColorWrite = "#dddddd";
  std::string PaletteBarBackground = "#3b3b3b";
  std::string PaletteBarForeground = "#dddddd";
  std::string PaletteInputBackground = "#090603";
  std::string PaletteInputForeground = "#dddddd";
  std::string InfoMsgBackground = "#090603";
  std::string InfoMsgForeground = "#dddddd";
  std::string WarnMsgBackground = "#090603";
  std::string WarnMsgForeground = "#efc541";
  std::string ErrorMsgBackground = "#090603";
  std::string ErrorMsgForeground = "#ff5e56";
  std::string WorkspaceBackground = "#3b3b3b";
  std::string WorkspaceForeground = "#b9b9b9";
  std::string WorkspaceBackgroundActive = "#dddddd";
  std::string WorkspaceForegroundActive = "#3b3b3b";
  std::string TabBackground = "#3b3b3b";
  std::string TabForeground = "#b9b9b9";
  std::string TabBackgroundActive = "#3b3b3b";
  std::string TabForegroundActive = "#dddddd";

  static constexpr auto Fields = std::make_tuple(
      core::Field{"MainBackground", &Colors::MainBackground}, core::Field{"MainForeground", &Colors::MainForeground},
      core::Field{"LineNumberBackground", &Colors::LineNumberBackground},
      core::Field{"LineNumberForeground", &Colors::LineNumberForeground},
      core::Field{"CursorColor", &Colors::CursorColor}, core::Field{"CursorColorWrite", &Colors::CursorColorWrite},
      core::Field{"PaletteBarBackground", &Colors::PaletteBarBackground},
      core::Field{"PaletteBarForeground", &Colors::PaletteBarForeground},
      core::Field{"PaletteInputBackground", &Colors::PaletteInputBackground},
      core::Field{"PaletteInputForeground", &Colors::PaletteInputForeground},
      core::Field{"InfoMsgBackground", &Colors::InfoMsgBackground},
      core::Field{"InfoMsgForeground", &Colors::InfoMsgForeground},
      core::Field{"WarnMsgBackground", &Colors::WarnMsgBackground},
      core::Field{"WarnMsgForeground", &Colors::WarnMsgForeground},
      core::Field{"ErrorMsgBackground", &Colors::ErrorMsgBackground},
      core::Field{"ErrorMsgForeground", &Colors::ErrorMsgForeground},
      core::Field{"WorkspaceBackground", &Colors::WorkspaceBackground},
      core::Field{"WorkspaceForeground", &Colors::WorkspaceForeground},
      core::Field{"WorkspaceBackgroundActive", &Colors::WorkspaceBackgroundActive},
      core::Field{"WorkspaceForegroundActive", &Colors::WorkspaceForegroundActive},
      core::Field{"TabBackground", &Colors::TabBackground}, core::Field{"TabForeground", &Colors::TabForeground},
      core::Field{"TabBackgroundActive", &Colors::TabBackgroundActive},
      core::Field{"TabForegroundActive", &Colors::TabForegroundActive});
};

struct Properties {
  int64_t GutterWidth = 4;
  bool TabSpaces = false;
  int64_t TabWidthSpaces = 4;

  static constexpr auto Fields = std::make_tuple(core::Field{"GutterWidth", &Properties::GutterWidth},
                                                 core::Field{"TabSpaces", &Properties::TabSpaces},
                                                 core::Field{"TabWidthSpaces", &Properties::TabWidthSpaces});
};

struct Config {
  // Derived from MainForeground/MainBackground by DefaultConfig and
  // ReloadConfig; it has no declared default of its own, so it is not in the
  // field table.
  platform::term::Style StyleDefault;
  tovra::editor::Colors Colors;
  tovra::editor::Properties Properties;

  static constexpr auto Fields =
      std::make_tuple(core::Field{"Colors", &Config::Colors}, core::Field{"Properties", &Config::Properties});
};

// A configuration with every default; StyleDefault is the plain default style
// with the main colours.
Config DefaultConfig();

// Applies MainBackground, then MainForeground to Config.StyleDefault (the
// rest of the style stays) and makes the result the screen's default style.
// A model without a screen only updates its configuration.
void ReloadConfig(Model* model);

// A colour string as a screen colour: the CSS Level 4 names other than
// "cyan" and "magenta" (exact, lower case; the sixteen basic names are the
// terminal's palette entries 0 to 15), '#rrggbb' in either case, and the
// terminal's default colour for everything else.
platform::term::Color ColorFromString(std::string_view text);

// The base style with both colours or the background replaced by converted
// colour strings.
platform::term::Style StyleWithColors(const Config& config, std::string_view foreground, std::string_view background);
platform::term::Style StyleWithBackground(const Config& config, std::string_view background);

// One use of StyleWithColors or StyleWithBackground, kept with the base style
// and the colour strings it was made from: while they compare equal the style
// is given back without converting the strings again, so a frame compares a
// few short strings instead of parsing them, and a changed string (from a
// script or the configuration) takes effect at its next use.
class CachedStyle {
 public:
  platform::term::Style WithColors(const Config& config, std::string_view foreground, std::string_view background);
  platform::term::Style WithBackground(const Config& config, std::string_view background);

 private:
  bool holds(const Config& config, bool withForeground, std::string_view foreground,
             std::string_view background) const {
    return valid_ && withForeground_ == withForeground && base_ == config.StyleDefault && foreground_ == foreground &&
           background_ == background;
  }
  void keep(const Config& config, bool withForeground, std::string_view foreground, std::string_view background,
            platform::term::Style style);

  bool valid_ = false;
  bool withForeground_ = false;
  platform::term::Style base_;
  std::string foreground_;
  std::string background_;
  platform::term::Style style_;
};

// 'gutter_width' -> 'GutterWidth': lower-cases the key, splits it at "_",
// upper-cases the first letter of every non-empty part, joins the parts.
std::string snakeToCamel(std::string_view key);

}  // namespace tovra::editor

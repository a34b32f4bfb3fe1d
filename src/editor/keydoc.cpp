/*
 * Generates the key and command tables from the live key map and splices them into a document
 * between marker lines. FillKeyDocTables walks the document line by line and asks KeyDocTable for
 * each table a marker names. That picks an action list, whose bindings or command names become
 * rows, and table lays the rows out. Cells are already formatted when they reach table, which adds
 * only the frame and, for roff, turns the description into a sentence.
 */
#include "editor/keydoc.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/keyname.hpp"
#include "editor/keymap.hpp"

namespace tovra::editor {
namespace {

// A binding as the user presses it: the key as written, or the chord's keys
// one after the other.
std::string keysOf(const Binding& b) {
  if (b.Type == BindingSingle) return b.Single;
  std::string out;
  for (const std::string& k : b.Chord) out += (out.empty() ? "" : " ") + k;
  return out;
}

// Puts each space-separated key in its own code span, so the chord 'ctrl+k s' shows as two spans.
// The loop has no condition of its own: the last word is the one where find returns npos, and
// substr then clamps its length to the end of the text.
std::string markdownCode(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (size_t space = text.find(' ');; space = text.find(' ', start)) {
    out += (out.empty() ? "`" : " `") + std::string(text.substr(start, space - start)) + "`";
    if (space == std::string_view::npos) return out;
    start = space + 1;
  }
}

// Roff: backticked words bold, backslashes and hyphens escaped, the first
// letter capitalised and a full stop at the end.
std::string roffSentence(std::string_view text) {
  std::string out;
  bool bold = false;
  for (char c : text) {
    if (c == '`') {
      out += bold ? "\\fR" : "\\fB";
      bold = !bold;
    } else if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The cast matters: toupper is undefined for a negative char, which a byte of a UTF-8 sequence
  // can be.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out + ".";
}

// The newline belongs to the result, so table can append the sentence directly and it starts on
// its own line.
std::string roffKeys(std::string_view keys) { return ".B \"" + std::string(keys) + "\"\n"; }

struct Row {
  std::string keys;  // Markdown: code spans; roff: the .B line
  std::string what;
};

std::string table(const std::vector<Row>& rows, std::string_view heading, DocFormat format) {
  std::string out;
  if (format == DocFormat::Markdown) {
    out = "| " + std::string(heading) + " | what it does |\n|---|---|\n";
    for (const Row& r : rows) out += "| " + r.keys + " | " + r.what + " |\n";
  } else {
    for (const Row& r : rows) out += ".TP\n" + r.keys + roffSentence(r.what) + "\n";
  }
  return out;
}

std::string keysTable(const std::vector<Action>& set, DocFormat format) {
  std::vector<Row> rows;
  for (const Action& a : set) {
    if (a.Bindings.empty()) continue;
    std::string keys;
    for (const Binding& b : a.Bindings) {
      const std::string pressed = keysOf(b);
      if (format == DocFormat::Markdown) {
        // Alternative bindings of one action share a cell, separated by slashes, while the keys of
        // one chord are separated by spaces only.
        keys += (keys.empty() ? "" : " / ") + markdownCode(pressed);
      } else {
        keys += roffKeys(pressed);
      }
    }
    rows.push_back({keys, a.Description});
  }
  return table(rows, "key", format);
}

// Every command once, at the action the palette finds for it.
std::string commandsTable(const ActionManager& am, DocFormat format) {
  std::vector<Row> rows;
  // A local index is built because Indexed() may rebuild the manager's own one and so cannot be
  // called on a const manager.
  KeyIndex index;
  index.Build(am.Sets());
  for (const ActionList* set : {&am.Common, &am.Normal, &am.Insert}) {
    for (const Action& a : *set) {
      if (!a.Callback || a.Commands.empty()) continue;
      std::string names;
      for (const std::string& c : a.Commands) {
        // Compares addresses, not contents: FindCommand returns a pointer into the same vectors
        // this loop walks, so the loop variable must stay a reference. A name that an earlier
        // action already claimed is left out here, as the palette would run that other action.
        if (index.FindCommand(am.Sets(), core::StandardizeBinding(c)) != &a) continue;
        if (format == DocFormat::Markdown) {
          names += (names.empty() ? "`/" : ", `/") + c + "`";
        } else {
          if (!names.empty()) names += ' ';
          names += '/';
          names += c;
        }
      }
      // Every name went to earlier actions, so a row would describe a command nobody can reach
      // under it.
      if (names.empty()) continue;
      rows.push_back({format == DocFormat::Markdown ? names : roffKeys(names), a.Description});
    }
  }
  return table(rows, "command", format);
}

struct Markers {
  std::string_view open, close;
};

Markers markersOf(DocFormat format) {
  if (format == DocFormat::Markdown) return {"<!-- table: ", " -->"};
  // A roff comment runs to the end of the line and needs no closing part; the empty close matches
  // any line ending.
  return {".\\\" table: ", ""};
}

}  // namespace

std::string KeyDocTable(const ActionManager& am, std::string_view name, DocFormat format) {
  // An empty result is how FillKeyDocTables recognises an unknown name.
  if (name == "keys common") return keysTable(am.Common, format);
  if (name == "keys normal") return keysTable(am.Normal, format);
  if (name == "keys write") return keysTable(am.Insert, format);
  if (name == "keys palette") return keysTable(am.Palette, format);
  if (name == "commands") return commandsTable(am, format);
  return "";
}

std::expected<std::string, core::Error> FillKeyDocTables(const ActionManager& am, std::string_view document,
                                                         DocFormat format) {
  const Markers m = markersOf(format);
  const std::string endLine = std::string(m.open) + "end" + std::string(m.close);
  std::string out;
  size_t at = 0;
  while (at < document.size()) {
    size_t lineEnd = document.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = document.size();
    const std::string_view line = document.substr(at, lineEnd - at);
    // Copies the line with its newline. The min covers a last line without one: for the document
    // 'abc', lineEnd is 3 and 3 bytes are copied, not 4.
    out.append(document.substr(at, std::min(lineEnd + 1, document.size()) - at));
    at = lineEnd + 1;
    if (!line.starts_with(m.open) || !line.ends_with(m.close) || line == endLine) continue;
    // What remains between the markers is the name: a 24-character Markdown line less 12 for the
    // opening and 4 for the closing leaves the 8 of 'commands'.
    const std::string_view name = line.substr(m.open.size(), line.size() - m.open.size() - m.close.size());
    const std::string generated = KeyDocTable(am, name, format);
    if (generated.empty()) return std::unexpected(core::Error("unknown table \"" + std::string(name) + "\""));
    // If the opening marker was the last line, at may lie one past the document's size; find then
    // returns npos and the missing end is reported.
    const size_t end = document.find(endLine, at);
    if (end == std::string_view::npos || (end > 0 && document[end - 1] != '\n')) {
      return std::unexpected(core::Error("table \"" + std::string(name) + "\" has no end marker"));
    }
    out += generated;
    // Skips the old table but not the end marker, which the next round copies as an ordinary line.
    // The output therefore keeps both markers and can be filled again.
    at = end;
  }
  return out;
}

}  // namespace tovra::editor

// Writes the key and command tables of the README and the manual page from
// the key map, or checks that they are as the key map has them.
//   tovra_keydoc write|check FILE...
// A file whose name ends in ".md" is Markdown, any other roff.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "editor/action.hpp"
#include "editor/keydoc.hpp"

using namespace tovra;

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode != "write" && mode != "check")) {
    std::fprintf(stderr, "usage: tovra_keydoc write|check FILE...\n");
    return 2;
  }
  const editor::ActionManager am = editor::DefaultActionManager();
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read\n", path.c_str());
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string old = text.str();
    const auto format = path.ends_with(".md") ? editor::DocFormat::Markdown : editor::DocFormat::Roff;
    const auto filled = editor::FillKeyDocTables(am, old, format);
    if (!filled) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), filled.error().Message().c_str());
      return 1;
    }
    if (*filled == old) continue;
    if (mode == "check") {
      std::fprintf(stderr, "%s: the key tables differ from the key map; run make docs\n", path.c_str());
      status = 1;
      continue;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *filled;
    std::printf("%s: key tables written\n", path.c_str());
  }
  return status;
}

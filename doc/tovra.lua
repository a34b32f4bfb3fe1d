-- An example ~/.config/tovra/tovra.lua. Copy it there and change what you like:
--   mkdir -p ~/.config/tovra && cp tovra.lua ~/.config/tovra/
-- Errors in this script are shown on the editor's last row; start-up goes on.

-- The built-in script leaves its colours in the global table `colors`;
-- change some and hand the table back. A colour is "#rrggbb", one of the
-- sixteen basic names ("black", "red", ... "white", drawn in the terminal's
-- own palette) or a CSS name such as "cornflowerblue"; anything else is the
-- terminal's default colour.
colors.MainBackground = "#1e1e2e"
colors.LineNumberForeground = "gray"
colors.ErrorMsgForeground = "tomato"
tv.config.set("colors", colors)

-- Properties: a table replaces them all (what it leaves out gets its
-- default), a snake_case key sets one.
tv.config.set("properties", { GutterWidth = 5, TabSpaces = true, TabWidthSpaces = 2 })
tv.config.set("tab_width_spaces", 4)

tv.config.reload()

-- A tree-sitter grammar, built as a shared object from its parser source:
--   cc -shared -fPIC -O2 -Isrc src/parser.c -o ~/.local/lib/tree-sitter-json.so
-- (add src/scanner.c when the grammar has one). Uncomment to register it.
--
-- local function read(path)
--   local file = assert(io.open(path, "rb"))
--   local text = file:read("*a")
--   file:close()
--   return text
-- end
-- local home = os.getenv("HOME")
-- tv.syntax.registerLang({
--   name = "json",
--   parser_path = home .. "/.local/lib/tree-sitter-json.so",
--   query = read(home .. "/.local/share/tree-sitter-json/queries/highlights.scm"),
-- })

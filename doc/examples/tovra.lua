-- An example ~/.config/tovra/tovra.lua. Copy it there and change what you like:
--   mkdir -p ~/.config/tovra
--   cp /usr/share/doc/tovra/examples/tovra.lua ~/.config/tovra/
-- Errors in this script are shown on the editor's last row; start-up goes on.

-- The built-in script leaves its colours in the global table `colors`;
-- change some and hand the table back. A colour is "#rrggbb", one of the
-- sixteen basic names ("black", "red", ... "white", drawn in the terminal's
-- own palette) or a CSS name such as "cornflowerblue"; anything else is the
-- terminal's default colour.
colors.MainBackground = "#1e1e2e"       -- the text and the gutter
colors.CursorColor = "cornflowerblue"   -- the cursors in normal mode
colors.ErrorMsgForeground = "tomato"    -- an error on the last row
colors.TabForegroundActive = "gold"     -- the label of the pane's active tab
tv.config.set("colors", colors)

-- A wider line-number column; one property by its snake_case name.
tv.config.set("gutter_width", 5)

-- Applies the main colours to the screen at once.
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

#pragma once
// The script host: one Lua 5.1 state for the process, the global `tv` through
// which scripts reach the editor, a module searcher for files beside the
// running script, and the two start-up scripts.
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "syntax/registry.hpp"

struct lua_State;

namespace tovra::editor {
struct Model;
struct Colors;
struct Properties;
}  // namespace tovra::editor

namespace tovra::script {

class Table;

// A script that runs longer than this at start-up is stopped.
inline constexpr std::chrono::milliseconds DefaultRunTimeLimit{5000};
// A run that its time limit cannot stop (one long C call, an error handler
// that never returns) ends the editor this long after the limit, with the
// terminal given back and the script's place on standard error.
inline constexpr std::chrono::milliseconds WatchdogGrace{1000};

class ExtensionManager {
 public:
  lua_State* L = nullptr;  // null once closed
  editor::Model* M = nullptr;
  // Scripts that ran to the end without error, in order: the path of a file,
  // the name of an embedded script or of a script text.
  std::vector<std::string> LoadedFiles;
  // While a script file runs: its directory; otherwise empty.
  std::string currentDiskDir;
  // While an embedded script runs: its directory in the embedded set; otherwise empty.
  std::string currentEmbedDir;
  // How long one load may run before it fails with an error saying it ran
  // too long.
  std::chrono::milliseconds RunTimeLimit = DefaultRunTimeLimit;
  // The languages that tv.syntax.registerLang registered.
  syntax::Registry Languages;
  // What the scripts printed, as the message line shows it.
  std::string Printed;

  // A host with a fresh state (all standard libraries open) for `model`;
  // nothing is registered or run yet.
  explicit ExtensionManager(editor::Model& model);
  ExtensionManager(const ExtensionManager&) = delete;
  ExtensionManager& operator=(const ExtensionManager&) = delete;
  ~ExtensionManager();

  // Makes the global `tv` with `tv.config` and `tv.syntax`.
  void registerAPI();
  // Inserts the relative module searcher as entry 2 of package.loaders.
  void registerExtensionSearcher();

  // Runs a script file; an error is the interpreter's text. Only a regular
  // file is read (opening one never waits); anything else fails like a
  // missing file, "cannot open PATH: Not a regular file".
  MaybeError LoadFile(std::string_view path);
  // Runs the embedded script "lua/" + name.
  MaybeError LoadEmbeddedFile(std::string_view name);
  // Runs a script text, recorded in LoadedFiles under `name`.
  MaybeError LoadString(std::string_view name, std::string_view source);
  // Closes the state; afterwards the loaders fail with "lua state is closed".
  // Closing runs the scripts' finalizers.
  void Close();
  // Lets go of the state without closing it, for the end of the process: no
  // finalizer of a script runs, so none can hold the editor's exit. The
  // state stays reachable, as memory in use, until the process ends; the
  // host then acts as closed.
  void LeaveOpen();
};

// Creates the host for the model and runs the embedded "lua/init.lua", then
// the user's ".config/tovra/tovra.lua" under the home directory. A failing
// script is reported as an error message on the message line. The host
// functions registered in the state point at the returned host, so keep it
// alive as long as the model if scripts may still be called.
std::unique_ptr<ExtensionManager> NewExtensionManager(editor::Model& model,
                                                      std::chrono::milliseconds runTimeLimit = DefaultRunTimeLimit);

// Start-up without a script of the user's to run. ReportUnreadableUserScript
// reads the user's script at `path`; when that fails (most often there is no
// such file) it reports the error NewExtensionManager would report for it
// and answers true. The host can then be made later by
// NewExtensionManagerWithoutUserScript, which runs "lua/init.lua" only: that
// script sets every value the model starts with, so the model looks the same
// before it as after.
bool ReportUnreadableUserScript(editor::Model& model, const std::string& path);
std::unique_ptr<ExtensionManager> NewExtensionManagerWithoutUserScript(
    editor::Model& model, std::chrono::milliseconds runTimeLimit = DefaultRunTimeLimit);

// The user's script: ".config/tovra/tovra.lua" under $HOME, or under the
// password database's home directory when HOME is unset or empty.
std::expected<std::string, Error> UserScriptPath();

// A new Colors / Properties with every default, then filled from the table's
// entries named exactly like the fields.
std::expected<editor::Colors, Error> parseColors(const Table& table);
std::expected<editor::Properties, Error> parseProperties(const Table& table);

// Host functions and tables, on the host's state.
int HandleSet(ExtensionManager& host, lua_State* L);  // tv.config.set(key, value)
void GetConfigTable(ExtensionManager& host);          // pushes the table tv.config
void GetSyntaxTable(ExtensionManager& host);          // pushes the table tv.syntax

}  // namespace tovra::script

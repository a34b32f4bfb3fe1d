// What a script may not do to the editor around it. Standard input and
// output are the terminal the editor draws on (output also carries the exit
// report), so the standard library's reads of standard input or of a
// terminal, and its writes to standard output or to a terminal, are refused
// with a script error; print shows its text on the message line instead.
// A script cannot end the process (os.exit) nor take away the hook that
// keeps its time (debug.sethook).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "editor/palette.hpp"
#include "script/extension_internal.hpp"
#include "script/lua_helpers.hpp"

namespace tovra::script {
namespace {

// The guards' upvalues: the library's own function, the text of the
// refusal, and for a function that works on a default file, the library
// function that answers that file (io.input or io.output).
constexpr int originalUpvalue = 1;
constexpr int refusalUpvalue = 2;
constexpr int defaultFileUpvalue = 3;

// Raises the guard's refusal with the script line in front.
int refuse(lua_State* L) {
  luaL_where(L, 1);
  lua_pushvalue(L, lua_upvalueindex(refusalUpvalue));
  lua_concat(L, 2);
  return lua_error(L);
}

// Runs the library's function in the guard's own call frame, so that its
// errors still name it and the script line ("bad argument #1 to 'read'").
// That holds for the functions guarded here: none has upvalues of its own,
// and the guard shares its environment, where the io library keeps the
// default files.
int callOriginal(lua_State* L) { return lua_tocfunction(L, lua_upvalueindex(originalUpvalue))(L); }

enum class Access { Read, Write };

// Whether the value at `index` is an open file of the io library that a
// script may not use so: to read, standard input or a terminal; to write,
// standard output or a terminal. Anything else is left to the library,
// which reports a closed file or a wrong argument itself.
bool keptFromScripts(lua_State* L, int index, Access access) {
  auto* handle = static_cast<FILE**>(lua_touserdata(L, index));
  if (handle == nullptr || lua_getmetatable(L, index) == 0) return false;
  luaL_getmetatable(L, LUA_FILEHANDLE);
  const bool isFile = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  if (!isFile || *handle == nullptr) return false;
  const int fd = fileno(*handle);
  return fd == (access == Access::Read ? STDIN_FILENO : STDOUT_FILENO) || isatty(fd) == 1;
}

bool defaultFileKeptFromScripts(lua_State* L, Access access) {
  lua_pushvalue(L, lua_upvalueindex(defaultFileUpvalue));
  lua_call(L, 0, 1);
  const bool kept = keptFromScripts(L, -1, access);
  lua_pop(L, 1);
  return kept;
}

template <Access access>
int guardFile(lua_State* L) {
  return keptFromScripts(L, 1, access) ? refuse(L) : callOriginal(L);
}

template <Access access>
int guardDefaultFile(lua_State* L) {
  return defaultFileKeptFromScripts(L, access) ? refuse(L) : callOriginal(L);
}

// io.lines(): the default input; io.lines(name): the file it opened, which
// its iterator holds.
int guardLines(lua_State* L) {
  if (lua_isnoneornil(L, 1)) return guardDefaultFile<Access::Read>(L);
  const int results = callOriginal(L);
  if (lua_getupvalue(L, -1, 1) != nullptr) {
    const bool kept = keptFromScripts(L, -1, Access::Read);
    lua_pop(L, 1);
    if (kept) return refuse(L);
  }
  return results;
}

// dofile() and loadfile() without a name read standard input.
int guardNamedLoad(lua_State* L) { return lua_isnoneornil(L, 1) ? refuse(L) : callOriginal(L); }

// Replaces the library function `name` of the table at `table` by `guard`,
// which keeps the original's environment.
void install(lua_State* L, int table, const char* name, lua_CFunction guard, const char* refusal,
             const char* defaultFile = nullptr) {
  lua_getfield(L, table, name);
  const int original = lua_gettop(L);
  if (!lua_iscfunction(L, original)) {
    lua_pop(L, 1);
    return;
  }
  // A plain refusal keeps no way to the function it refuses.
  if (guard == refuse) {
    lua_pushnil(L);
  } else {
    lua_pushvalue(L, original);
  }
  lua_pushstring(L, refusal);
  int upvalues = 2;
  if (defaultFile != nullptr) {
    lua_getglobal(L, "io");
    lua_getfield(L, -1, defaultFile);
    lua_remove(L, -2);
    ++upvalues;
  }
  lua_pushcclosure(L, guard, upvalues);
  lua_getfenv(L, original);
  lua_setfenv(L, -2);
  lua_setfield(L, table, name);
  lua_pop(L, 1);
}

#define READ_REFUSED " refused: a script cannot read standard input or a terminal"
#define WRITE_REFUSED \
  " refused: a script cannot write to standard output or a terminal; print shows text on the message line"

void guardIo(lua_State* L) {
  lua_getglobal(L, "io");
  if (lua_istable(L, -1)) {
    const int io = lua_gettop(L);
    install(L, io, "read", guardDefaultFile<Access::Read>, "io.read" READ_REFUSED, "input");
    install(L, io, "lines", guardLines, "io.lines" READ_REFUSED, "input");
    install(L, io, "write", guardDefaultFile<Access::Write>, "io.write" WRITE_REFUSED, "output");
  }
  lua_pop(L, 1);
  luaL_getmetatable(L, LUA_FILEHANDLE);
  if (lua_istable(L, -1)) {
    const int methods = lua_gettop(L);
    install(L, methods, "read", guardFile<Access::Read>, "file:read" READ_REFUSED);
    install(L, methods, "lines", guardFile<Access::Read>, "file:lines" READ_REFUSED);
    install(L, methods, "write", guardFile<Access::Write>, "file:write" WRITE_REFUSED);
  }
  lua_pop(L, 1);
}

void guardBase(lua_State* L) {
  install(L, LUA_GLOBALSINDEX, "dofile", guardNamedLoad, "dofile" READ_REFUSED);
  install(L, LUA_GLOBALSINDEX, "loadfile", guardNamedLoad, "loadfile" READ_REFUSED);
  lua_getglobal(L, "os");
  if (lua_istable(L, -1)) install(L, lua_gettop(L), "exit", refuse, "os.exit refused: a script cannot end the editor");
  lua_pop(L, 1);
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    const int debug = lua_gettop(L);
    install(L, debug, "sethook", refuse, "debug.sethook refused: a script cannot change the hook that keeps its time");
    install(L, debug, "debug", refuse, "debug.debug" READ_REFUSED);
  }
  lua_pop(L, 1);
}

#undef READ_REFUSED
#undef WRITE_REFUSED

// The message line shows one row, so each printed line is set after the
// ones before with " | " between, a tab between values shown as a space.
// Bounded, as a script may print in a loop until its time runs out.
constexpr std::size_t printedLimit = 4096;

void appendPrinted(std::string& shown, std::string_view line) {
  if (shown.size() >= printedLimit) return;
  if (!shown.empty()) shown += " | ";
  for (char c : line) {
    if (c == '\n') {
      shown += " | ";
    } else {
      shown += c == '\t' ? ' ' : c;
    }
  }
  if (shown.size() > printedLimit) shown.resize(printedLimit);
}

// print(...): the values as Lua's print writes them (through the global
// tostring, separated by tabs), shown on the message line.
int scriptPrint(lua_State* L) {
  const int count = lua_gettop(L);
  lua_getglobal(L, "tostring");
  lua_pushliteral(L, "");
  for (int i = 1; i <= count; ++i) {
    if (i > 1) lua_pushliteral(L, "\t");
    lua_pushvalue(L, count + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (lua_isstring(L, -1) == 0) return luaL_error(L, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
    lua_concat(L, i > 1 ? 3 : 2);
  }
  ExtensionManager& host = boundHost(L);
  appendPrinted(host.Printed, StackString(L, -1));
  editor::Notify(host.M, editor::MessageLevel::Info, host.Printed);
  return 0;
}

}  // namespace

void installGuards(ExtensionManager& host) {
  lua_State* L = host.L;
  guardIo(L);
  guardBase(L);
  pushHostFunction(host, scriptPrint);
  lua_setglobal(L, "print");
}

}  // namespace tovra::script

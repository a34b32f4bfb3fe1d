// The script host: the Lua state, running scripts in protected mode, and the
// start-up sequence.
#include "script/extension.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "editor/model.hpp"
#include "editor/palette.hpp"
#include "platform/embed/embed.hpp"
#include "platform/file/file.hpp"
#include "platform/term/watchdog.hpp"
#include "script/embedded.hpp"
#include "script/extension_internal.hpp"
#include "script/extension_paths.hpp"
#include "script/lua_helpers.hpp"

namespace tovra::script {

using editor::Model;

namespace {

// Scripts share one heap with a fixed budget, so a runaway script (a string
// grown without end, say) gets Lua's "not enough memory" error instead of
// exhausting the machine. A run also has a time budget, checked by a hook
// every thousand instructions, so a script that never ends cannot keep
// the editor from starting. Both live with the allocator, where a hook finds
// them from any coroutine of the state.
constexpr size_t luaMemoryLimit = size_t{256} << 20;
constexpr int instructionsPerCheck = 1000;

using Clock = std::chrono::steady_clock;

struct StateLimits {
  size_t used = 0;
  Clock::time_point deadline;
  std::chrono::milliseconds runTime{0};
  bool expired = false;
};

void* budgetedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
  auto* limits = static_cast<StateLimits*>(ud);
  if (newSize == 0) {
    std::free(ptr);
    limits->used -= oldSize;
    return nullptr;
  }
  if (newSize > oldSize && newSize - oldSize > luaMemoryLimit - limits->used) return nullptr;
  void* grown = std::realloc(ptr, newSize);
  if (grown != nullptr) limits->used = limits->used - oldSize + newSize;
  return grown;
}

StateLimits& limitsOf(lua_State* L) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  return *static_cast<StateLimits*>(ud);
}

// "more than 5 s" or "more than 1500 ms", into a plain C buffer.
void formatRunTime(char* out, std::size_t size, std::chrono::milliseconds runTime) {
  long long ms = runTime.count();
  if (ms % 1000 == 0) {
    std::snprintf(out, size, "more than %lld s", ms / 1000);
  } else {
    std::snprintf(out, size, "more than %lld ms", ms);
  }
}

// "PATH:LINE: script ran too long (more than 5 s) and was stopped", with the
// place where the script was when its time ran out (`ar` filled with "Sl").
// Plain C buffers only: pushing may raise a Lua error, which would skip C++
// destructors.
void pushTooLongError(lua_State* L, const lua_Debug* ar, std::chrono::milliseconds runTime) {
  char where[LUA_IDSIZE + 32] = "";
  if (ar->currentline > 0) std::snprintf(where, sizeof where, "%s:%d: ", ar->short_src, ar->currentline);
  char limit[64];
  formatRunTime(limit, sizeof limit, runTime);
  lua_pushfstring(L, "%sscript ran too long (%s) and was stopped", where, limit);
}

// Tells the watchdog where a call is made from: the nearest script line
// (a C function such as pcall may stand between). Made at every call, so
// that one long C call is reported at the line that made it.
void noteCallingLine(lua_State* L) {
  lua_Debug caller;
  for (int level = 1; lua_getstack(L, level, &caller) != 0; ++level) {
    if (lua_getinfo(L, "Sl", &caller) != 0 && caller.currentline > 0) {
      platform::term::Watchdog::NotePlace(caller.short_src, caller.currentline);
      return;
    }
  }
}

constexpr int hookEvents = LUA_MASKCOUNT | LUA_MASKCALL;

// Every thousand instructions, and at every call, the hook notes where the
// script is for the watchdog. Once the run's time is up, every instruction
// raises the error, in this coroutine and in any other the hook reaches, so
// that a pcall around an endless loop cannot catch it and go on.
void timeHook(lua_State* L, lua_Debug* ar) {
  if (ar->event != LUA_HOOKCOUNT) {
    noteCallingLine(L);
    return;
  }
  if (lua_getinfo(L, "Sl", ar) != 0) {
    platform::term::Watchdog::NotePlace(ar->short_src, ar->currentline);
  } else {
    ar->currentline = -1;  // the error then names no place
  }
  StateLimits& limits = limitsOf(L);
  if (!limits.expired && Clock::now() < limits.deadline) return;
  limits.expired = true;
  lua_sethook(L, timeHook, hookEvents, 1);
  pushTooLongError(L, ar, limits.runTime);
  lua_error(L);  // no C++ object of this frame is alive: lua_error does not return
}

// What the watchdog says when a run outlives its time and the grace.
std::string tooLongToStop(std::chrono::milliseconds runTime) {
  char limit[64];
  formatRunTime(limit, sizeof limit, runTime);
  return std::string("script ran too long (") + limit + ") and could not be stopped";
}

// The name of the chunk on top of the stack, for the watchdog until the
// hook notes a line.
void noteChunk(lua_State* L) {
  lua_Debug chunk;
  lua_pushvalue(L, -1);
  if (lua_getinfo(L, ">S", &chunk) != 0) platform::term::Watchdog::NotePlace(chunk.short_src, 0);
}

// Gives the run of the chunk on top of the stack its time budget, and takes
// it away again. The hook stops what runs as script code; the watchdog,
// past the budget and a grace, ends the editor when something the hook
// cannot reach holds the run (one long C call, an error handler or a
// finalizer, which run with hooks off).
class TimeBudget {
 public:
  TimeBudget(lua_State* L, std::chrono::milliseconds runTime)
      : L_(L), watchdog_(runTime + WatchdogGrace, tooLongToStop(runTime)) {
    noteChunk(L);
    StateLimits& limits = limitsOf(L);
    limits.runTime = runTime;
    limits.deadline = Clock::now() + runTime;
    limits.expired = false;
    lua_sethook(L, timeHook, hookEvents, instructionsPerCheck);
  }
  ~TimeBudget() {
    lua_sethook(L_, nullptr, 0, 0);
    limitsOf(L_).expired = false;
  }
  TimeBudget(const TimeBudget&) = delete;
  TimeBudget& operator=(const TimeBudget&) = delete;

 private:
  lua_State* L_;
  platform::term::Watchdog watchdog_;
};

// The key under which the message handler is kept in the registry.
char messageHandlerKey;

// Appends Lua's traceback to the error text. Its upvalue is the original
// debug.traceback, so a script that replaces the global does not change it.
int messageHandler(lua_State* L) {
  if (!lua_isstring(L, 1)) {
    PushValueText(L, 1);
    lua_replace(L, 1);
  }
  if (!lua_isfunction(L, lua_upvalueindex(1))) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 2);  // start at the function that raised the error
  lua_call(L, 2, 1);
  return 1;
}

void installMessageHandler(lua_State* L) {
  lua_pushlightuserdata(L, &messageHandlerKey);
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
  }
  lua_pushcclosure(L, messageHandler, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// The text of the error value on top of the stack, which is popped.
Error popError(lua_State* L) {
  PushValueText(L, -1);
  std::string text(StackString(L, -1));
  lua_pop(L, 2);
  return Error(std::move(text));
}

// Runs the compiled chunk on top of the stack in protected mode, for at
// most `runTime`.
MaybeError runProtected(lua_State* L, std::chrono::milliseconds runTime) {
  TimeBudget budget(L, runTime);
  int chunk = lua_gettop(L);
  lua_pushlightuserdata(L, &messageHandlerKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_insert(L, chunk);
  int status = lua_pcall(L, 0, 0, chunk);
  lua_remove(L, chunk);
  if (status != 0) return popError(L);
  return std::nullopt;
}

MaybeError closedState() { return Error("lua state is closed"); }

// Puts a directory field back when a load ends, however it ends.
class RestoreOnExit {
 public:
  RestoreOnExit(std::string& field, std::string value) : field_(field), saved_(field) { field_ = std::move(value); }
  ~RestoreOnExit() { field_ = std::move(saved_); }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  std::string& field_;
  std::string saved_;
};

void reportScriptError(Model& model, const Error& error) {
  editor::NotifyFailure(&model, "Lua error " + error.Message());
}

}  // namespace

ExtensionManager::ExtensionManager(Model& model) : M(&model) {
  auto* limits = new StateLimits;
  L = lua_newstate(budgetedAlloc, limits);
  if (L == nullptr) {
    delete limits;
    return;
  }
  luaL_openlibs(L);
  installMessageHandler(L);
  installGuards(*this);
}

ExtensionManager::~ExtensionManager() { Close(); }

void ExtensionManager::Close() {
  if (L == nullptr) return;
  void* limits = nullptr;
  lua_getallocf(L, &limits);
  lua_close(L);
  delete static_cast<StateLimits*>(limits);
  L = nullptr;
}

void ExtensionManager::LeaveOpen() {
  if (L == nullptr) return;
  // Never freed: the pointers keep the states reachable for a leak checker.
  static auto* leftOpen = new std::vector<lua_State*>;
  leftOpen->push_back(L);
  L = nullptr;
}

void ExtensionManager::registerAPI() {
  if (L == nullptr) return;
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "tv");
  GetConfigTable(*this);
  lua_setfield(L, -2, "config");
  GetSyntaxTable(*this);
  lua_setfield(L, -2, "syntax");
  lua_pop(L, 1);
}

void ExtensionManager::registerExtensionSearcher() {
  if (L == nullptr) return;
  int top = lua_gettop(L);
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      int loaders = lua_gettop(L);
      for (int i = static_cast<int>(lua_objlen(L, loaders)); i >= 2; i--) {
        lua_rawgeti(L, loaders, i);
        lua_rawseti(L, loaders, i + 1);
      }
      pushExtensionSearcher(*this);
      lua_rawseti(L, loaders, 2);
    }
  }
  lua_settop(L, top);
}

MaybeError ExtensionManager::LoadFile(std::string_view path) {
  if (L == nullptr) return closedState();
  RestoreOnExit dir(currentDiskDir, dirPart(path));
  std::string pathString(path);
  if (loadScriptFile(L, pathString) != 0) return popError(L);
  if (MaybeError error = runProtected(L, RunTimeLimit)) return error;
  LoadedFiles.push_back(std::move(pathString));
  return std::nullopt;
}

MaybeError ExtensionManager::LoadEmbeddedFile(std::string_view name) {
  if (L == nullptr) return closedState();
  std::string path = joinPath("lua", name);
  auto content = platform::embed::ReadFile(EmbeddedFiles(), path);
  if (!content) {
    return Error("failed to read embedded script " + std::string(name) + ": " + content.error().Message(),
                 content.error());
  }
  RestoreOnExit dir(currentEmbedDir, dirPart(path));
  std::string chunkName = "@" + path;
  if (luaL_loadbuffer(L, content->data(), content->size(), chunkName.c_str()) != 0) {
    return popError(L);
  }
  if (MaybeError error = runProtected(L, RunTimeLimit)) return error;
  LoadedFiles.emplace_back(name);
  return std::nullopt;
}

MaybeError ExtensionManager::LoadString(std::string_view name, std::string_view source) {
  if (L == nullptr) return closedState();
  if (luaL_loadbuffer(L, source.data(), source.size(), "=<string>") != 0) return popError(L);
  if (MaybeError error = runProtected(L, RunTimeLimit)) return error;
  LoadedFiles.emplace_back(name);
  return std::nullopt;
}

std::expected<std::string, Error> UserScriptPath() {
  auto home = homeDirectory();
  if (!home) return std::unexpected(home.error());
  return joinPath(*home, ".config/tovra/tovra.lua");
}

std::unique_ptr<ExtensionManager> NewExtensionManagerWithoutUserScript(Model& model,
                                                                       std::chrono::milliseconds runTimeLimit) {
  auto host = std::make_unique<ExtensionManager>(model);
  host->RunTimeLimit = runTimeLimit;
  host->registerAPI();
  host->registerExtensionSearcher();
  if (MaybeError error = host->LoadEmbeddedFile("init.lua")) reportScriptError(model, *error);
  return host;
}

std::unique_ptr<ExtensionManager> NewExtensionManager(Model& model, std::chrono::milliseconds runTimeLimit) {
  auto host = NewExtensionManagerWithoutUserScript(model, runTimeLimit);
  auto userScript = UserScriptPath();
  if (!userScript) {
    reportScriptError(model, userScript.error());
  } else if (MaybeError error = host->LoadFile(*userScript)) {
    reportScriptError(model, *error);
  }
  return host;
}

bool ReportUnreadableUserScript(Model& model, const std::string& path) {
  auto text = platform::file::ReadWholeFile(path);
  if (text) return false;
  reportScriptError(model, Error(cannotOpenText(path, text.error())));
  return true;
}

}  // namespace tovra::script

#pragma once
// The structural dumps written at exit: the workspaces with their trees of
// containers, and the buffer manager with every buffer's fields.
#include <map>
#include <string>

namespace tovra::buffer {
struct BufferManager;
}
namespace tovra::layout {
struct Workspace;
}
namespace tovra::platform::dump {
class Output;
}

namespace tovra::editor {
struct Model;
}

namespace tovra::app {

std::string DumpWorkspaces(const std::map<int, layout::Workspace>& workspaces);
std::string DumpBufferManager(const buffer::BufferManager& bm);

// The report written after a normal end: the workspaces, a line break, the
// buffer manager, a line break, DebugLog and a line break. Streams to `out`,
// so no part of it is held whole; returns what Output::Flush returns.
int WriteExitReport(const editor::Model& m, platform::dump::Output& out);

}  // namespace tovra::app

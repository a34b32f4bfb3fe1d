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

namespace tovra::app {

std::string DumpWorkspaces(const std::map<int, layout::Workspace>& workspaces);
std::string DumpBufferManager(const buffer::BufferManager& bm);

}  // namespace tovra::app

/*
 * Writes the editor's state as nested, named records through a Dumper. The Dump overloads for the
 * layout and buffer types spell out the fields, while the generic dumpers in platform::dump walk
 * lists and maps and come back to these overloads for the elements. DumpWorkspaces and
 * DumpBufferManager collect the result in a string; WriteExitReport sends the same records
 * straight to an Output. A record, list or string opened here is closed by the function that
 * opened it.
 */
#include "app/dump.hpp"

#include <span>
#include <string_view>

#include "buffer/buffer.hpp"
#include "editor/model.hpp"
#include "layout/layout.hpp"
#include "platform/dump/dump.hpp"

namespace tovra::layout {

using platform::dump::Dumper;

// Found by argument-dependent lookup from the generic list and map dumpers.
void Dump(Dumper& d, SplitType split) { d.Int(static_cast<int64_t>(split)); }
// Declared ahead of its body, since the node overload below calls it for a nested container.
void Dump(Dumper& d, const Container& c);
void Dump(Dumper& d, const ContainerNode& node) {
  if (const Container* c = node.AsContainer())
    Dump(d, *c);
  else if (const ContainerBuffers* leaf = node.AsLeaf())
    platform::dump::Dump(d, *leaf, "ContainerBuffers");
  else
    d.Nil();
}
void Dump(Dumper& d, const Container& c) { platform::dump::Dump(d, c, "Container"); }
void Dump(Dumper& d, const Workspace& ws) { platform::dump::Dump(d, ws, "Workspace"); }

}  // namespace tovra::layout

namespace tovra::buffer {

using platform::dump::Dumper;

void Dump(Dumper& d, const Cursor& c) {
  d.OpenRecord("Cursor");
  d.Name("Offset");
  platform::dump::Dump(d, c.Offset);
  d.Name("Goal");
  platform::dump::Dump(d, c.Goal);
  d.CloseRecord();
}

// A step keeps its edits packed; each is shown as the Edit record it stands for.
void Dump(Dumper& d, const EditView& e) {
  d.OpenRecord("Edit");
  d.Name("Offset");
  d.Int(e.Offset);
  d.Name("Deleted");
  d.String(e.Deleted);
  d.Name("Inserted");
  d.String(e.Inserted);
  d.CloseRecord();
}

// The packed edits and cursor lists are expanded by Views and Unpack first, so that the generic
// dumper gets a list to walk.
void Dump(Dumper& d, const BufferTransformation& t) {
  d.OpenRecord("BufferTransformation");
  d.Name("Edits");
  platform::dump::Dump(d, t.Edits.Views());
  d.Name("CursorsBefore");
  platform::dump::Dump(d, t.CursorsBefore.Unpack());
  d.Name("PrimaryBefore");
  d.Int(t.PrimaryBefore);
  d.Name("CursorsAfter");
  platform::dump::Dump(d, t.CursorsAfter.Unpack());
  d.Name("PrimaryAfter");
  d.Int(t.PrimaryAfter);
  d.CloseRecord();
}

void Dump(Dumper& d, const Buffer& b) {
  d.OpenRecord("Buffer");
  d.Name("Rope");
  // A buffer may have no store; it is then shown as nil, and the remaining fields are still
  // written.
  if (b.Rope) {
    // Straight from the store's pieces: the text is never copied whole.
    d.OpenString();
    b.Rope->ForEachChunk(0, b.Rope->Len(), [&d](std::string_view piece) {
      d.StringPiece(piece);
      return true;
    });
    d.CloseString();
  } else {
    d.Nil();
  }
  d.Name("LI");
  d.OpenRecord("LineIndex");
  d.Name("starts");
  d.OpenList(static_cast<std::size_t>(b.LI.Count()));
  // Line starts arrive in runs, so i carries the list position from one run to the next: after a
  // first run of 3 starts, the second is written from position 3.
  std::size_t i = 0;
  b.LI.ForEachStart([&](std::span<const int64_t> starts) {
    d.IntItems(i, starts);
    i += starts.size();
  });
  d.CloseList();
  d.CloseRecord();
  d.Name("CM");
  d.OpenRecord("CursorManager");
  d.Name("Cursors");
  platform::dump::Dump(d, b.CM.Cursors.Vector());
  d.Name("PrimaryIdx");
  d.Int(b.CM.PrimaryIdx);
  d.CloseRecord();
  d.Name("Path");
  d.String(b.Path);
  d.Name("TopLine");
  d.Int(b.TopLine);
  d.Name("History");
  d.OpenRecord("UndoStack");
  d.Name("done");
  platform::dump::Dump(d, b.History.done);
  d.Name("undone");
  platform::dump::Dump(d, b.History.undone);
  // Closes UndoStack; the call after it closes Buffer itself.
  d.CloseRecord();
  d.CloseRecord();
}

}  // namespace tovra::buffer

namespace tovra::app {

namespace {

void dumpBufferManager(platform::dump::Dumper& d, const buffer::BufferManager& bm) {
  d.OpenRecord("BufferManager");
  d.Name("Buffers");
  platform::dump::Dump(d, bm.Buffers);
  d.Name("CurrentIdx");
  d.Int(bm.CurrentIdx);
  d.Name("PaletteBuffer");
  buffer::Dump(d, bm.PaletteBuffer);
  d.CloseRecord();
}

}  // namespace

std::string DumpWorkspaces(const std::map<int, layout::Workspace>& workspaces) {
  std::string out;
  platform::dump::Dumper d(out);
  platform::dump::Dump(d, workspaces);
  return out;
}

std::string DumpBufferManager(const buffer::BufferManager& bm) {
  std::string out;
  platform::dump::Dumper d(out);
  dumpBufferManager(d, bm);
  return out;
}

// The line breaks and DebugLog go to the Output directly, so the log appears as raw text and not
// as a dumped string. Flush comes last, after the final line break has been put.
int WriteExitReport(const editor::Model& m, platform::dump::Output& out) {
  platform::dump::Dumper d(out);
  platform::dump::Dump(d, m.LM.Workspaces);
  out.Put('\n');
  dumpBufferManager(d, m.BM);
  out.Put('\n');
  out.Append(m.DebugLog);
  out.Put('\n');
  return out.Flush();
}

}  // namespace tovra::app

// Reads the CLIPBOARD selection of an X display: asks the owner for
// UTF8_STRING (then STRING), and follows INCR transfers for large texts, all
// within one deadline.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "platform/clipboard/clipboard.hpp"
#include "core/utf8.hpp"

namespace tovra::platform::clipboard {

using Clock = std::chrono::steady_clock;

struct X11Clipboard::Impl {
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, utf8 = 0, incr = 0, property = 0;

  ~Impl() {
    if (!display) return;
    if (window) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
};

namespace {

// Xlib's default handler ends the process on a protocol error; a failed
// request here only means the transfer failed.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Waits for the next event matching `match` until the deadline.
template <class Match>
bool waitFor(Display* d, Clock::time_point deadline, XEvent& ev, Match match) {
  for (;;) {
    while (XPending(d) > 0) {
      XNextEvent(d, &ev);
      if (match(ev)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
}

struct Property {
  Atom type = None;
  int format = 0;
  std::string bytes;
};

// Reads the whole property and deletes it, which tells an INCR owner to send
// the next chunk.
bool readProperty(Display* d, Window w, Atom prop, Property& out) {
  out = Property{};
  long offset = 0;  // in 32-bit units, as the protocol counts
  for (;;) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, offset, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success) {
      return false;
    }
    out.type = type;
    out.format = format;
    size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    if (data) {
      out.bytes.append(reinterpret_cast<char*>(data), count * unit);
      XFree(data);
    }
    if (after == 0 || type == None) break;
    offset += static_cast<long>(count * (format == 32 ? 1 : unit) / 4);
  }
  XDeleteProperty(d, w, prop);
  XFlush(d);
  return true;
}

std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) core::AppendRune(out, c);
  return out;
}

Error failure(std::string_view why) { return Error("clipboard: " + std::string(why)); }

}  // namespace

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Clipboard::~X11Clipboard() = default;

std::expected<std::unique_ptr<X11Clipboard>, Error> X11Clipboard::Init() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::unexpected(Error("cannot open X display: DISPLAY is not set"));
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(name);
  if (!impl->display) return std::unexpected(Error("cannot open X display \"" + std::string(name) + "\""));
  XSetErrorHandler(ignoreXError);
  Display* d = impl->display;
  impl->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // PropertyChangeMask before any request: INCR chunks are announced by it.
  XSelectInput(d, impl->window, PropertyChangeMask);
  impl->clipboard = XInternAtom(d, "CLIPBOARD", False);
  impl->utf8 = XInternAtom(d, "UTF8_STRING", False);
  impl->incr = XInternAtom(d, "INCR", False);
  impl->property = XInternAtom(d, "TOVRA_SELECTION", False);
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

std::expected<std::string, Error> X11Clipboard::ReadText() {
  Impl& x = *impl_;
  Display* d = x.display;
  if (XGetSelectionOwner(d, x.clipboard) == None) return std::unexpected(failure("no owner holds the clipboard"));
  auto deadline = Clock::now() + Deadline;
  for (Atom target : {x.utf8, static_cast<Atom>(XA_STRING)}) {
    XDeleteProperty(d, x.window, x.property);
    XConvertSelection(d, x.clipboard, target, x.property, x.window, CurrentTime);
    XFlush(d);
    XEvent ev;
    bool answered = waitFor(d, deadline, ev, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.selection == x.clipboard;
    });
    if (!answered) return std::unexpected(failure("the clipboard owner did not answer in time"));
    if (ev.xselection.property == None) continue;  // refused this target; try the next

    Property prop;
    if (!readProperty(d, x.window, x.property, prop)) return std::unexpected(failure("could not read the selection"));
    std::string text;
    if (prop.type == x.incr) {
      for (;;) {
        bool chunk = waitFor(d, deadline, ev, [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.atom == x.property && e.xproperty.state == PropertyNewValue;
        });
        if (!chunk) return std::unexpected(failure("the clipboard owner did not answer in time"));
        if (!readProperty(d, x.window, x.property, prop))
          return std::unexpected(failure("could not read the selection"));
        if (prop.bytes.empty()) break;
        text += prop.bytes;
      }
    } else {
      if (prop.format != 8) return std::unexpected(failure("the clipboard holds no text"));
      text = std::move(prop.bytes);
    }
    if (prop.type == XA_STRING || target == XA_STRING) return latin1ToUtf8(text);
    return text;
  }
  return std::unexpected(failure("the clipboard holds no text"));
}

}  // namespace tovra::platform::clipboard

// Reads the CLIPBOARD selection of an X display: asks the owner for
// UTF8_STRING (then STRING), and follows INCR transfers for large texts, all
// within one deadline. A display that goes away fails the read, never the
// editor: Xlib's way out on a lost connection is exit(1), so that is
// replaced, and the next read connects again.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/utf8.hpp"
#include "platform/clipboard/clipboard.hpp"

namespace tovra::platform::clipboard {

using Clock = std::chrono::steady_clock;

struct X11Clipboard::Impl {
  std::string name;  // the display's name, to connect again
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, utf8 = 0, incr = 0, property = 0;
  // Set when Xlib finds the connection broken; the display is then only
  // closed, and a new one opened by the next read.
  bool lost = false;

  ~Impl();
  bool connect();
  void disconnect();
};

namespace {

// Xlib's default handler ends the process on a protocol error; a failed
// request here only means the transfer failed.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib's default handler for a broken connection prints to the terminal,
// which the editor draws on; the exit handler below decides what follows.
int quietIOError(Display*) { return 0; }

#ifdef TOVRA_HAVE_X_IO_ERROR_EXIT_HANDLER
// Called instead of exit(1): the display is marked lost and every Xlib call
// on it returns at once from now on.
void markLost(Display*, void* impl) { static_cast<X11Clipboard::Impl*>(impl)->lost = true; }
#endif

// Writing to a connection the server has closed raises SIGPIPE, whose
// default action ends the process. While the clipboard talks to the
// server the signal is held back on this thread, and one raised meanwhile
// is taken off again, so a broken connection only fails the write.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeld() {
    if (!alreadyPending_) {
      timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool alreadyPending_ = false;
};

// Whether the server has closed the connection: checked before each read,
// so that a display gone since the last one fails without a request (and,
// where Xlib cannot be kept from exiting, without the exit).
bool peerClosed(Display* d) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  ssize_t n = recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// Waits for the next event matching `match` until the deadline, or until
// the connection is lost.
template <class Match>
bool waitFor(X11Clipboard::Impl& x, Clock::time_point deadline, XEvent& ev, Match match) {
  Display* d = x.display;
  for (;;) {
    while (!x.lost && XPending(d) > 0) {
      XNextEvent(d, &ev);
      if (match(ev)) return true;
    }
    if (x.lost) return false;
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

Error lostFailure() { return failure("the display connection was lost"); }

}  // namespace

bool X11Clipboard::Impl::connect() {
  lost = false;
  display = XOpenDisplay(name.c_str());
  if (!display) return false;
  Display* d = display;
#ifdef TOVRA_HAVE_X_IO_ERROR_EXIT_HANDLER
  XSetIOErrorExitHandler(d, markLost, this);
#endif
  window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // PropertyChangeMask before any request: INCR chunks are announced by it.
  XSelectInput(d, window, PropertyChangeMask);
  // All four in one round trip to the server.
  char clipboardName[] = "CLIPBOARD", utf8Name[] = "UTF8_STRING", incrName[] = "INCR",
       propertyName[] = "TOVRA_SELECTION";
  char* names[] = {clipboardName, utf8Name, incrName, propertyName};
  Atom atoms[4] = {};
  XInternAtoms(d, names, 4, False, atoms);
  clipboard = atoms[0];
  utf8 = atoms[1];
  incr = atoms[2];
  property = atoms[3];
  if (lost) disconnect();
  return display != nullptr;
}

X11Clipboard::Impl::~Impl() {
  SigpipeHeld held;
  disconnect();
}

void X11Clipboard::Impl::disconnect() {
  if (!display) return;
#ifndef TOVRA_HAVE_X_IO_ERROR_EXIT_HANDLER
  // Closing would flush to the gone server, and Xlib would exit; the
  // little the display holds is left behind instead.
  if (lost) {
    display = nullptr;
    window = 0;
    return;
  }
#endif
  // On a lost connection Xlib only frees what it holds.
  if (window && !lost) XDestroyWindow(display, window);
  XCloseDisplay(display);
  display = nullptr;
  window = 0;
}

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Clipboard::~X11Clipboard() = default;

std::expected<std::unique_ptr<X11Clipboard>, Error> X11Clipboard::Init() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::unexpected(Error("cannot open X display: DISPLAY is not set"));
  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(quietIOError);
  SigpipeHeld held;
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  if (!impl->connect()) return std::unexpected(Error("cannot open X display \"" + std::string(name) + "\""));
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

std::expected<std::string, Error> X11Clipboard::ReadText() {
  SigpipeHeld held;
  Impl& x = *impl_;
  if (x.display && (x.lost || peerClosed(x.display))) {
    x.lost = true;
    x.disconnect();
  }
  if (!x.display && !x.connect()) return std::unexpected(lostFailure());
  auto text = readSelection();
  if (x.lost) {
    x.disconnect();
    return std::unexpected(lostFailure());
  }
  return text;
}

std::expected<std::string, Error> X11Clipboard::readSelection() {
  Impl& x = *impl_;
  Display* d = x.display;
  if (XGetSelectionOwner(d, x.clipboard) == None) return std::unexpected(failure("no owner holds the clipboard"));
  auto deadline = Clock::now() + Deadline;
  for (Atom target : {x.utf8, static_cast<Atom>(XA_STRING)}) {
    XDeleteProperty(d, x.window, x.property);
    XConvertSelection(d, x.clipboard, target, x.property, x.window, CurrentTime);
    XFlush(d);
    XEvent ev;
    bool answered = waitFor(x, deadline, ev, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.selection == x.clipboard;
    });
    if (!answered) return std::unexpected(failure("the clipboard owner did not answer in time"));
    if (ev.xselection.property == None) continue;  // refused this target; try the next

    Property prop;
    if (!readProperty(d, x.window, x.property, prop)) return std::unexpected(failure("could not read the selection"));
    std::string text;
    if (prop.type == x.incr) {
      for (;;) {
        bool chunk = waitFor(x, deadline, ev, [&](const XEvent& e) {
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

// Reads the CLIPBOARD selection of an X display: asks the owner for
// UTF8_STRING (then STRING), and follows INCR transfers for large texts, all
// within one deadline. A display that goes away fails the read, never the
// editor, and the next read connects again.
//
// The protocol is spoken through xcb, which never ends the process on a
// lost connection and sends requests without waiting for their replies:
// connecting costs the one round trip of the connection set-up. The window
// and the atoms are asked for at the first read of the clipboard, so that
// the server has no work of ours to do while the editor starts.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/utf8.hpp"
#include "platform/clipboard/clipboard.hpp"

namespace tovra::platform::clipboard {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::array<std::string_view, 4> atomNames = {"CLIPBOARD", "UTF8_STRING", "INCR", "TOVRA_SELECTION"};

// Replies and events are malloc'ed by xcb and freed by their owner.
template <class T>
struct Freed {
  T* p = nullptr;
  explicit Freed(T* reply) : p(reply) {}
  ~Freed() { std::free(p); }
  Freed(const Freed&) = delete;
  Freed& operator=(const Freed&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace

struct X11Clipboard::Impl {
  std::string name;  // the display's name, to connect again
  xcb_connection_t* connection = nullptr;
  // The screen the window goes on, from the connection set-up.
  xcb_window_t root = 0;
  xcb_visualid_t rootVisual = 0;
  xcb_window_t window = 0;
  xcb_atom_t clipboard = 0, utf8 = 0, incr = 0, property = 0;

  ~Impl();
  bool connect();
  // Makes the window and asks for the atoms, once per connection, then
  // reads the atoms' replies.
  bool prepare();
  bool lost() const { return connection != nullptr && xcb_connection_has_error(connection) != 0; }
  void disconnect();
};

namespace {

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
// so that a display gone since the last one fails without a request.
bool peerClosed(xcb_connection_t* c) {
  pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  ssize_t n = recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// Waits for the next event matching `match` until the deadline, or until
// the connection is lost. Errors of requests sent without a reply arrive
// as events too and match nothing.
template <class Match>
bool waitFor(X11Clipboard::Impl& x, Clock::time_point deadline, Match match) {
  xcb_connection_t* c = x.connection;
  for (;;) {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
      Freed<xcb_generic_event_t> event(raw);
      if (match(*raw)) return true;
    }
    if (x.lost()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
}

std::uint8_t eventType(const xcb_generic_event_t& e) { return e.response_type & 0x7f; }

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  int format = 0;
  std::string bytes;
};

// Reads the whole property and deletes it, which tells an INCR owner to send
// the next chunk.
bool readProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, Property& out) {
  out = Property{};
  std::uint32_t offset = 0;  // in 32-bit units, as the protocol counts
  for (;;) {
    auto cookie = xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 20);
    Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply) return false;
    out.type = reply->type;
    out.format = reply->format;
    const int length = xcb_get_property_value_length(reply.p);
    out.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.p)), static_cast<std::size_t>(length));
    if (reply->bytes_after == 0 || reply->type == XCB_ATOM_NONE) break;
    offset += static_cast<std::uint32_t>(length) / 4;
  }
  xcb_delete_property(c, w, prop);
  xcb_flush(c);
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
  int screenNumber = 0;
  connection = xcb_connect(name.c_str(), &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    connection = nullptr;
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    disconnect();
    return false;
  }
  root = screens.data->root;
  rootVisual = screens.data->root_visual;
  return true;
}

bool X11Clipboard::Impl::prepare() {
  if (window != 0) return true;
  window = xcb_generate_id(connection);
  // PropertyChangeMask from the start: INCR chunks are announced by it.
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    rootVisual, XCB_CW_EVENT_MASK, &events);
  std::array<xcb_intern_atom_cookie_t, atomNames.size()> cookies{};
  for (std::size_t i = 0; i < atomNames.size(); ++i) {
    cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(atomNames[i].size()), atomNames[i].data());
  }
  std::array<xcb_atom_t, atomNames.size()> atoms{};
  bool all = true;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    Freed<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
    if (reply) atoms[i] = reply->atom;
    all = all && reply;
  }
  clipboard = atoms[0];
  utf8 = atoms[1];
  incr = atoms[2];
  property = atoms[3];
  return all;
}

X11Clipboard::Impl::~Impl() {
  SigpipeHeld held;
  disconnect();
}

void X11Clipboard::Impl::disconnect() {
  if (!connection) return;
  if (window && !lost()) xcb_destroy_window(connection, window);
  xcb_disconnect(connection);
  connection = nullptr;
  window = 0;
}

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Clipboard::~X11Clipboard() = default;

std::expected<std::unique_ptr<X11Clipboard>, Error> X11Clipboard::Init() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::unexpected(Error("cannot open X display: DISPLAY is not set"));
  SigpipeHeld held;
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  if (!impl->connect()) return std::unexpected(Error("cannot open X display \"" + std::string(name) + "\""));
  return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

std::expected<std::string, Error> X11Clipboard::ReadText() {
  SigpipeHeld held;
  Impl& x = *impl_;
  if (x.connection && (x.lost() || peerClosed(x.connection))) x.disconnect();
  if (!x.connection && !x.connect()) return std::unexpected(lostFailure());
  if (!x.prepare()) {
    x.disconnect();
    return std::unexpected(lostFailure());
  }
  std::expected<std::string, Error> text;
  try {
    text = readSelection();
  } catch (const std::bad_alloc&) {
    // The owner goes on sending the rest into our property, which a later
    // read would take for its own: that read starts on a new connection.
    x.disconnect();
    throw;
  }
  if (x.lost()) {
    x.disconnect();
    return std::unexpected(lostFailure());
  }
  return text;
}

std::expected<std::string, Error> X11Clipboard::readSelection() {
  Impl& x = *impl_;
  xcb_connection_t* c = x.connection;
  {
    Freed<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x.clipboard), nullptr));
    if (!owner) return std::unexpected(lostFailure());
    if (owner->owner == XCB_NONE) return std::unexpected(failure("no owner holds the clipboard"));
  }
  auto deadline = Clock::now() + Deadline;
  for (xcb_atom_t target : {x.utf8, static_cast<xcb_atom_t>(XCB_ATOM_STRING)}) {
    xcb_delete_property(c, x.window, x.property);
    xcb_convert_selection(c, x.window, x.clipboard, target, x.property, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_atom_t answeredWith = XCB_ATOM_NONE;
    bool answered = waitFor(x, deadline, [&](const xcb_generic_event_t& e) {
      if (eventType(e) != XCB_SELECTION_NOTIFY) return false;
      const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
      if (notify.selection != x.clipboard) return false;
      answeredWith = notify.property;
      return true;
    });
    if (!answered) return std::unexpected(failure("the clipboard owner did not answer in time"));
    if (answeredWith == XCB_ATOM_NONE) continue;  // refused this target; try the next

    Property prop;
    if (!readProperty(c, x.window, x.property, prop)) return std::unexpected(failure("could not read the selection"));
    std::string text;
    if (prop.type == x.incr) {
      for (;;) {
        bool chunk = waitFor(x, deadline, [&](const xcb_generic_event_t& e) {
          if (eventType(e) != XCB_PROPERTY_NOTIFY) return false;
          const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
          return notify.atom == x.property && notify.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!chunk) return std::unexpected(failure("the clipboard owner did not answer in time"));
        if (!readProperty(c, x.window, x.property, prop))
          return std::unexpected(failure("could not read the selection"));
        if (prop.bytes.empty()) break;
        text += prop.bytes;
      }
    } else {
      if (prop.format != 8) return std::unexpected(failure("the clipboard holds no text"));
      text = std::move(prop.bytes);
    }
    if (prop.type == XCB_ATOM_STRING || target == XCB_ATOM_STRING) return latin1ToUtf8(text);
    return text;
  }
  return std::unexpected(failure("the clipboard holds no text"));
}

}  // namespace tovra::platform::clipboard

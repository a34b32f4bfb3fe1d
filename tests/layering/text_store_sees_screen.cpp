// Must not compile: the text store lies below the platform, so the terminal
// screen's header is not on its include path. The first include shows that
// the store's own headers are.
#include "buffer/buffer.hpp"
#include "platform/term/screen.hpp"

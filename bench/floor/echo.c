/* The key-latency floor: a statically linked program that puts its terminal
 * in raw mode and writes back every byte it reads, so the time from a key to
 * its echo is the pseudo-terminal's own. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios raw;
  if (tcgetattr(0, &raw) != 0) return 1;
  cfmakeraw(&raw);
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 1;
  static const char ready[] = "NORMAL";
  if (write(1, ready, sizeof ready - 1) < 0) return 1;
  char buf[4096];
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    if (write(1, buf, (size_t)n) != n) return 1;
  }
}

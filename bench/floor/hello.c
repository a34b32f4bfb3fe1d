/* The start-up floor: a statically linked program that writes one line to
 * its terminal, the least any program shown in a terminal can do. */
#include <unistd.h>

int main(void) {
  static const char line[] = "NORMAL\r\n";
  return write(1, line, sizeof line - 1) == sizeof line - 1 ? 0 : 1;
}

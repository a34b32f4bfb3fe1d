// Program entry. Start-up, the event loop and the exit routine come with the
// running editor; until then the program says so and ends.
#include <cstdio>

int main() {
  std::fputs("tovra: the editor is not built yet\n", stdout);
  return 1;
}

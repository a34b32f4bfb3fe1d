// Program entry: the one run of the editor.
#include "app/session.hpp"

int main() {
  tovra::app::Session session;
  tovra::app::StartUp(session);
  return tovra::app::RunToTheEnd(session);
}

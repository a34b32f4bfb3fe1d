#pragma once
// The bytes on the terminal's wake pipe: each ends the owner's wait for
// input and says why.
namespace tovra::platform::term {

enum class Wake : char {
  Resized = 'W',       // the terminal's size changed
  Continued = 'C',     // after any stop: the terminal is taken again
  EndingSignal = 'E',  // the first routed ending signal
  Quit = 'Q',          // the screen is finalised: the reader ends
};

}  // namespace tovra::platform::term

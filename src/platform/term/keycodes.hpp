#pragma once
// Key codes and modifier parameters of the terminal protocols (xterm,
// modifyOtherKeys, fixterms, kitty), turned into key events.
#include <optional>
#include <string>

#include "platform/term/screen.hpp"

namespace tovra::platform::term {

// A Unicode scalar value, and one that is not a control character.
bool isScalar(long c);
bool isPrintable(long c);

// The xterm modifier parameter m (absent is 1): m - 1 is a bit set.
ModMask modsFromParam(long m);
// A single byte below 0x80 that is not part of a sequence.
KeyEvent asciiKey(unsigned char b);
// The final byte of CSI/SS3 arrows, Home, End, Center and F1 to F4.
std::optional<Key> legacyLetterKey(char final);
// The number of a CSI n ~ key.
std::optional<Key> tildeKey(long n);
// A key given by its code (kitty CSI u, fixterms, modifyOtherKeys), with
// the text the terminal gave and the shifted code (-1 when absent).
std::optional<KeyEvent> codeKey(long code, ModMask mods, std::string text, long shifted);

}  // namespace tovra::platform::term

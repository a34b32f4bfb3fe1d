#pragma once
// Canonical key names: the one form in which key bindings and palette command
// names are compared.
#include <string>
#include <string_view>

namespace tovra::core {

// Splits at every "+", lower-cases each part (full Unicode), turns "backtab"
// into "shift+tab", unwraps "rune[...]", sorts the parts by their bytes and
// joins them with "+": 'Shift+Ctrl+Rune[S]' and 'ctrl+shift+s' both give
// 'ctrl+s+shift'.
std::string StandardizeBinding(std::string_view name);

}  // namespace tovra::core

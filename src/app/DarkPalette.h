#pragma once

#include <QPalette>

namespace quenlo {

// The palette of the toolkit's own parts (menus, tooltips, dialogs, scroll bars, the folder dialog),
// dark whatever the desktop's setting, in the window's colours.
QPalette darkPalette();

}  // namespace quenlo

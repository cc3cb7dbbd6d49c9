// The font of every window: Tahoma 8 pt (11 pixels at 96 dpi, the size the fixed layouts are
// drawn for), Wine's Tahoma when it is installed, else the closest sans serif face present.
#pragma once

#include <QString>

namespace reduzer {

// Registers the Tahoma files when present and makes the font the application's font. Returns
// the family actually used.
QString UseDealerFont();

}  // namespace reduzer

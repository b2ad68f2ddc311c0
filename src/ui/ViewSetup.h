#pragma once

class QQmlEngine;

namespace quenlo {

// Makes the views loadable in `engine`: installs the icon provider, which the Quenlo module cannot
// declare. Call before loading any view; QuenloWindow and MainView then need their `services` as an
// initial property.
void setUpViews(QQmlEngine& engine);

}  // namespace quenlo

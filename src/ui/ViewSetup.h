#pragma once

class QQmlEngine;

namespace quenlo {

// Makes the views loadable in `engine`: registers the model type MusicPlayer and the
// PlayerServicesSource that carries its services in the Quenlo module (they live in the playback
// library, which knows nothing of QML modules) and installs the icon provider. Call before loading
// any view; QuenloWindow and MainView then need their `services` as an initial property.
void setUpViews(QQmlEngine& engine);

}  // namespace quenlo

#pragma once

class QQmlEngine;

namespace quenlo {

// Makes the views loadable in `engine`: registers the model type MusicPlayer in the Quenlo module
// (it lives in the playback library, which knows nothing of QML modules) and installs the icon
// provider. Call before loading any view.
void setUpViews(QQmlEngine& engine);

}  // namespace quenlo

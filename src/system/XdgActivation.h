#pragma once

#include <QString>
#include <QtWaylandClient/QWaylandClientExtensionTemplate>

#include "qwayland-xdg-activation-v1.h"

class QWindow;

namespace quenlo {

// The compositor's xdg-activation, through which a Wayland client asks for one of its windows to be
// brought forward. Qt's own request needs the window's input focus to get a token, which a window on
// another workspace lacks; this asks for a token of its own, without an input event, and spends it at
// once. The compositor then focuses the window or marks it urgent, as its policy says.
class XdgActivation final : public QWaylandClientExtensionTemplate<XdgActivation>,
                            public QtWayland::xdg_activation_v1 {
    Q_OBJECT

public:
    // Binds at once when the compositor offers the protocol; isActive() tells whether it does.
    XdgActivation();
    ~XdgActivation() override;

    // Asks the compositor to activate `window`, which must be shown. Returns before the answer.
    void activateWindow(QWindow& window);
};

}  // namespace quenlo

/*
 * Asks the compositor for an activation token tied to the window's surface and app id, then sends
 * that token back with the surface to have the window activated. The answer arrives later as an
 * event, so each request lives in its own heap object until its handler has run.
 */
#include "system/XdgActivation.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace quenlo {
namespace {

constexpr int kVersion = 1;

wl_surface* surfaceOf(QWindow& window) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window)) : nullptr;
}

// One token request: done() carries the token the compositor granted.
class ActivationToken final : public QObject, public QtWayland::xdg_activation_token_v1 {
    Q_OBJECT

public:
    explicit ActivationToken(::xdg_activation_token_v1* token) : QtWayland::xdg_activation_token_v1(token) {}
    ~ActivationToken() override { destroy(); }

signals:
    void done(const QString& token);

protected:
    void xdg_activation_token_v1_done(const QString& token) override { emit done(token); }
};

}  // namespace

XdgActivation::XdgActivation() : QWaylandClientExtensionTemplate<XdgActivation>(kVersion) {
    initialize();
}

XdgActivation::~XdgActivation() {
    // Without a bound protocol object there is nothing to send the destroy request on.
    if (isInitialized()) destroy();
}

void XdgActivation::activateWindow(QWindow& window) {
    wl_surface* surface = surfaceOf(window);
    if (!isActive() || !surface) return;
    auto* token = new ActivationToken(get_activation_token());
    token->set_surface(surface);
    token->set_app_id(QGuiApplication::desktopFileName());
    connect(token, &ActivationToken::done, this,
            [this, token, target = QPointer<QWindow>(&window)](const QString& value) {
                // The window may have gone, or lost its surface, while the compositor answered.
                if (wl_surface* current = target ? surfaceOf(*target) : nullptr) activate(value, current);
                // The handler runs inside this object's own event callback, so the deletion has to
                // wait for the event loop.
                token->deleteLater();
            });
    // The commit ends the token's setup: surface and app id must be set before it.
    token->commit();
}

}  // namespace quenlo

#include "XdgActivation.moc"

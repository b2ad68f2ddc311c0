#include "system/WindowRaiser.h"

#include <QGuiApplication>
#include <QWindow>

#include "system/XdgActivation.h"

namespace quenlo {

WindowRaiser::WindowRaiser() : m_wayland(QGuiApplication::platformName() == QLatin1String("wayland")) {
    if (m_wayland) m_activation = std::make_unique<XdgActivation>();
}

WindowRaiser::~WindowRaiser() = default;

bool WindowRaiser::canRaise() const {
    return !m_wayland || m_activation->isActive();
}

void WindowRaiser::raise(QWindow& window) {
    window.show();
    // Qt spends a token the launcher handed over (XDG_ACTIVATION_TOKEN) in its own request.
    if (!m_wayland || qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")) {
        window.raise();
        window.requestActivate();
        return;
    }
    m_activation->activateWindow(window);
}

}  // namespace quenlo

#pragma once

#include <memory>

class QWindow;

namespace quenlo {

class XdgActivation;

// Brings the application's window forward when the desktop asks (MPRIS Raise). On X11 the window
// raises and activates itself. On Wayland only the compositor may do that: the window asks through
// xdg-activation, spending the launcher's token when one was given, else one of its own; without
// xdg-activation it cannot be raised at all.
class WindowRaiser {
public:
    // Call with the GUI application made: the platform decides how windows are raised.
    WindowRaiser();
    ~WindowRaiser();

    bool canRaise() const;
    void raise(QWindow& window);

private:
    bool m_wayland = false;
    std::unique_ptr<XdgActivation> m_activation;
};

}  // namespace quenlo

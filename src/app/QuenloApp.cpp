#include "app/QuenloApp.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include "app/FileDialogFolderPanel.h"
#include "app/QuitOnSignal.h"
#include "playback/PlayerServicesSource.h"
#include "system/MprisInstall.h"
#include "system/MprisService.h"
#include "system/RealtimePriority.h"
#include "system/WindowRaiser.h"
#include "ui/DarkUI.h"
#include "ui/ViewSetup.h"

Q_IMPORT_QML_PLUGIN(QuenloPlugin)

namespace quenlo {

QuenloApp::QuenloApp(int& argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("Quenlo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("quenlo"));
    // The Basic style draws every control from the palette, so the window stays dark everywhere.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Qt Quick's software renderer repaints only the regions that changed, so the 300 ms ticker
    // moving the time and the position slider costs a few small repaints instead of whole frames.
    // The window is flat colours, text and icons; nothing in it needs a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_application = std::make_unique<QApplication>(argc, argv);
    // The window's controls and the folder panel's widgets alike.
    QApplication::setPalette(DarkUI::palette());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Quenlo/appicon/quenlo.svg")));
    m_quitOnSignal = std::make_unique<QuitOnSignal>();
    prepareServices();
}

QuenloApp::~QuenloApp() {
    // The model (and with it the settings store) goes with the engine, before the application.
    m_engine.reset();
    m_mpris.reset();
    m_raiser.reset();
}

void QuenloApp::prepareServices() {
    m_mpris = std::make_shared<MprisService>();
    m_raiser = std::make_unique<WindowRaiser>();
    // Without a way to raise the window, the desktop is told it cannot (CanRaise false).
    if (m_raiser->canRaise()) {
        m_mpris->setRaiseHandler([this] {
            if (QQuickWindow* shown = window()) m_raiser->raise(*shown);
        });
    }
    m_folderPanel = std::make_shared<FileDialogFolderPanel>();
    m_services = std::make_unique<PlayerServicesSource>([mpris = m_mpris, panel = m_folderPanel] {
        // The user's settings and PulseAudio, plus the desktop's parts.
        PlayerServices services = PlayerServices::makeDefault();
        services.folderPanel = panel;
        installMprisService(services, mpris);
        installRealtimePriority(services);
        return services;
    });
}

bool QuenloApp::createWindow() {
    m_engine = std::make_unique<QQmlApplicationEngine>();
    setUpViews(*m_engine);
    m_engine->setInitialProperties({{QStringLiteral("services"), QVariant::fromValue(m_services.get())}});
    m_engine->load(QUrl(QStringLiteral("qrc:/Quenlo/QuenloWindow.qml")));
    // The folder panel opens over this window, which it blocks while it is open.
    m_folderPanel->setOwner(window());
    return window() != nullptr;
}

QQuickWindow* QuenloApp::window() const {
    if (!m_engine || m_engine->rootObjects().isEmpty()) return nullptr;
    return qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
}

int QuenloApp::run() {
    const int code = QApplication::exec();
    m_engine.reset();
    return code;
}

}  // namespace quenlo

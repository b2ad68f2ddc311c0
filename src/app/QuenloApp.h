#pragma once

#include <memory>

class QApplication;
class QQmlApplicationEngine;
class QQuickWindow;

namespace quenlo {

class FileDialogFolderPanel;
class MprisService;
class PlayerServicesSource;
class QuitOnSignal;
class WindowRaiser;

// The application: one dark window showing MainView, its menu ("About Quenlo", Quit), the real
// services of the model (the user's settings, PulseAudio, MPRIS, the folder dialog) and a clean end
// on Quit, SIGTERM or SIGINT with the settings on disk.
class QuenloApp {
public:
    // Prepares the process: style, palette, the services the window's model will get. Takes no
    // options of its own; Qt's are left to Qt.
    QuenloApp(int& argc, char** argv);
    ~QuenloApp();

    // Creates the window, handing it the services; false when its views cannot be loaded.
    bool createWindow();
    QQuickWindow* window() const;
    // Runs until Quit or a signal, then lets the window and its model go; returns the exit code.
    int run();

private:
    void prepareServices();

    std::unique_ptr<QApplication> m_application;
    std::unique_ptr<QuitOnSignal> m_quitOnSignal;
    std::shared_ptr<MprisService> m_mpris;
    std::unique_ptr<WindowRaiser> m_raiser;
    std::shared_ptr<FileDialogFolderPanel> m_folderPanel;
    std::unique_ptr<PlayerServicesSource> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

}  // namespace quenlo

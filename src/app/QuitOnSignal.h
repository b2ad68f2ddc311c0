#pragma once

#include <QObject>

class QSocketNotifier;

namespace quenlo {

// Turns SIGTERM and SIGINT into a normal quit of the event loop, so the window and the model are
// torn down as on Quit and the settings reach the disk. The signal handler only writes a byte to a
// socket (async-signal-safe); the quit happens on the main thread.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    static void handleSignal(int signalNumber);
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace quenlo

#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace quenlo {

class MusicPlayer;

// Engine threads and remote-command threads hand their work to the main thread this way: it runs
// there later, and only if the model still exists.
template <typename Work>
void runOnMainThread(QPointer<MusicPlayer> model, Work work) {
    QCoreApplication* mainThreadContext = QCoreApplication::instance();
    if (!mainThreadContext) return;
    QMetaObject::invokeMethod(
        mainThreadContext,
        [model, work = std::move(work)] {
            if (model) work(*model);
        },
        Qt::QueuedConnection);
}

}  // namespace quenlo

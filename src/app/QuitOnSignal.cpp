/*
 * Passes a signal from the handler to the event loop through a socket pair kept in file-scope
 * globals, since a plain handler receives no object pointer; the pair serves one instance at a
 * time.
 */
#include "app/QuitOnSignal.h"

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace quenlo {
namespace {

// [0] is written by the handler, [1] read on the main thread.
int g_signalSockets[2] = {-1, -1};

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    // On failure no handler is installed, so both signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSockets) != 0) return;
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::drain);

    struct sigaction action = {};
    action.sa_handler = &QuitOnSignal::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    // The handlers go first, so that none can write to a closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    for (int& socket : g_signalSockets) {
        if (socket >= 0) ::close(socket);
        socket = -1;
    }
}

void QuitOnSignal::handleSignal(int /*signalNumber*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
}

void QuitOnSignal::drain() {
    char bytes[16];
    // The non-blocking read ends the loop once the socket is empty, so several pending signals
    // lead to one quit.
    while (::read(g_signalSockets[1], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
}

}  // namespace quenlo

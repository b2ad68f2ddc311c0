#include "system/RealtimePriority.h"

#include <algorithm>
#include <functional>

#include <sched.h>
#include <sys/resource.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace quenlo {
namespace {

Q_LOGGING_CATEGORY(realtimeLog, "quenlo.realtime", QtInfoMsg)

// Above every normal thread, below what sound servers take for themselves (RealtimeKit allows 20
// by default).
constexpr int kPriority = 5;
// Real-time CPU time without a blocking call, in microseconds: RealtimeKit's default ceiling. The
// loop thread blocks in poll() every few milliseconds.
constexpr rlim_t kRealtimeBudgetUs = 200000;
constexpr int kBusTimeoutMs = 2000;

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");

// Soft and hard limit at most `budgetUs` (never raised); RealtimeKit refuses a process without it.
bool capRealtimeBudget(rlim_t budgetUs) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    const rlim_t cap = limit.rlim_max == RLIM_INFINITY ? budgetUs : std::min(limit.rlim_max, budgetUs);
    limit.rlim_cur = cap;
    limit.rlim_max = cap;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool setRoundRobin(long threadId, int priority) {
    sched_param parameter{};
    parameter.sched_priority = priority;
    return sched_setscheduler(pid_t(threadId), SCHED_RR | SCHED_RESET_ON_FORK, &parameter) == 0;
}

// Runs `then` on the main thread with the answer (a reply or an error) once it arrives.
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& call,
                  std::function<void(const QDBusMessage&)> then) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kBusTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [then = std::move(then)](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         then(answered->reply());
                     });
}

QDBusMessage propertyCall(const char* name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kService << QString::fromLatin1(name);
    return call;
}

bool failed(const QDBusMessage& answer) {
    if (answer.type() != QDBusMessage::ErrorMessage) return false;
    qCDebug(realtimeLog) << "RealtimeKit:" << answer.errorName() << answer.errorMessage();
    return true;
}

qint64 propertyValue(const QDBusMessage& answer) {
    return answer.arguments().value(0).value<QDBusVariant>().variant().toLongLong();
}

// RealtimeKit's limits first (its budget and highest priority), then the request itself.
void askRealtimeKit(long threadId) {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(realtimeLog) << "no system bus:" << bus.lastError().message();
        return;
    }
    whenAnswered(bus, propertyCall("RTTimeUSecMax"), [bus, threadId](const QDBusMessage& budget) {
        if (failed(budget)) return;
        whenAnswered(
            bus, propertyCall("MaxRealtimePriority"), [bus, threadId, budget](const QDBusMessage& ceiling) {
                if (failed(ceiling)) return;
                const int priority = int(std::min<qint64>(kPriority, propertyValue(ceiling)));
                const qint64 budgetUs = propertyValue(budget);
                if (priority < 1 || budgetUs <= 0 || !capRealtimeBudget(rlim_t(budgetUs))) return;
                QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                                   QStringLiteral("MakeThreadRealtime"));
                call << QVariant::fromValue(quint64(threadId)) << QVariant::fromValue(quint32(priority));
                whenAnswered(bus, call,
                             [](const QDBusMessage& answer) { static_cast<void>(failed(answer)); });
            });
    });
}

}  // namespace

void requestRealtimePriority(long threadId) {
    if (threadId <= 0) return;
    if (capRealtimeBudget(kRealtimeBudgetUs) && setRoundRobin(threadId, kPriority)) return;
    askRealtimeKit(threadId);
}

void installRealtimePriority(PlayerServices& services) {
    services.onAudioThreadStarted = &requestRealtimePriority;
}

}  // namespace quenlo

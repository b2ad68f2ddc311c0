#pragma once

// CPU time of processes, from /proc, for the benchmarks that report a player's and the sound server's
// share of a core.
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QStringList>

namespace quenlo::bench {

// CPU seconds the process has used, user and system; 0 when it can't be read.
inline double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    // Fields after the command (which may hold spaces): state is field 3, utime 14, stime 15.
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds the sound server's processes have used (QUENLO_BENCH_SERVER_PIDS, space-separated:
// PulseAudio, or PipeWire and pipewire-pulse).
inline double serverCpuSeconds() {
    double seconds = 0;
    for (const QString& pid : qEnvironmentVariable("QUENLO_BENCH_SERVER_PIDS").split(' ', Qt::SkipEmptyParts))
        seconds += cpuSeconds(pid.toLongLong());
    return seconds;
}

}  // namespace quenlo::bench

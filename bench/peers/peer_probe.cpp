// Drives one player over MPRIS and times each action until its effect is on the sink's monitor. The
// player was started before the probe (no process start inside a timed span) with the same playlist:
//   01-tone.mp3 (a long 1 kHz tone), 02-seek.mp3 (5 s of silence, then the tone),
//   03-join-a.wav + 04-join-b.wav and 05-join-a.mp3 + 06-join-b.mp3 (one tone cut in two).
//
//   peer_probe first-play NAME          one trial: the first play after the player started
//   peer_probe session NAME REPETITIONS every other measure
// NAME is the player's name on the bus after org.mpris.MediaPlayer2. (a prefix). Prints one line per
// trial, "<measure> <milliseconds> <seconds since the player started>" ("none" when the recording did
// not show the effect); "click-<measure> <ratio>" for each control, its largest sample-to-sample step
// over the tone's own; and, over a stretch of undisturbed playing, "cpu <percent of one core>",
// "rss <MB>" and "dropouts <dips in the tone>".
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include "HeardMeasures.h"
#include "MprisPlayer.h"
#include "ProcessCpu.h"
#include "support/AudioAnalysis.h"

using namespace quenlo::bench;
using Clock = MonitorCapture::Clock;

namespace {

constexpr int kSettleMs = 700;       // between actions: longer than any latency measured here
constexpr double kSeekSilence = 1;   // a position inside 02-seek.mp3's silence
constexpr double kSeekTone = 6;      // a position inside its tone
constexpr int kSteadySeconds = 20;   // CPU, RSS and dropouts are read over this much undisturbed playing
constexpr int kClickWindowMs = 600;  // a control's effect, fade included, is on the monitor within this
// The files' tone: half of full scale, which ffmpeg spreads over the two channels at 1/sqrt(2) each.
const double kToneAmplitude = 0.5 * std::sqrt(0.5);
constexpr double kToneFrequency = 1000;

void settle(int milliseconds = kSettleMs) {
    QThread::msleep(ulong(milliseconds));
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QThread::msleep(10);
    }
    return true;
}

// What the trials saw, printed once the capture is analysed. A trial without a result is judged for a
// click only.
struct Trial {
    QString measure;
    Clock::time_point at;
    std::function<std::optional<double>(const MonitorCapture&)> result;
    bool judgeClick = true;
};

// When the player's process started, on the probe's clock, from /proc (10 ms resolution).
Clock::time_point processStart(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) return Clock::now();
    const QString text = QString::fromLatin1(stat.readAll());
    // Field 22 is the start time in clock ticks since boot; the fields counted from state (field 3).
    const double startedAt =
        text.mid(text.lastIndexOf(')') + 2).split(' ').value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    const double now = QString::fromLatin1(uptime.readAll()).split(' ').value(0).toDouble();
    return Clock::now() -
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(now - startedAt));
}

// The tone's own largest step between neighbouring samples at full level, or as heard over a steady
// stretch, whichever is larger.
double toneStep(const MonitorCapture& capture, Clock::time_point from, Clock::time_point until) {
    return std::max(quenlo::analysis::toneStep(kToneAmplitude, kToneFrequency, MonitorCapture::kSampleRate),
                    heard::largestStep(capture, from, until));
}

void print(const QString& line) {
    QTextStream(stdout) << line << "\n";
}

// Why a trial's effect was not found: the level before the action and after it.
void describeUnseen(const MonitorCapture& capture, const Trial& trial) {
    const auto& samples = capture.samples();
    const int64_t frame = std::clamp<int64_t>(capture.frameAt(trial.at), 0, int64_t(samples.size()));
    const auto peakOf = [&](int64_t from, int64_t to) {
        float peak = 0;
        for (int64_t i = std::max<int64_t>(0, from); i < std::min<int64_t>(to, int64_t(samples.size())); ++i)
            peak = std::max(peak, std::fabs(samples[size_t(i)]));
        return peak;
    };
    const int64_t rate = MonitorCapture::kSampleRate;
    QTextStream(stderr) << "peer_probe: " << trial.measure << " not seen; peak in the 50 ms before "
                        << peakOf(frame - rate / 20, frame) << ", after "
                        << peakOf(frame, int64_t(samples.size())) << ", "
                        << (int64_t(samples.size()) - frame) * 1000 / rate << " ms recorded after\n";
}

void report(const MonitorCapture& capture, const std::vector<Trial>& trials, Clock::time_point started,
            double reference) {
    for (const Trial& trial : trials) {
        const QString age =
            QString::number(std::chrono::duration<double>(trial.at - started).count(), 'f', 1);
        if (trial.result) {
            const auto result = trial.result(capture);
            print(trial.measure + " " + (result ? QString::number(*result, 'f', 2) : QStringLiteral("none")) +
                  " " + age);
            if (!result) describeUnseen(capture, trial);
        }
        if (trial.judgeClick) {
            const double step = heard::largestStep(capture, trial.at - heard::kDatingLead,
                                                   trial.at + std::chrono::milliseconds(kClickWindowMs));
            print("click-" + trial.measure + " " + QString::number(step / reference, 'f', 2) + " " + age);
        }
    }
}

double residentMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Plays undisturbed; CPU (the player's and the server's) and RSS are printed now, and the stretch is
// returned for the dropouts.
std::pair<Clock::time_point, Clock::time_point> steadyPlaying(const MprisPlayer& player) {
    const qint64 pid = player.processId();
    const double cpuBefore = cpuSeconds(pid);
    const double serverBefore = serverCpuSeconds();
    const auto start = Clock::now();
    settle(kSteadySeconds * 1000);
    const auto end = Clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    print(QStringLiteral("cpu %1").arg(100.0 * (cpuSeconds(pid) - cpuBefore) / elapsed, 0, 'f', 2));
    print(QStringLiteral("server-cpu %1")
              .arg(100.0 * (serverCpuSeconds() - serverBefore) / elapsed, 0, 'f', 2));
    print(QStringLiteral("rss %1").arg(residentMegabytes(pid), 0, 'f', 1));
    return {start, end};
}

void pausesAndPlays(const MprisPlayer& player, int repetitions, std::vector<Trial>* trials) {
    for (int run = 0; run < repetitions; ++run) {
        auto at = Clock::now();
        player.call(QStringLiteral("Pause"));
        trials->push_back({"pause", at, [at](const MonitorCapture& c) { return heard::silence(c, at); }});
        settle();
        at = Clock::now();
        player.call(QStringLiteral("Play"));
        trials->push_back({"play", at, [at](const MonitorCapture& c) { return heard::onset(c, at); }});
        settle();
    }
}

void volumeChanges(const MprisPlayer& player, int repetitions, std::vector<Trial>* trials) {
    for (int run = 0; run < repetitions; ++run) {
        const auto at = Clock::now();
        player.setProperty(QStringLiteral("Volume"), run % 2 == 0 ? 0.25 : 1.0);
        trials->push_back(
            {"volume", at, [at](const MonitorCapture& c) { return heard::levelChange(c, at); }});
        settle();
    }
    player.setProperty(QStringLiteral("Volume"), 1.0);
    settle();
}

bool nextTo(const MprisPlayer& player, const QString& track) {
    player.call(QStringLiteral("Next"));
    return waitFor([&] { return player.currentTrack().contains(track); }, 5000);
}

void seeks(const MprisPlayer& player, int repetitions, std::vector<Trial>* trials) {
    for (int run = 0; run < repetitions; ++run) {
        const auto out = Clock::now();
        player.setPosition(kSeekSilence);
        trials->push_back({"seek", out, {}});
        settle();
        const auto at = Clock::now();
        player.setPosition(kSeekTone + 0.1 * run);
        trials->push_back({"seek", at, [at](const MonitorCapture& c) { return heard::onset(c, at); }});
        settle();
    }
}

// Plays over the join of `-a` into `-b` of one format, from a second before it.
void joins(const MprisPlayer& player, const QString& format, int repetitions, std::vector<Trial>* trials) {
    for (int run = 0; run < repetitions; ++run) {
        if (player.currentTrack().contains("join-b")) {
            player.call(QStringLiteral("Previous"));
            if (!waitFor([&] { return player.currentTrack().contains("join-a"); }, 5000)) return;
        }
        player.setPosition(player.trackSeconds() - 1.0);
        settle(300);
        const auto from = Clock::now();
        if (!waitFor([&] { return player.currentTrack().contains("join-b"); }, 5000)) return;
        settle(500);
        const auto until = Clock::now();
        trials->push_back(
            {"join-" + format, from,
             [from, until](const MonitorCapture& c) { return heard::longestGap(c, from, until); }, false});
    }
}

int firstPlay(const MprisPlayer& player, MonitorCapture& capture) {
    if (!waitFor([&] { return !player.playbackStatus().isEmpty(); }, 30000)) return 1;
    player.setProperty(QStringLiteral("Volume"), 1.0);
    settle(1000);
    const auto at = Clock::now();
    player.call(QStringLiteral("Play"));
    settle(1500);
    const auto end = Clock::now();
    capture.stop();
    // By a second after the play, every player has been sounding steadily.
    report(capture, {{"first-play", at, [at](const MonitorCapture& c) { return heard::onset(c, at); }}},
           processStart(player.processId()), toneStep(capture, at + std::chrono::seconds(1), end));
    return 0;
}

int session(const MprisPlayer& player, MonitorCapture& capture, int repetitions) {
    const auto started = processStart(player.processId());
    std::vector<Trial> trials;
    player.setProperty(QStringLiteral("Volume"), 1.0);
    player.call(QStringLiteral("Play"));
    if (!waitFor([&] { return player.playbackStatus() == "Playing"; }, 10000)) return 1;
    // The controls are timed from the first second on: a slow phase after start shows in them.
    settle(1000);
    pausesAndPlays(player, repetitions, &trials);
    volumeChanges(player, repetitions, &trials);
    if (!nextTo(player, "seek")) return 1;
    seeks(player, repetitions, &trials);
    const auto [steadyFrom, steadyUntil] = steadyPlaying(player);
    if (nextTo(player, "join-a")) joins(player, "wav", repetitions, &trials);
    if (nextTo(player, "join-a")) joins(player, "mp3", repetitions, &trials);
    player.call(QStringLiteral("Pause"));
    settle();
    capture.stop();
    const auto dropouts = heard::dips(capture, steadyFrom, steadyUntil);
    print(QStringLiteral("dropouts ") + (dropouts ? QString::number(*dropouts) : QStringLiteral("none")));
    report(capture, trials, started, toneStep(capture, steadyFrom, steadyUntil));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        QTextStream(stderr) << "usage: peer_probe first-play|session NAME [REPETITIONS]\n";
        return 2;
    }
    const QString service = MprisPlayer::findService(args[2], 30000);
    if (service.isEmpty()) {
        QTextStream(stderr) << "peer_probe: no org.mpris.MediaPlayer2." << args[2] << " on the bus\n";
        return 1;
    }
    MonitorCapture capture;
    std::string error;
    if (!capture.start(qEnvironmentVariable("QUENLO_TEST_SINK", "test_sink").toStdString(), &error)) {
        QTextStream(stderr) << "peer_probe: " << QString::fromStdString(error) << "\n";
        return 1;
    }
    const MprisPlayer player(service);
    if (args[1] == "first-play") return firstPlay(player, capture);
    return session(player, capture, args.value(3, "10").toInt());
}

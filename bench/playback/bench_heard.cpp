// What a listener waits for, timed on the sink's monitor while the real model plays through the output
// the app would choose (PulseAudio, or PipeWire's native stream in a PipeWire world):
// - a seek while playing, and a load with autoplay, until the new audio is heard;
// - a volume change and an equalizer change until the level heard has changed (half-way, in decibels);
// - the silence between two same-format tracks that run into each other;
// - the main thread's cost of loadTrack for a same-format track, beside opening that file alone.
// The monitor sees a frame when the sink mixes it, before the sink's own latency, so every time here is
// what comes on top of that latency.
//
// With --levels only the volume and equalizer changes run, and every trial's figure is listed too.
//
// Reference, in the same run: a bare libpulse stream that keeps 10 ms, then 80 ms, buffered; a write
// into it is heard about that much later, which shows where the capture's clock stands.
//
//   tests/scripts/run-test.sh --pulse -- bench_heard [repetitions] [--levels]
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "BenchReport.h"
#include "HeardMeasures.h"
#include "engine/AudioFile.h"
#include "engine/output/OutputChoice.h"
#include "playback/MusicPlayer.h"
#include "support/Fixtures.h"
#include "support/MonitorCapture.h"

using namespace quenlo;
using bench::MonitorCapture;
using bench::reportMilliseconds;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kSilentSeconds = 5;  // b.mp3 is silent this long, then a tone
constexpr int kSettleMs = 700;        // between actions: longer than any latency measured here

// Track indices in the sorted folder.
enum Track : qint64 { kTone = 0, kSilenceThenTone = 1, kFirstOfPair = 2, kSecondOfPair = 3 };

enum class Measure { Onset, LevelChange, Gap };

// One user action, to be found in the capture afterwards.
struct Action {
    Measure measure;
    Clock::time_point at;
    Clock::time_point until;  // Gap: where the stretch to search ends
};

struct Series {
    QString name;
    std::vector<Action> actions;
    std::vector<double> results;  // ms
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void analyse(const MonitorCapture& capture, Series& series, bool listTrials) {
    for (const Action& action : series.actions) {
        std::optional<double> result;
        switch (action.measure) {
            case Measure::Onset:
                result = bench::heard::onset(capture, action.at);
                break;
            case Measure::LevelChange:
                result = bench::heard::levelChange(capture, action.at);
                break;
            case Measure::Gap:
                result = bench::heard::longestGap(capture, action.at, action.until);
                break;
        }
        if (result) series.results.push_back(*result);
        if (listTrials)
            QTextStream(stdout) << "  trial: " << (result ? QString::number(*result, 'f', 2) : "unseen")
                                << "\n";
    }
}

// The reference: a stream that keeps `bufferMs` buffered, written from here. Silence, then a tone
// burst whose first write is the action.
Series bareStream(int bufferMs, int repetitions) {
    Series series{QStringLiteral("reference: bare stream, %1 ms buffer, write").arg(bufferMs), {}, {}};
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, MonitorCapture::kSampleRate, 2};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(pa_usec_t(bufferMs) * 1000, &sampleFormat));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    int status = 0;
    pa_simple* stream = pa_simple_new(nullptr, "quenlo-bench", PA_STREAM_PLAYBACK, nullptr, "reference",
                                      &sampleFormat, nullptr, &attributes, &status);
    if (stream == nullptr) return series;
    constexpr int kChunkFrames = 240;
    std::vector<float> silence(2 * kChunkFrames, 0.0f);
    std::vector<float> tone(2 * kChunkFrames);
    for (int frame = 0; frame < kChunkFrames; ++frame)
        tone[size_t(2 * frame)] = tone[size_t(2 * frame + 1)] =
            0.5f * float(std::sin(2 * M_PI * 1000.0 * frame / MonitorCapture::kSampleRate));
    const auto write = [&](const std::vector<float>& chunk, int chunks) {
        for (int i = 0; i < chunks; ++i)
            pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &status);
    };
    for (int run = 0; run < repetitions; ++run) {
        write(silence, 60);  // 300 ms: the buffer is full of silence
        series.actions.push_back({Measure::Onset, Clock::now(), {}});
        write(tone, 20);
    }
    write(silence, 60);
    pa_simple_drain(stream, &status);
    pa_simple_free(stream);
    return series;
}

void settle(int milliseconds = kSettleMs) {
    QTest::qWait(milliseconds);
}

Series seeks(MusicPlayer& player, int repetitions) {
    Series series{"model: seek while playing, until heard", {}, {}};
    player.loadTrack(kSilenceThenTone, true);
    for (int run = 0; run < repetitions; ++run) {
        player.seek(1.0);  // into the silence
        settle();
        series.actions.push_back({Measure::Onset, Clock::now(), {}});
        player.seek(kSilentSeconds + 1.0 + 0.1 * run);
        settle();
    }
    return series;
}

// Loads with autoplay while the silent track plays; the main thread's cost of each call is kept too,
// beside that of opening the same file alone.
Series loads(MusicPlayer& player, const QString& tonePath, int repetitions, std::vector<double>* loadCalls,
             std::vector<double>* openCalls) {
    Series series{"model: loadTrack(autoplay) while playing, until heard", {}, {}};
    for (int run = 0; run < repetitions; ++run) {
        player.loadTrack(kSilenceThenTone, true);
        settle();
        auto start = Clock::now();
        if (!AudioFile::open(tonePath.toStdString(), nullptr)) return series;
        openCalls->push_back(millisecondsSince(start));
        start = Clock::now();
        player.loadTrack(kTone, true);
        loadCalls->push_back(millisecondsSince(start));
        series.actions.push_back({Measure::Onset, start, {}});
        settle();
    }
    return series;
}

// Alternates between two settings while the tone plays, each change an action.
Series levelChanges(const QString& name, MusicPlayer& player, int repetitions,
                    const std::function<void(bool)>& change) {
    Series series{name, {}, {}};
    change(false);
    player.loadTrack(kTone, true);
    settle();
    for (int run = 0; run < repetitions; ++run) {
        series.actions.push_back({Measure::LevelChange, Clock::now(), {}});
        change(run % 2 == 0);
        settle();
    }
    return series;
}

Series trackChanges(MusicPlayer& player, int repetitions) {
    Series series{"model: silence between two same-format tracks", {}, {}};
    for (int run = 0; run < repetitions; ++run) {
        player.loadTrack(kFirstOfPair, true);
        // From the middle of the first (1 s) track on: what loadTrack replaced is no join.
        settle(500);
        const auto start = Clock::now();
        const bool moved = QTest::qWaitFor([&] { return player.currentIndex() == kSecondOfPair; }, 5000);
        settle(500);
        if (!moved) {
            player.pause();
            continue;
        }
        series.actions.push_back({Measure::Gap, start, Clock::now()});
        player.pause();
        settle();
    }
    return series;
}

// The sink's own latency as the server reports it ("Latency: N usec, configured M usec"), while playing.
QString sinkLatency() {
    QProcess pactl;
    pactl.start("pactl", {"list", "sinks"});
    pactl.waitForFinished();
    for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split('\n'))
        if (line.trimmed().startsWith("Latency:")) return line.trimmed();
    return "unknown";
}

bool makeFixtures(const QString& music) {
    QDir().mkpath(music);
    fixtures::Tone tone;
    tone.seconds = 30;
    fixtures::Tone shortTone;
    QProcess ffmpeg;
    ffmpeg.start(
        "ffmpeg",
        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         QStringLiteral("anullsrc=r=44100:cl=stereo:d=%1").arg(kSilentSeconds), "-f", "lavfi", "-i",
         "sine=frequency=1000:duration=25:sample_rate=44100", "-filter_complex",
         "[1]volume=4,aformat=channel_layouts=stereo[t];[0][t]concat=n=2:v=0:a=1", music + "/b.mp3"});
    return fixtures::makeTone(music + "/a.mp3", tone) && ffmpeg.waitForFinished(60000) &&
           ffmpeg.exitCode() == 0 && fixtures::makeTone(music + "/c.wav", shortTone) &&
           fixtures::makeTone(music + "/d.wav", shortTone);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool levelsOnly = arguments.contains("--levels");
    const QStringList counts = arguments.filter(QRegularExpression("^[0-9]+$"));
    const int repetitions = counts.isEmpty() ? 20 : std::max(4, counts.first().toInt());
    QTemporaryDir dir;
    const QString music = dir.filePath("music");
    if (!makeFixtures(music)) return 1;

    const std::string sink = qEnvironmentVariable("QUENLO_TEST_SINK", "test_sink").toStdString();
    MonitorCapture capture;
    std::string error;
    if (!capture.start(sink, &error)) {
        QTextStream(stderr) << "bench_heard: " << QString::fromStdString(error) << "\n";
        return 1;
    }
    std::vector<Series> all;
    if (!levelsOnly) {
        all.push_back(bareStream(10, repetitions));
        all.push_back(bareStream(80, repetitions));
    }

    PlayerServices services;
    services.settings = std::make_unique<SettingsStore>(dir.filePath("settings.conf"));
    services.output = makeAudioOutput();  // as the app chooses it
    MusicPlayer player(std::move(services));
    player.openFolder(QUrl::fromLocalFile(music), false);
    if (player.tracks().size() != 4 || player.errorMessage()) {
        QTextStream(stderr) << "no sound: " << player.errorMessage().value_or("wrong tracks") << "\n";
        return 1;
    }
    player.setVolume(1.0);
    std::vector<double> loadCalls, openCalls;
    if (!levelsOnly) {
        all.push_back(seeks(player, repetitions));
        all.push_back(loads(player, music + "/a.mp3", repetitions, &loadCalls, &openCalls));
    }
    all.push_back(levelChanges("model: volume 1 <-> 0.25, until heard", player, repetitions,
                               [&](bool low) { player.setVolume(low ? 0.25 : 1.0); }));
    const QString latencyWhilePlaying = sinkLatency();
    // The volume is set before, not in the action: a second setting changed with the band would have
    // the output render twice, and the band's change could wait for the second render.
    player.setVolume(0.25);
    all.push_back(levelChanges("model: 910 Hz band 0 <-> +12 dB, until heard", player, repetitions,
                               [&](bool up) { player.setEQGain(up ? 12.0f : 0.0f, 2); }));
    player.resetEQ();
    player.setVolume(1.0);
    if (!levelsOnly) all.push_back(trackChanges(player, std::max(4, repetitions / 2)));
    player.pause();
    settle();
    capture.stop();

    QTextStream(stdout) << "Times on the sink's monitor (before the sink's own latency), 1 kHz tones, "
                        << repetitions << " runs\n"
                        << "The sink's own latency while the model played: " << latencyWhilePlaying << "\n";
    for (Series& series : all) {
        analyse(capture, series, levelsOnly);
        reportMilliseconds(series.name, series.results);
    }
    if (levelsOnly) return 0;
    QTextStream(stdout) << "Main thread, same-format track:\n";
    reportMilliseconds("reference: AudioFile::open of the track alone", openCalls);
    reportMilliseconds("model: loadTrack(autoplay) call", loadCalls);
    return 0;
}

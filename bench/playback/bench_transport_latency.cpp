// How long the model takes from a click to sound: loadTrack with autoplay until the track's first
// frame reaches the output, and seek while playing until the new position reaches it.
//
// Reference, measured in the same run: the engine driven directly (open, rewire, start, schedule,
// play) without the model, so the difference is what the model adds. Through PulseAudio the same
// steps are timed until heard by bench_heard.
//
//   bench_transport_latency [repetitions]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "BenchReport.h"
#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/NullOutput.h"
#include "engine/PlaybackGraph.h"
#include "engine/PlayerNode.h"
#include "playback/MusicPlayer.h"

using namespace quenlo;
using bench::reportMilliseconds;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kSliceFrames = 64;      // the resolution at which the first sound is seen
constexpr int64_t kGiveUpFrames = 48000;  // about a second of silence means something is wrong
constexpr double kSilentSeconds = 5;      // b.mp3 is silent this long, then a tone

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool renderUntilSound(NullOutput& output) {
    for (int64_t done = 0; done < kGiveUpFrames; done += kSliceFrames) {
        const auto& samples = output.advance(kSliceFrames);
        if (std::any_of(samples.begin(), samples.end(),
                        [](float sample) { return std::fabs(sample) > 1e-4f; }))
            return true;
    }
    return false;
}

std::vector<double> modelLoads(MusicPlayer& player, NullOutput& output, int repetitions) {
    std::vector<double> times;
    for (int run = 0; run < repetitions; ++run) {
        const auto start = Clock::now();
        player.loadTrack(0, true);
        if (!renderUntilSound(output)) return {};
        times.push_back(millisecondsSince(start));
    }
    return times;
}

std::vector<double> modelSeeks(MusicPlayer& player, NullOutput& output, int repetitions) {
    std::vector<double> times;
    player.loadTrack(1, true);
    for (int run = 0; run < repetitions; ++run) {
        player.seek(1.0);  // inside the silence, playing
        output.advance(4096);
        const auto start = Clock::now();
        player.seek(kSilentSeconds + 1.0);
        if (!renderUntilSound(output)) return {};
        times.push_back(millisecondsSince(start));
    }
    return times;
}

// The same load with the engine alone: what any player on this engine pays.
std::vector<double> engineLoads(const std::string& path, int repetitions) {
    PlaybackGraph graph{std::make_unique<NullOutput>()};
    auto& [engine, node, equalizer] = graph;
    auto& output = static_cast<NullOutput&>(engine.output());
    std::vector<double> times;
    for (int run = 0; run < repetitions; ++run) {
        const auto start = Clock::now();
        const auto file = AudioFile::open(path, nullptr);
        if (!file) return {};
        std::string error;
        node.stop();
        engine.stop();
        if (!graph.connect()) return {};
        engine.prepare();
        if (!engine.start(&error)) return {};
        node.scheduleSegment(file, 0, uint32_t(file->length()), [] {});
        node.play();
        if (!renderUntilSound(output)) return {};
        times.push_back(millisecondsSince(start));
    }
    return times;
}

// Tagged MP3s: a.mp3 sounds from its first frame; b.mp3 is silent, then a tone, so that the first
// sound after a seek marks the new position.
bool makeFixtures(const QString& music) {
    QDir().mkpath(music);
    const QString tone = "sine=frequency=1000:duration=5:sample_rate=44100";
    const QString silence = QStringLiteral("anullsrc=r=44100:cl=stereo:d=%1").arg(kSilentSeconds);
    const QStringList tags{"-metadata",     "title=Bench", "-metadata",
                           "artist=Quenlo", "-metadata",   "album=Latency"};
    const QList<QStringList> jobs{
        QStringList{"-f", "lavfi", "-i", tone, "-ac", "2"} + tags + QStringList{music + "/a.mp3"},
        QStringList{"-f", "lavfi", "-i", silence, "-f", "lavfi", "-i", tone, "-filter_complex",
                    "[1]aformat=channel_layouts=stereo[t];[0][t]concat=n=2:v=0:a=1"} +
            tags + QStringList{music + "/b.mp3"}};
    for (const QStringList& job : jobs) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + job);
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            QTextStream(stderr) << "ffmpeg failed: " << ffmpeg.readAllStandardError() << "\n";
            return false;
        }
    }
    return true;
}

int runNullOutput(const QString& music, const QString& settings, int repetitions) {
    auto ownedOutput = std::make_unique<NullOutput>();
    NullOutput& output = *ownedOutput;
    PlayerServices services;
    services.settings = std::make_unique<SettingsStore>(settings);
    services.output = std::move(ownedOutput);
    MusicPlayer player(std::move(services));
    player.openFolder(QUrl::fromLocalFile(music), false);
    if (player.tracks().size() != 2) return 1;

    QTextStream(stdout) << "NullOutput, " << repetitions << " runs each, tagged MP3 44.1 kHz stereo\n";
    const auto reference = engineLoads((music + "/a.mp3").toStdString(), repetitions);
    const auto loads = modelLoads(player, output, repetitions);
    const auto seeks = modelSeeks(player, output, repetitions);
    if (reference.empty() || loads.empty() || seeks.empty()) return 1;
    reportMilliseconds("reference: engine alone, open + play", reference);
    reportMilliseconds("model: loadTrack(autoplay) until heard", loads);
    reportMilliseconds("model: seek while playing until heard", seeks);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int repetitions = args.isEmpty() ? 50 : std::max(5, args.first().toInt());
    QTemporaryDir dir;
    const QString music = dir.filePath("music");
    if (!makeFixtures(music)) return 1;
    const QString settings = dir.filePath("settings.conf");
    return runNullOutput(music, settings, repetitions);
}

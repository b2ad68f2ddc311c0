/*
 * Makes test tones, decodes them, and plays them through a real playback graph whose output
 * advances only when the test asks. Files go into one scratch folder per process. Decoding reads a
 * file directly, while playThrough drives the graph from the calling thread and then inspects the
 * engine's decoder thread through /proc, which ties it to Linux. The failing file wraps another
 * one and refuses reads that touch a chosen byte range.
 */
#include "support/EngineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include "engine/NullOutput.h"
#include "engine/PlaybackGraph.h"

namespace quenlo::testing {

QString workPath(const QString& name) {
    static QTemporaryDir dir;
    return QDir(dir.path()).filePath(name);
}

// QTest::qFail records the failure but does not leave the test function, so the caller must still
// check for null before using the file.
std::shared_ptr<const AudioFile> openTone(const QString& name, const fixtures::Tone& tone) {
    const QString path = workPath(name);
    if (!fixtures::makeTone(path, tone)) {
        QTest::qFail(qPrintable("could not make " + name), __FILE__, __LINE__);
        return nullptr;
    }
    FileFailure failure{};
    auto file = AudioFile::open(path.toStdString(), &failure);
    if (!file) QTest::qFail(qPrintable(name + ": " + nameOf(failure)), __FILE__, __LINE__);
    return file;
}

std::vector<float> decodeAll(const AudioFile& file, int64_t startFrame, int64_t readFrames) {
    const auto channels = static_cast<std::size_t>(file.processingFormat().channelCount);
    std::vector<float> frames;
    auto reader = file.openReader(startFrame);
    if (!reader) return frames;
    std::vector<float> buffer(static_cast<std::size_t>(readFrames) * channels);
    // A read counts frames, the vector counts floats: a short last read of 100 stereo frames
    // appends 200 floats and leaves the stale rest of the buffer out.
    while (const int64_t got = reader->read(buffer.data(), readFrames))
        frames.insert(frames.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got * channels));
    return frames;
}

namespace {

// The engine's decoder thread as the kernel sees it: its /proc/self/task/ID folder.
QString decoderTaskFolder() {
    const QDir tasks("/proc/self/task");
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + "/comm"));
        // The kernel ends comm with a newline, hence the trim, and keeps at most 15 characters of
        // a thread's name; this one has 14. The first match wins, so only one engine should be
        // alive.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "quenlo-decoder")
            return tasks.filePath(id);
    }
    return {};
}

// schedstat's first field: nanoseconds spent on a CPU.
double cpuSeconds(const QString& task) {
    QFile stat(task + "/schedstat");
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    return stat.readAll().split(' ').value(0).toDouble() / 1e9;
}

// The state letter of /proc/.../stat, after the parenthesised name: 'S' while waiting.
char taskState(const QString& task) {
    QFile stat(task + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return '?';
    const QByteArray text = stat.readAll();
    // The name may itself contain parentheses, so the last one is the end of it. In "42 (a) S" it
    // stands at 5 and the state letter at 7.
    const qsizetype after = text.lastIndexOf(')');
    return after >= 0 && after + 2 < text.size() ? text.at(after + 2) : '?';
}

}  // namespace

PlayOutcome playThrough(const std::shared_ptr<const AudioFile>& file) {
    // The graph takes ownership; this plain pointer stays usable only as long as the graph lives.
    auto* output = new NullOutput(file->processingFormat());
    PlaybackGraph graph{std::unique_ptr<AudioOutput>(output)};
    auto& [engine, node, equalizer] = graph;
    graph.connect();
    PlayOutcome outcome;
    std::string error;
    if (!engine.start(&error)) return outcome;
    std::atomic<bool> completed{false};
    std::atomic<bool> failed{false};
    node.scheduleSegment(
        file, 0, uint32_t(file->length()), [&] { completed = true; },
        [&](FileFailure failure) {
            // Stored before the flag is set, so that whoever sees failed as true also sees the
            // failure.
            outcome.failure = failure;
            failed = true;
        });
    node.play();
    // Played in steps, as an output would pull it, until the segment has ended one way or the other.
    const bool ended = QTest::qWaitFor(
        [&] {
            // Each poll pulls 4096 frames, so a one-second tone at 44100 Hz takes about 11 polls.
            output->advance(4096);
            return completed.load() || failed.load();
        },
        20000);
    outcome.completed = completed.load();
    const QString decoder = decoderTaskFolder();
    outcome.decoderWentToSleep =
        ended && !decoder.isEmpty() && QTest::qWaitFor([&] { return taskState(decoder) == 'S'; }, 5000);
    // Read while the graph still exists, because the thread's /proc folder vanishes with the
    // thread. An empty folder name leads to a file that can't be opened, which gives -1.
    outcome.decoderCpuSeconds = cpuSeconds(decoder);
    return outcome;
}

int64_t FailingFile::readAt(void* destination, int64_t size, int64_t offset) const {
    // Both ranges are half-open. With [100, 200) failing, 50 bytes at offset 50 end at 100 and
    // pass; 51 bytes overlap by one, and the whole read fails.
    if (offset < m_failTo && offset + size > m_failFrom) {
        ++m_failedReads;
        return -EIO;
    }
    return m_file->readAt(destination, size, offset);
}

}  // namespace quenlo::testing

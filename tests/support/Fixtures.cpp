/*
 * Creates the audio files that tests work on, and damages, moves or replaces them. Tones and noise
 * come from the ffmpeg command, which must be on the PATH: the arguments are built, the process is
 * awaited, and a bad end becomes false with ffmpeg's output on stderr. A replacement file is
 * itself a tone made the same way. The artifact helpers write to a folder that nothing here
 * clears.
 */
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <cstdio>

namespace quenlo::fixtures {
namespace {

// ffmpeg picks the muxer from the extension, but knows no "wave" or "aif"/"caf" spelling of its own.
QStringList formatArgsFor(const QString& path) {
    // Lower-cased, so "A.WAVE" is treated like "a.wave". An empty result leaves the choice of
    // container to ffmpeg.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "wave") return {"-f", "wav"};
    if (ext == "aif") return {"-f", "aiff"};
    if (ext == "caf") return {"-f", "caf"};
    if (ext == "m4a") return {"-f", "ipod"};
    return {};
}

}  // namespace

bool makeTone(const QString& path, const Tone& tone) {
    const QString source = QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=%3")
                               .arg(tone.frequency)
                               .arg(tone.seconds)
                               .arg(tone.sampleRate);
    // lavfi's sine has a peak of 1/8; scale it to the asked amplitude.
    const QString filter = QStringLiteral("volume=%1").arg(tone.amplitude * 8.0);
    // The default amplitude of 0.5 gives volume=4, and 4 times 1/8 is 0.5 again. The -y option
    // overwrites an existing file without asking.
    QStringList args{"-hide_banner", "-loglevel", "error", "-y",   "-f",  "lavfi",
                     "-i",           source,      "-af",   filter, "-ac", QString::number(tone.channels)};
    // ffmpeg applies options to the file named after them, so codec, tags and format must all come
    // before the path, which is added last.
    args += tone.codecArgs;
    for (auto it = tone.tags.cbegin(); it != tone.tags.cend(); ++it)
        args += {"-metadata", it.key() + "=" + it.value()};
    // The AIFF muxer writes an ID3 tag only when asked. The prefix test covers both "aif" and
    // "aiff".
    if (QFileInfo(path).suffix().toLower().startsWith("aif")) args += {"-write_id3v2", "1"};
    args += formatArgsFor(path);
    args += path;

    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", args);
    // waitForFinished is false both when ffmpeg could not be started and when it is still running
    // after 60 seconds; in the latter case the QProcess destructor kills it. The other two tests
    // catch a crash and an error exit.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        QTextStream(stderr) << "ffmpeg " << args.join(' ') << " failed:\n" << ffmpeg.readAll() << "\n";
        return false;
    }
    return true;
}

bool changeUnderneath(const QString& path, const QString& change, const Tone& replacement) {
    const QFileInfo info(path);
    if (change == "deleted") return QFile::remove(path);
    if (change == "renamed") return QFile::rename(path, path + ".old");
    if (change == "moved") {
        QDir folder = info.dir();
        // mkpath also succeeds when the folder exists, but QFile::rename refuses an existing
        // target, so moving a second file of the same name returns false.
        return folder.mkpath("elsewhere") &&
               QFile::rename(path, folder.filePath("elsewhere/" + info.fileName()));
    }
    // The temporary copy keeps the extension, which picks the container; std::rename replaces the
    // target in one step, as an editor's save does (QFile::rename refuses an existing target).
    const QString saved = path + ".tmp." + info.suffix();
    // An unknown change word ends here as false with nothing touched. For song.wav the copy is
    // song.wav.tmp.wav; if making it fails, the original stays as it was. A reader that already
    // has the old file open keeps seeing the old bytes.
    return change == "replaced" && makeTone(saved, replacement) &&
           std::rename(qPrintable(saved), qPrintable(path)) == 0;
}

bool makeNoise(const QString& path, double seconds, int sampleRate, double amplitude) {
    const QString source =
        QStringLiteral("anoisesrc=color=white:seed=7:duration=%1:sample_rate=%2:amplitude=%3")
            .arg(seconds)
            .arg(sampleRate)
            .arg(amplitude);
    // No format argument is added here, so the path needs an extension that ffmpeg knows by
    // itself, such as .wav.
    const QStringList args{"-hide_banner", "-loglevel", "error", "-y",   "-f",        "lavfi", "-i",
                           source,         "-ac",       "2",     "-c:a", "pcm_f32le", path};
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        QTextStream(stderr) << "ffmpeg " << args.join(' ') << " failed:\n" << ffmpeg.readAll() << "\n";
        return false;
    }
    return true;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Opening for writing empties an existing file, so no old tail remains behind shorter content.
    // Empty input makes an empty file and counts as success.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool truncatedCopy(const QString& source, const QString& path, qint64 keepBytes) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // A keepBytes beyond the end of the source yields a full copy, not a failure.
    return writeBytes(path, in.read(keepBytes));
}

QString artifactDir() {
    QString dir = qEnvironmentVariable("QUENLO_TEST_ARTIFACTS");
    if (dir.isEmpty()) dir = QDir::tempPath() + "/quenlo-test-artifacts";
    QDir().mkpath(dir);
    return dir;
}

void keepCapture(const QString& name, const std::vector<float>& samples) {
    QFile file(artifactDir() + "/" + name);
    // The file has no header, so whoever plays it must supply the sample rate and channel count.
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
}

}  // namespace quenlo::fixtures

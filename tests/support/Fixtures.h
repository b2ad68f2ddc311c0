#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace quenlo::fixtures {

// A sine tone rendered by the ffmpeg CLI into a file of any container the extension names.
struct Tone {
    double frequency = 1000;  // Hz
    double seconds = 1;
    int sampleRate = 44100;
    int channels = 2;
    double amplitude = 0.5;       // peak, linear
    QStringList codecArgs;        // e.g. {"-c:a", "alac"}; empty: the container's default
    QMap<QString, QString> tags;  // title, artist, album, ...
};

// Writes `tone` to `path` (the extension picks the container; "wave", "aif" and "caf" included).
// Returns false and prints ffmpeg's output on failure.
bool makeTone(const QString& path, const Tone& tone = {});

// White noise from a fixed seed, as 32-bit float WAV with two equal channels: audio in which every
// stretch of a few milliseconds is unlike any other, so that where a stretch came from can be found.
bool makeNoise(const QString& path, double seconds, int sampleRate, double amplitude);

// Writes raw bytes to `path` (broken files, files that are not audio).
bool writeBytes(const QString& path, const QByteArray& bytes);

// The first `keepBytes` bytes of `source` written to `path` (a truncated copy).
bool truncatedCopy(const QString& source, const QString& path, qint64 keepBytes);

// Changes the file at `path` as a user or another program may while it is open: "deleted",
// "renamed", "moved" (into a folder "elsewhere" beside it), or "replaced" by `replacement` saved the
// usual way (written beside it, then renamed over it). False when the change could not be made.
bool changeUnderneath(const QString& path, const QString& change, const Tone& replacement);

// Where a test may keep images and captures for a human to look at.
QString artifactDir();
// Keeps `samples` as raw 32-bit floats in artifactDir() under `name`, to be listened to; best effort.
void keepCapture(const QString& name, const std::vector<float>& samples);

}  // namespace quenlo::fixtures

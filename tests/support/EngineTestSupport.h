#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AudioFile.h"
#include "engine/RandomAccessFile.h"
#include "support/Fixtures.h"

namespace quenlo::testing {

// A fixture tone written by ffmpeg into the test's working folder, opened; fails the test otherwise.
std::shared_ptr<const AudioFile> openTone(const QString& name, const fixtures::Tone& tone = {});

// Every frame the file decodes to, read from `startFrame` in reads of `readFrames`.
std::vector<float> decodeAll(const AudioFile& file, int64_t startFrame = 0, int64_t readFrames = 4096);

// The test's own scratch folder (a fresh one per run).
QString workPath(const QString& name);

// What playing a whole file through an engine (with a NullOutput the test drives) came to.
struct PlayOutcome {
    bool completed = false;
    std::optional<FileFailure> failure;  // set when the failure handler ran instead
    double decoderCpuSeconds = -1;       // CPU time the engine's decoder thread used, -1 if unknown
    bool decoderWentToSleep = false;     // the decoder thread was found asleep afterwards
};
PlayOutcome playThrough(const std::shared_ptr<const AudioFile>& file);

// A real file whose reads of bytes [failFrom, failTo) fail with EIO, as a bad patch of disk does.
class FailingFile final : public RandomAccessFile {
public:
    FailingFile(std::shared_ptr<const RandomAccessFile> file, int64_t failFrom, int64_t failTo)
        : m_file(std::move(file)), m_failFrom(failFrom), m_failTo(failTo) {}
    int64_t readAt(void* destination, int64_t size, int64_t offset) const override;
    int64_t size() const override { return m_file->size(); }
    int failedReads() const { return m_failedReads.load(); }

private:
    std::shared_ptr<const RandomAccessFile> m_file;
    int64_t m_failFrom;
    int64_t m_failTo;
    mutable std::atomic<int> m_failedReads{0};
};

}  // namespace quenlo::testing

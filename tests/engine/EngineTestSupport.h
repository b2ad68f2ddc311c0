#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "engine/AudioFile.h"
#include "support/Fixtures.h"

namespace quenlo::testing {

// A fixture tone written by ffmpeg into the test's working folder, opened; fails the test otherwise.
std::shared_ptr<const AudioFile> openTone(const QString& name, const fixtures::Tone& tone = {});

// Every frame the file decodes to, read from `startFrame` in reads of `readFrames`.
std::vector<float> decodeAll(const AudioFile& file, int64_t startFrame = 0, int64_t readFrames = 4096);

// The test's own scratch folder (a fresh one per run).
QString workPath(const QString& name);

}  // namespace quenlo::testing

#include "engine/FfmpegFrameReader.h"

#include <algorithm>
#include <cstring>

namespace quenlo {
namespace {

// Decoding restarts this many frames before a start frame: it covers the decoders' warm-up after a
// seek (MP3's bit reservoir, AAC's overlapping windows), whose output is discarded.
constexpr int64_t kPrerollFrames = 8192;

}  // namespace

FfmpegFrameReader::FfmpegFrameReader(std::unique_ptr<FfmpegStream> stream, int64_t startFrame,
                                     int64_t endFrame)
    : m_stream(std::move(stream)),
      m_channelCount(m_stream->channelCount()),
      m_startFrame(startFrame),
      m_endFrame(endFrame) {}

std::unique_ptr<FfmpegFrameReader> FfmpegFrameReader::open(std::shared_ptr<const RandomAccessFile> file,
                                                           const std::string& name, int64_t startFrame,
                                                           int64_t endFrame, FileFailure* failure) {
    auto stream = FfmpegStream::open(file, name, failure);
    if (!stream) return nullptr;
    auto reader =
        std::unique_ptr<FfmpegFrameReader>(new FfmpegFrameReader(std::move(stream), startFrame, endFrame));
    if (startFrame > kPrerollFrames && !reader->seekNear(file, name, failure)) return nullptr;
    return reader;
}

// Seeks before the start frame and checks, on the first decoded frame, that the seek did not land
// past it; a file whose timestamps can't be trusted is decoded from its beginning instead.
bool FfmpegFrameReader::seekNear(const std::shared_ptr<const RandomAccessFile>& file, const std::string& name,
                                 FileFailure* failure) {
    if (m_stream->seekBefore(m_startFrame - kPrerollFrames)) {
        m_positionFromTimestamps = true;
        if (decodeIntoPending() && m_pendingPosition <= m_startFrame) return true;
    }
    if (const std::optional<FileFailure> readFailure = m_stream->readFailure()) {
        *failure = *readFailure;
        return false;
    }
    m_stream = FfmpegStream::open(file, name, failure);
    if (!m_stream) return false;
    m_positionFromTimestamps = false;
    m_pendingFrames = m_pendingOffset = m_pendingPosition = 0;
    m_ended = false;
    return true;
}

bool FfmpegFrameReader::convert(const AVFrame& frame) {
    if (!m_resampler || m_resamplerInputFormat != frame.format) {
        SwrContext* resampler = nullptr;
        // Same layout and rate on both sides: only the sample format and interleaving change.
        AVChannelLayout layout = frame.ch_layout;
        if (swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, frame.sample_rate, &layout,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        m_resampler.reset(resampler);
        m_resamplerInputFormat = frame.format;
    }
    m_pending.resize(static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(m_channelCount));
    auto* output = reinterpret_cast<uint8_t*>(m_pending.data());
    const int converted = swr_convert(m_resampler.get(), &output, frame.nb_samples,
                                      const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted < 0) return false;
    m_pendingFrames = converted;
    return true;
}

bool FfmpegFrameReader::decodeIntoPending() {
    while (!m_ended) {
        const AVFrame* frame = m_stream->decodeNext();
        // A frame whose layout changed mid-stream can't be played in the opened format.
        if (frame == nullptr || frame->ch_layout.nb_channels != m_channelCount) break;
        const int64_t nextPosition = m_pendingPosition + m_pendingFrames;
        if (!convert(*frame)) break;
        m_pendingOffset = 0;
        const auto stamped = m_positionFromTimestamps ? m_stream->positionOf(*frame) : std::nullopt;
        m_pendingPosition = stamped ? *stamped : nextPosition;
        m_positionFromTimestamps = false;  // later frames follow on sample by sample
        if (m_pendingFrames > 0) return true;
    }
    m_ended = true;
    m_pendingFrames = 0;
    return false;
}

std::optional<FileFailure> FfmpegFrameReader::failure() const {
    // Reading ahead may fail past the last frame wanted; that costs nothing heard.
    if (m_reachedEndFrame) return std::nullopt;
    return m_stream->readFailure();
}

int64_t FfmpegFrameReader::read(float* destination, int64_t frameCount) {
    int64_t written = 0;
    while (written < frameCount) {
        if (m_pendingOffset >= m_pendingFrames && !decodeIntoPending()) break;
        const int64_t position = m_pendingPosition + m_pendingOffset;
        if (position >= m_endFrame) {
            m_ended = true;
            m_reachedEndFrame = true;
            m_pendingFrames = 0;
            break;
        }
        if (position < m_startFrame) {
            m_pendingOffset = std::min(m_pendingFrames, m_pendingOffset + (m_startFrame - position));
            continue;
        }
        const int64_t count =
            std::min({frameCount - written, m_pendingFrames - m_pendingOffset, m_endFrame - position});
        std::memcpy(destination + written * m_channelCount,
                    m_pending.data() + m_pendingOffset * m_channelCount,
                    static_cast<std::size_t>(count * m_channelCount) * sizeof(float));
        m_pendingOffset += count;
        written += count;
    }
    return written;
}

}  // namespace quenlo

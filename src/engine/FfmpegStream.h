#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/FfmpegFileIo.h"
#include "engine/FfmpegHandles.h"
#include "engine/RandomAccessFile.h"

namespace quenlo {

// The failure that RandomAccessFile::open's errno value stands for.
FileFailure openFailureFor(int errorNumber);

// The first audio stream of one file with its decoder open: packets in, decoded frames out.
// Used by one thread at a time.
class FfmpegStream {
public:
    // Reads `file` from its start with a position of its own; `name` (the file's name) helps
    // recognise the container.
    static std::unique_ptr<FfmpegStream> open(std::shared_ptr<const RandomAccessFile> file,
                                              const std::string& name, FileFailure* failure);

    const AVStream& stream() const { return *m_format->streams[m_streamIndex]; }
    const AVCodecParameters& parameters() const { return *stream().codecpar; }
    AVFormatContext& format() { return *m_format; }
    int sampleRate() const { return m_codec->sample_rate; }
    int channelCount() const { return m_codec->ch_layout.nb_channels; }

    // The frame position of a timestamp of the stream, counting from the stream's first sample.
    int64_t framePosition(int64_t timestamp) const;
    int64_t timestampOf(int64_t framePosition) const;

    // Restarts decoding at a packet at or before `framePosition`; false when the file can't seek.
    bool seekBefore(int64_t framePosition);

    // The next decoded frame, valid until the next call; null once nothing more can be decoded
    // (the end, or a file that failed mid-way).
    const AVFrame* decodeNext();

    // Frame position of a decoded frame, absent when the frame carries no timestamp.
    std::optional<int64_t> positionOf(const AVFrame& frame) const;

    // Demultiplexes (without decoding) from the current position to the end and returns the total
    // duration of the packets in frames; for files whose header records no exact length.
    int64_t sumOfPacketDurations();

    // Set once reading the file failed for good; the stream then ends where the failure struck.
    std::optional<FileFailure> readFailure() const { return m_io->failure(); }

private:
    bool readPacket();

    std::unique_ptr<FfmpegFileIo> m_io;  // outlives m_format, which reads through it
    ffmpeg::FormatHandle m_format;
    ffmpeg::CodecHandle m_codec;
    ffmpeg::PacketHandle m_packet;
    ffmpeg::FrameHandle m_frame;
    int m_streamIndex = -1;
    int64_t m_originTimestamp = 0;
    bool m_inputEnded = false;
    bool m_decoderDrained = false;
    int m_errorsWithoutInput = 0;
};

}  // namespace quenlo

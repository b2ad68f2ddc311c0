#include "engine/FfmpegStream.h"

#include "engine/FfmpegLog.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace quenlo {
namespace {

// Damaged packets are skipped however many there are, since each one read moves through the file;
// a decoder that keeps failing without being given more input is given up on.
constexpr int kMaxErrorsWithoutInput = 8;

// How much of a file is read to find its rate and channels, when the header doesn't say.
constexpr int64_t kStreamInfoMicroseconds = AV_TIME_BASE / 2;

// What libavformat may read, once the container has named the codec, to guess whether the samples
// are really another codec: 16-bit WAV is searched for hidden DTS/AC-3 through its first 5 MB at
// every open, which costs a seek up to a second. One packet is enough for the headers it looks for.
constexpr int64_t kCodecProbeBytes = 32;

// The size of FFmpeg's own file buffer: one read fetches a few packets.
constexpr int kReadBufferBytes = 32768;

// The first bytes of the accepted containers; demuxers' probes need more than a cut-off header holds.
bool startsLikeAudioContainer(const unsigned char* bytes, std::size_t size) {
    const auto startsWith = [&](const char* magic, std::size_t at = 0) {
        const std::size_t length = std::strlen(magic);
        return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
    };
    const bool mpegSync = size >= 2 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;
    return startsWith("RIFF") || startsWith("RIFX") || startsWith("FORM") || startsWith("caff") ||
           startsWith("ID3") || startsWith("ftyp", 4) || mpegSync;
}

// A file that no demuxer accepts: damaged when its first bytes still look like a known container
// (a header cut short), not audio otherwise.
FileFailure failureFromContent(const RandomAccessFile& file) {
    std::array<unsigned char, 4096 + AVPROBE_PADDING_SIZE> bytes{};
    const int64_t size = file.readAt(bytes.data(), 4096, 0);
    if (size < 0) return FileFailure::ReadError;
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = bytes.data();
    probe.buf_size = static_cast<int>(size);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format2(&probe, 1, &score);
    const bool recognised = (format != nullptr && score >= AVPROBE_SCORE_EXTENSION) ||
                            startsLikeAudioContainer(bytes.data(), static_cast<std::size_t>(size));
    return recognised ? FileFailure::Damaged : FileFailure::NotAudio;
}

}  // namespace

FileFailure openFailureFor(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
            return FileFailure::Missing;
        case EISDIR:
            return FileFailure::Folder;
        case EACCES:
        case EPERM:
            return FileFailure::NoPermission;
        default:
            return FileFailure::ReadError;
    }
}

std::unique_ptr<FfmpegStream> FfmpegStream::open(std::shared_ptr<const RandomAccessFile> file,
                                                 const std::string& name, FileFailure* failure) {
    silenceFfmpegLog();
    if (file->size() == 0) {
        *failure = FileFailure::Empty;
        return nullptr;
    }
    auto result = std::unique_ptr<FfmpegStream>(new FfmpegStream);
    result->m_io = std::make_unique<FfmpegFileIo>(file, kReadBufferBytes);
    AVFormatContext* format = avformat_alloc_context();
    if (result->m_io->context() == nullptr || format == nullptr) {
        avformat_free_context(format);
        *failure = FileFailure::ReadError;
        return nullptr;
    }
    format->pb = result->m_io->context();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format, name.c_str(), nullptr, nullptr) < 0) {  // frees format
        *failure = result->readFailure() ? FileFailure::ReadError : failureFromContent(*file);
        return nullptr;
    }
    result->m_format.reset(format);

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            result->m_streamIndex = static_cast<int>(i);
            break;
        }
    }
    if (result->m_streamIndex < 0) {
        *failure = FileFailure::NoAudioStream;
        return nullptr;
    }
    AVStream* stream = format->streams[result->m_streamIndex];
    // MP3 reveals its rate and channels only in its frames; other formats have them in the header,
    // and reading stream info costs milliseconds there. The first frames tell: reading further would
    // only meet damage that playback skips anyway.
    if (stream->codecpar->sample_rate <= 0 || stream->codecpar->ch_layout.nb_channels <= 0) {
        format->max_analyze_duration = kStreamInfoMicroseconds;
        if (avformat_find_stream_info(format, nullptr) < 0 || stream->codecpar->sample_rate <= 0 ||
            stream->codecpar->ch_layout.nb_channels <= 0) {
            *failure = FileFailure::Damaged;
            return nullptr;
        }
    }
    format->probesize = kCodecProbeBytes;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != result->m_streamIndex) format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    result->m_codec.reset(decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr);
    if (!result->m_codec || avcodec_parameters_to_context(result->m_codec.get(), stream->codecpar) < 0) {
        *failure = FileFailure::Unsupported;
        return nullptr;
    }
    // Decoders move timestamps past the samples they skip (encoder delay) only with this set.
    result->m_codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(result->m_codec.get(), decoder, nullptr) < 0) {
        *failure = FileFailure::Unsupported;
        return nullptr;
    }
    result->m_packet.reset(av_packet_alloc());
    result->m_frame.reset(av_frame_alloc());
    result->m_originTimestamp = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return result;
}

int64_t FfmpegStream::framePosition(int64_t timestamp) const {
    return av_rescale_q(timestamp - m_originTimestamp, stream().time_base, AVRational{1, sampleRate()});
}

int64_t FfmpegStream::timestampOf(int64_t position) const {
    return m_originTimestamp + av_rescale_q(position, AVRational{1, sampleRate()}, stream().time_base);
}

bool FfmpegStream::seekBefore(int64_t position) {
    const int64_t target = timestampOf(position);
    if (avformat_seek_file(m_format.get(), m_streamIndex, INT64_MIN, target, target, 0) < 0) return false;
    avcodec_flush_buffers(m_codec.get());
    m_inputEnded = false;
    m_decoderDrained = false;
    m_errorsWithoutInput = 0;
    return true;
}

bool FfmpegStream::readPacket() {
    while (true) {
        const int result = av_read_frame(m_format.get(), m_packet.get());
        if (result < 0) return false;  // the end, or a read error: both end the stream
        if (m_packet->stream_index == m_streamIndex) return true;
        av_packet_unref(m_packet.get());
    }
}

const AVFrame* FfmpegStream::decodeNext() {
    while (!m_decoderDrained) {
        const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (received == 0) {
            m_errorsWithoutInput = 0;
            return m_frame.get();
        }
        // A damaged packet costs its own frame only; decoding goes on with the next one.
        const bool damaged = received != AVERROR(EAGAIN) && received != AVERROR_EOF;
        if (damaged && ++m_errorsWithoutInput <= kMaxErrorsWithoutInput) continue;
        if (damaged || received == AVERROR_EOF || m_inputEnded) {
            m_decoderDrained = true;
            break;
        }
        if (!readPacket()) {
            m_inputEnded = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        // A packet the decoder refuses is skipped like one it fails on.
        avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        m_errorsWithoutInput = 0;
    }
    return nullptr;
}

std::optional<int64_t> FfmpegStream::positionOf(const AVFrame& frame) const {
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return std::nullopt;
    return framePosition(frame.best_effort_timestamp);
}

int64_t FfmpegStream::sumOfPacketDurations() {
    int64_t total = 0;
    while (readPacket()) {
        total += m_packet->duration;
        av_packet_unref(m_packet.get());
    }
    return av_rescale_q(total, stream().time_base, AVRational{1, sampleRate()});
}

}  // namespace quenlo

/*
 * Opens an audio file, settles its format and exact length in frames once, and hands out readers
 * bounded by that length. Opening goes from path to file, to demultiplexed stream, to measured
 * length; a failure on the way gives null and, if asked for, the reason. Measuring may seek,
 * decode or read packets to the end, so its stream is thrown away and a reader opens a new one
 * over the shared file. If that fails later, the caller still gets a reader, one that delivers no
 * frames and says why.
 */
#include "engine/FfmpegAudioFile.h"

#include <algorithm>
#include <optional>

#include "engine/FfmpegFrameReader.h"
#include "engine/FfmpegStream.h"
#include "engine/Mp3GaplessInfo.h"

namespace quenlo {
namespace {

constexpr int kMaxChannels = 8;

// Relies on the order of FFmpeg's codec ids: the PCM block opens the audio ids and the ADPCM block
// follows it.
bool isPcm(AVCodecID codec) {
    return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT;
}

// The frames the header records, when it records them in frames.
std::optional<int64_t> headerLength(const FfmpegStream& stream) {
    const AVStream& info = stream.stream();
    if (info.duration != AV_NOPTS_VALUE && info.duration > 0)
        return av_rescale_q(info.duration, info.time_base, AVRational{1, stream.sampleRate()});
    // For compressed audio nb_frames counts packets of many samples each, so it serves as a length
    // for PCM only.
    if (isPcm(info.codecpar->codec_id) && info.nb_frames > 0) return info.nb_frames;
    return std::nullopt;
}

// PCM: the header's length, but never more than the sample data actually present (a truncated copy).
int64_t pcmLength(FfmpegStream& stream) {
    const AVCodecParameters& parameters = stream.parameters();
    // Without block_align, 16-bit stereo gives 16 / 8 * 2 = 4 bytes. A codec of unknown sample
    // size gives 0, which the check before the division catches.
    const int bytesPerFrame = parameters.block_align > 0
                                  ? parameters.block_align
                                  : av_get_bits_per_sample(parameters.codec_id) / 8 * stream.channelCount();
    AVIOContext* io = stream.format().pb;
    // Counts from where opening left the read position, so this must run before any packet is
    // read. With 4 bytes per frame, 4000 bytes left make 1000 frames, even if the header records
    // 1500.
    const int64_t dataBytes = io != nullptr ? avio_size(io) - avio_tell(io) : -1;
    const std::optional<int64_t> recorded = headerLength(stream);
    if (dataBytes < 0 || bytesPerFrame <= 0) return recorded.value_or(0);
    const int64_t present = dataBytes / bytesPerFrame;
    return recorded ? std::min(*recorded, present) : present;
}

// Compressed formats other than MP3 may count padding in their header (ALAC in CAF does), or record
// no length at all: the last packet, decoded, says where the audio really ends.
int64_t compressedLength(FfmpegStream& stream) {
    const std::optional<int64_t> recorded = headerLength(stream);
    if (!recorded) return stream.sumOfPacketDurations();
    if (!stream.seekBefore(std::max<int64_t>(0, *recorded - 1))) return *recorded;
    const AVFrame* frame = stream.decodeNext();
    // decodeNext reuses one frame object, so the position is taken before the loop decodes
    // further.
    const std::optional<int64_t> first = frame != nullptr ? stream.positionOf(*frame) : std::nullopt;
    if (!first) return *recorded;
    int64_t end = *first;
    for (; frame != nullptr; frame = stream.decodeNext()) end += frame->nb_samples;
    // If 10000 frames are recorded but the last packet starts at 8192 and decodes to 1024, the
    // length is 9216.
    return std::min(*recorded, end);
}

int64_t exactLength(FfmpegStream& stream, const RandomAccessFile& file) {
    const AVCodecID codec = stream.parameters().codec_id;
    if (isPcm(codec)) return pcmLength(stream);
    if (codec == AV_CODEC_ID_MP3) {
        if (const auto gapless = readMp3GaplessInfo(file)) return gapless->lengthInFrames();
        // Reads every packet to the end without decoding, leaving the stream used up.
        return stream.sumOfPacketDurations();
    }
    return compressedLength(stream);
}

// What a reader of a file that can no longer be demultiplexed gives: nothing, and why.
class FailedFrameReader final : public FrameReader {
public:
    explicit FailedFrameReader(FileFailure failure) : m_failure(failure) {}
    // Looks like an ordinary end of file; only failure() tells the two apart.
    int64_t read(float*, int64_t) override { return 0; }
    std::optional<FileFailure> failure() const override { return m_failure; }

private:
    FileFailure m_failure;
};

}  // namespace

const char* nameOf(FileFailure failure) {
    switch (failure) {
        case FileFailure::Missing:
            return "missing";
        case FileFailure::NoPermission:
            return "no permission";
        case FileFailure::ReadError:
            return "read error";
        case FileFailure::Folder:
            return "folder";
        case FileFailure::Empty:
            return "empty";
        case FileFailure::NotAudio:
            return "not audio";
        case FileFailure::Damaged:
            return "damaged";
        case FileFailure::NoAudioStream:
            return "no audio stream";
        case FileFailure::Unsupported:
            return "unsupported";
        case FileFailure::TooManyChannels:
            return "too many channels";
        case FileFailure::CutShort:
            return "cut short";
        case FileFailure::NoLongerReadable:
            return "no longer readable";
    }
    // Having no default case above lets compilers warn about an enumerator without a name.
    return "unknown";
}

std::shared_ptr<const AudioFile> AudioFile::open(const std::string& path, FileFailure* failure) {
    return FfmpegAudioFile::open(path, failure, &RandomAccessFile::open);
}

std::shared_ptr<const AudioFile> FfmpegAudioFile::open(const std::string& path, FileFailure* failureOut,
                                                       const FileOpener& openFile) {
    FileFailure failure{};
    int errorNumber = 0;
    std::shared_ptr<const RandomAccessFile> file = openFile(path, &errorNumber);
    std::unique_ptr<FfmpegStream> stream;
    if (file)
        stream = FfmpegStream::open(file, path, &failure);
    else
        failure = openFailureFor(errorNumber);
    if (stream && stream->channelCount() > kMaxChannels) {
        failure = FileFailure::TooManyChannels;
        // Dropping the stream sends this case through the same failure exit as a failed open.
        stream.reset();
    }
    if (!stream) {
        if (failureOut != nullptr) *failureOut = failure;
        return nullptr;
    }
    const AudioFormat format{static_cast<double>(stream->sampleRate()), stream->channelCount()};
    const int64_t length = exactLength(*stream, *file);
    // A header that promises audio but no frame of it is present: the data was cut off.
    if (length <= 0 && headerLength(*stream).value_or(0) > 0) {
        if (failureOut != nullptr) *failureOut = FileFailure::Damaged;
        return nullptr;
    }
    // A file that neither records nor holds any frames still opens, with length 0.
    return std::make_shared<FfmpegAudioFile>(std::move(file), path, format, std::max<int64_t>(0, length));
}

std::unique_ptr<FrameReader> FfmpegAudioFile::openReader(int64_t startFrame) const {
    FileFailure failure{};
    // With a length of 1000, a start of 1500 becomes 1000, an empty range that ends at once; a
    // negative start becomes 0.
    if (auto reader = FfmpegFrameReader::open(m_file, m_name, std::clamp<int64_t>(startFrame, 0, m_length),
                                              m_length, &failure))
        return reader;
    return std::make_unique<FailedFrameReader>(failure);
}

}  // namespace quenlo

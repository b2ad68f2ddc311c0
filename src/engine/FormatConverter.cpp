#include "engine/FormatConverter.h"

#include <algorithm>
#include <cmath>

namespace quenlo {
namespace {

// What the resampling filter may hold back, in frames of the input: FFmpeg's default filter is 32 taps
// long.
constexpr int64_t kFilterFrames = 64;

bool isLfe(const AVChannelLayout& layout, int index) {
    return av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(index)) ==
           AV_CHAN_LOW_FREQUENCY;
}

// out x in gains, row by row. A mono file is copied to every channel at its own level and a mono sink
// takes the mean of every channel, as the sound server's remap does (FFmpeg's own mix would put mono
// 3 dB down on each side); the LFE takes no part in either.
std::vector<double> channelMatrix(const AVChannelLayout& in, const AVChannelLayout& out) {
    const int inCount = in.nb_channels;
    const int outCount = out.nb_channels;
    std::vector<double> matrix(static_cast<std::size_t>(inCount * outCount), 0.0);
    if (inCount == 1) {
        for (int o = 0; o < outCount; ++o) matrix[static_cast<std::size_t>(o)] = isLfe(out, o) ? 0.0 : 1.0;
        return matrix;
    }
    if (outCount == 1) {
        int mixed = 0;
        for (int i = 0; i < inCount; ++i) mixed += isLfe(in, i) ? 0 : 1;
        for (int i = 0; i < inCount; ++i)
            matrix[static_cast<std::size_t>(i)] = isLfe(in, i) || mixed == 0 ? 0.0 : 1.0 / mixed;
        return matrix;
    }
    // No channel may sum to more than full scale.
    if (swr_build_matrix2(&in, &out, M_SQRT1_2, M_SQRT1_2, 0, 1.0, 1.0, matrix.data(), inCount,
                          AV_MATRIX_ENCODING_NONE, nullptr) < 0)
        return {};
    return matrix;
}

}  // namespace

std::unique_ptr<FormatConverter> FormatConverter::make(const AudioFormat& from, const AudioFormat& to) {
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, from.channelCount);
    av_channel_layout_default(&out, to.channelCount);
    SwrContext* context = nullptr;
    bool ok = swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(to.sampleRate), &in,
                                  AV_SAMPLE_FMT_FLT, static_cast<int>(from.sampleRate), 0, nullptr) >= 0;
    ffmpeg::ResamplerHandle resampler(context);
    if (ok && from.channelCount != to.channelCount) {
        const std::vector<double> matrix = channelMatrix(in, out);
        ok = !matrix.empty() && swr_set_matrix(context, matrix.data(), from.channelCount) >= 0;
    }
    ok = ok && swr_init(context) >= 0;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (!ok) return nullptr;
    return std::unique_ptr<FormatConverter>(new FormatConverter(std::move(resampler), from, to));
}

FormatConverter::FormatConverter(ffmpeg::ResamplerHandle resampler, const AudioFormat& from,
                                 const AudioFormat& to)
    : m_resampler(std::move(resampler)), m_from(from), m_to(to) {}

int64_t FormatConverter::maxOutputFrames(int64_t inputFrames) const {
    const double ratio = m_to.sampleRate / m_from.sampleRate;
    return static_cast<int64_t>(std::ceil(static_cast<double>(inputFrames + kFilterFrames) * ratio)) + 1;
}

std::span<const float> FormatConverter::convert(const float* input, int64_t frames, bool last) {
    m_output.resize(static_cast<std::size_t>(maxOutputFrames(frames) * m_to.channelCount));
    int64_t converted = run(input, frames, 0);
    if (last) converted += run(nullptr, 0, converted);
    return {m_output.data(), static_cast<std::size_t>(converted * m_to.channelCount)};
}

int64_t FormatConverter::run(const float* input, int64_t frames, int64_t at) {
    const int64_t room = static_cast<int64_t>(m_output.size()) / m_to.channelCount - at;
    auto* output = reinterpret_cast<uint8_t*>(m_output.data() + at * m_to.channelCount);
    const auto* in = reinterpret_cast<const uint8_t*>(input);
    const int converted = swr_convert(m_resampler.get(), &output, static_cast<int>(room),
                                      input != nullptr ? &in : nullptr, static_cast<int>(frames));
    return std::max(0, converted);
}

}  // namespace quenlo

/*
 * Turns blocks of float samples into figures that a test can compare with a limit: level, pitch,
 * filter gain, gaps, clicks and position. The functions keep no state and only read the spans they
 * are given. Apart from channel, which takes one channel out of interleaved frames, they treat
 * neighbouring samples as neighbours in time, so stereo data has to pass through it first. The gap
 * measures build on loudWindows, and stepOverTone builds on largestStep and toneStep.
 */
#include "AudioAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace quenlo::analysis {

// channelCount must be above zero and channelIndex below it. With two channels and index 1 this
// takes samples 1, 3, 5 and so on.
std::vector<float> channel(std::span<const float> interleaved, int channelCount, int channelIndex) {
    std::vector<float> out;
    out.reserve(interleaved.size() / static_cast<std::size_t>(channelCount));
    for (std::size_t i = static_cast<std::size_t>(channelIndex); i < interleaved.size();
         i += static_cast<std::size_t>(channelCount))
        out.push_back(interleaved[i]);
    return out;
}

double rms(std::span<const float> samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (float s : samples) sum += double(s) * double(s);
    return std::sqrt(sum / double(samples.size()));
}

double toneAmplitude(std::span<const float> samples, double frequency, double sampleRate) {
    if (samples.empty()) return 0;
    const double omega = 2 * std::numbers::pi * frequency / sampleRate;
    const double coeff = 2 * std::cos(omega);
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        // The recurrence needs only its last two values, so one frequency is measured in a single
        // pass without a full transform.
        const double s0 = double(x) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // This is the squared magnitude at the frequency. Rounding can push it slightly below zero,
    // hence the clamp before the root.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A over N samples has magnitude A*N/2 when whole periods fit: 0.5 over
    // 1000 samples gives 250, and 2*250/1000 is 0.5 again.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

double zeroCrossingFrequency(std::span<const float> samples, double sampleRate) {
    // Interpolated upward crossings; the first and last bound whole periods.
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Straight-line interpolation: -0.25 at index 4 and 0.75 at index 5 cross zero at 4 +
            // 0.25/1 = 4.25. The result is above zero, so -1 can stand for "none yet".
            const double t = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // Five crossings from 10 to 410 bound four periods: 4 * 48000 / 400 = 480 Hz. With fewer than
    // two there is no period and the divisor would be zero.
    return double(crossings - 1) * sampleRate / (last - first);
}

double toDecibels(double linearRatio) {
    return 20 * std::log10(linearRatio);
}

double peakingGainDb(double frequency, double centre, double octaves, double gainDb, double sampleRate) {
    // Divided by 40 because the gain at the centre is a squared: for 12 dB, a is about 1.995 and
    // the ratio about 3.98.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2 * std::numbers::pi * centre / sampleRate;
    // The centre must lie strictly between 0 and half the sample rate, or sin(w0) is zero and the
    // division fails.
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * octaves * w0 / std::sin(w0));
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * frequency / sampleRate);
    // The usual division by the first denominator coefficient is left out here and below, as it
    // cancels in the ratio. At 0 dB, a is 1, both sums are equal and the result is 0 dB.
    const std::complex<double> numerator = (1 + alpha * a) - 2 * std::cos(w0) * z + (1 - alpha * a) * z * z;
    const std::complex<double> denominator = (1 + alpha / a) - 2 * std::cos(w0) * z + (1 - alpha / a) * z * z;
    return 20 * std::log10(std::abs(numerator / denominator));
}

std::size_t firstAbove(std::span<const float> samples, float threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) >= threshold) return i;
    return samples.size();
}

std::vector<bool> loudWindows(std::span<const float> samples, std::size_t window, float level) {
    std::vector<bool> loud;
    // Only whole windows count: 10 samples with a window of 4 give two windows, and the last 2
    // samples are ignored. The window must be above zero, or start would not advance.
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        const auto part = samples.subspan(start, window);
        loud.push_back(
            std::any_of(part.begin(), part.end(), [level](float s) { return std::abs(s) >= level; }));
    }
    return loud;
}

int longestQuietRun(std::span<const float> samples, std::size_t window, float level) {
    const std::vector<bool> loud = loudWindows(samples, window, level);
    const auto first = std::find(loud.begin(), loud.end(), true);
    if (first == loud.end()) return -1;
    // base() points one past the last loud window, so silence after the sound stays out of the
    // search.
    const auto last = std::find(loud.rbegin(), loud.rend(), true).base();
    int longest = 0;
    // For quiet/loud windows 0 1 0 0 1 0 1 0 the search covers indexes 1 to 6 and finds runs of 2
    // and 1, so the result is 2.
    for (auto run = first; run < last;) {
        const auto end = std::find(run, last, true);
        longest = std::max(longest, int(end - run));
        run = std::find(end, last, false);
    }
    return longest;
}

int quietRuns(std::span<const float> samples, std::size_t window, float level) {
    const std::vector<bool> loud = loudWindows(samples, window, level);
    int runs = 0;
    // Counts a quiet window only where its run begins. Runs at either end count too, unlike in
    // longestQuietRun: 0 1 0 0 1 0 1 0 gives 4.
    for (std::size_t i = 0; i < loud.size(); ++i)
        if (!loud[i] && (i == 0 || loud[i - 1])) ++runs;
    return runs;
}

double largestStep(std::span<const float> samples) {
    double largest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        largest = std::max(largest, double(std::abs(samples[i] - samples[i - 1])));
    return largest;
}

double toneStep(double amplitude, double frequency, double sampleRate) {
    // The step is largest around a zero crossing. Amplitude 0.5 at 1000 Hz and 48000 samples per
    // second gives about 0.065.
    return 2 * amplitude * std::sin(std::numbers::pi * frequency / sampleRate);
}

double stepOverTone(std::span<const float> samples, std::span<const float> steady, double amplitude,
                    double frequency, double sampleRate) {
    const double tone = std::max(toneStep(amplitude, frequency, sampleRate), largestStep(steady));
    return tone > 0 ? largestStep(samples) / tone : 0;
}

double clickRatio(std::span<const float> samples, double frequency, double sampleRate) {
    // One millisecond in samples, 48 at 48000. The sample rate must be at least 1000, or the range
    // searched below is empty.
    const auto around = std::ptrdiff_t(sampleRate / 1000);
    const double stepPerLevel = 2 * std::sin(std::numbers::pi * frequency / sampleRate);
    const auto size = std::ptrdiff_t(samples.size());
    const auto byMagnitude = [](float a, float b) { return std::abs(a) < std::abs(b); };
    double largest = 0;
    for (std::ptrdiff_t i = 1; i < size; ++i) {
        const auto from = samples.begin() + std::max<std::ptrdiff_t>(0, i - around);
        const auto to = samples.begin() + std::min(size, i + around);
        const double level = std::abs(*std::max_element(from, to, byMagnitude));
        const double step = std::abs(samples[std::size_t(i)] - samples[std::size_t(i - 1)]);
        // The floor on the divisor keeps near silence from inflating the ratio. At 1000 Hz and
        // 48000, a step of 0.2 at level 0.5 gives 0.2 / 0.065, about 3.
        if (step > 1e-4) largest = std::max(largest, step / std::max(level * stepPerLevel, 1e-4));
    }
    return largest;
}

std::size_t bestAlignment(std::span<const float> source, std::span<const float> snippet) {
    std::size_t best = 0;
    double bestScore = -2;
    for (std::size_t at = 0; at + snippet.size() <= source.size(); ++at) {
        double product = 0;
        double energy = 0;
        for (std::size_t i = 0; i < snippet.size(); ++i) {
            product += double(source[at + i]) * snippet[i];
            energy += double(source[at + i]) * source[at + i];
        }
        // The snippet's own energy is left out because it is the same at every offset and cannot
        // change the order. A silent stretch scores 0 instead of dividing by zero.
        const double score = energy > 0 ? product / std::sqrt(energy) : 0;
        // On a tie the earliest offset stays. A snippet longer than the source is not compared at
        // all, and the result is 0.
        if (score > bestScore) {
            bestScore = score;
            best = at;
        }
    }
    return best;
}

}  // namespace quenlo::analysis

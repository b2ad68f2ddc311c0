/*
 * Dates what a listener would hear in a recording of the sink's monitor: when sound starts, stops
 * or changes level, and how long or how often it drops out. Time points are first turned into
 * frame indexes limited to the recording; the measures then compare single samples with a fixed
 * threshold, or the peaks of 1 ms windows with one another. A measure that returns an optional
 * leaves it empty when the sound before the action does not fit or the effect does not show.
 * Nothing is kept between calls.
 */
#include "HeardMeasures.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "support/AudioAnalysis.h"

namespace quenlo::bench::heard {
namespace {

constexpr float kSoundThreshold = 0.02f;  // above this a sample is sound, not silence
constexpr int64_t kRate = MonitorCapture::kSampleRate;
constexpr int64_t kWindowFrames = kRate / 1000;   // 1 ms: one period of the tone
constexpr int64_t kQuietFrames = kRate / 20;      // an onset counts only after 50 ms of silence
constexpr int64_t kLastingFrames = kRate / 50;    // a silence counts once it lasts 20 ms
constexpr int64_t kLevelAfterFrames = kRate / 2;  // the level after a change is read from 500 ms on

bool isSound(float sample) {
    return std::fabs(sample) > kSoundThreshold;
}

// A time before the recording gives 0 and one after it gives the sample count, so the result is
// valid as an end of a range but not always as an index.
int64_t frameOf(const MonitorCapture& capture, Clock::time_point at) {
    return std::clamp<int64_t>(capture.frameAt(at), 0, int64_t(capture.samples().size()));
}

// The samples that passed the monitor in [from, until).
std::span<const float> between(const MonitorCapture& capture, Clock::time_point from,
                               Clock::time_point until) {
    const int64_t begin = frameOf(capture, from);
    // If until lies before from, the stretch is empty instead of having a negative length.
    const int64_t end = std::max(begin, frameOf(capture, until));
    return std::span<const float>(capture.samples()).subspan(size_t(begin), size_t(end - begin));
}

// A window spans a whole period of the tone, so it holds a crest wherever it starts and its peak
// follows the level rather than the phase.
float windowPeak(const std::vector<float>& samples, int64_t start) {
    float peak = 0;
    for (int64_t i = start; i < std::min<int64_t>(start + kWindowFrames, int64_t(samples.size())); ++i)
        peak = std::max(peak, std::fabs(samples[size_t(i)]));
    return peak;
}

// The median keeps a single click or short dropout from shifting the level. Only whole windows
// count; 0 means that not even one fitted.
float medianPeak(const std::vector<float>& samples, int64_t from, int64_t to) {
    std::vector<float> peaks;
    for (int64_t start = from; start + kWindowFrames <= std::min<int64_t>(to, int64_t(samples.size()));
         start += kWindowFrames)
        peaks.push_back(windowPeak(samples, start));
    if (peaks.empty()) return 0;
    std::nth_element(peaks.begin(), peaks.begin() + std::ptrdiff_t(peaks.size() / 2), peaks.end());
    return peaks[peaks.size() / 2];
}

}  // namespace

std::optional<double> onset(const MonitorCapture& capture, Clock::time_point at) {
    const auto& samples = capture.samples();
    const int64_t from = frameOf(capture, at - kDatingLead);
    const int64_t quietFrom = std::max<int64_t>(0, from - kQuietFrames);
    // from equals quietFrom only at the start of the recording, where no earlier samples can prove
    // the silence. Any sound in the quiet stretch also rules the trial out, since the onset could
    // then belong to older audio.
    if (from == quietFrom || std::any_of(samples.begin() + quietFrom, samples.begin() + from, isSound))
        return std::nullopt;
    const auto found = std::find_if(samples.begin() + from, samples.end(), isSound);
    if (found == samples.end()) return std::nullopt;
    return capture.millisecondsAfter(at, found - samples.begin());
}

std::optional<double> silence(const MonitorCapture& capture, Clock::time_point at) {
    const auto& samples = capture.samples();
    const int64_t from = frameOf(capture, at);
    // A pause can only be timed if the tone was sounding just before it.
    if (medianPeak(samples, std::max<int64_t>(0, from - kQuietFrames), from) <= kSoundThreshold)
        return std::nullopt;
    int64_t run = 0;
    for (int64_t frame = from; frame < int64_t(samples.size()); ++frame) {
        // The tone itself dips under the threshold at each zero crossing, so short quiet runs are
        // normal and any sound sets the count back to 0. The time returned is the run's first
        // frame: a run of 960 that is complete at frame 1959 began at 1959 + 1 - 960 = 1000.
        run = isSound(samples[size_t(frame)]) ? 0 : run + 1;
        if (run == kLastingFrames) return capture.millisecondsAfter(at, frame + 1 - run);
    }
    return std::nullopt;
}

std::optional<double> levelChange(const MonitorCapture& capture, Clock::time_point at) {
    const auto& samples = capture.samples();
    const int64_t from = frameOf(capture, at);
    // The level before comes from the last 100 ms, the level after from 500 to 600 ms past the
    // action. peer_probe waits 700 ms between actions, so the next one does not reach into that
    // window.
    const float before = medianPeak(samples, std::max<int64_t>(0, from - kRate / 10), from);
    const int64_t afterFrom = from + kLevelAfterFrames;
    const float after = medianPeak(samples, afterFrom, afterFrom + kRate / 10);
    // The natural logarithm treats a rise and a fall alike; 0.5 is a factor of about 1.65. A
    // change from 1.0 to 0.25 gives 1.39 and passes. The zero checks come first to keep the
    // division and the logarithm defined.
    if (before <= 0 || after <= 0 || std::fabs(std::log(after / before)) < 0.5) return std::nullopt;
    // The geometric mean lies the same ratio from both levels: for 0.4 and 0.1 it is 0.2. A fade
    // is thus dated at its midpoint in loudness ratio, to the nearest 1 ms window.
    const float middle = std::sqrt(before * after);
    for (int64_t start = from; start + kWindowFrames <= int64_t(samples.size()); start += kWindowFrames) {
        const float peak = windowPeak(samples, start);
        if (after > before ? peak >= middle : peak <= middle) return capture.millisecondsAfter(at, start);
    }
    return std::nullopt;
}

std::optional<double> longestGap(const MonitorCapture& capture, Clock::time_point from,
                                 Clock::time_point until) {
    const std::span<const float> stretch = between(capture, from, until);
    const int longest = analysis::longestQuietRun(stretch, 1, kSoundThreshold);
    if (longest < 0) return std::nullopt;
    return 1000.0 * double(longest) / double(kRate);
}

std::optional<int> dips(const MonitorCapture& capture, Clock::time_point from, Clock::time_point until) {
    const std::span<const float> stretch = between(capture, from, until);
    const float steady = medianPeak(capture.samples(), frameOf(capture, from), frameOf(capture, until));
    // With no tone in the stretch there is no level to dip from, so the answer is no result rather
    // than 0 dips.
    if (steady <= kSoundThreshold) return std::nullopt;
    // The limit follows the level actually heard: a steady peak of 0.36 sets it at 0.18, far above
    // the fixed sound threshold.
    return analysis::quietRuns(stretch, kWindowFrames, steady / 2);
}

double largestStep(const MonitorCapture& capture, Clock::time_point from, Clock::time_point until) {
    return analysis::largestStep(between(capture, from, until));
}

}  // namespace quenlo::bench::heard

#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quenlo::analysis {

// One channel taken out of interleaved frames.
std::vector<float> channel(std::span<const float> interleaved, int channelCount, int channelIndex);

// Root mean square of the samples.
double rms(std::span<const float> samples);

// Amplitude of the component at `frequency` (Goertzel), as the peak of a sine of that amplitude.
double toneAmplitude(std::span<const float> samples, double frequency, double sampleRate);

// The frequency of the strongest sine, from zero crossings over the samples (good to ~0.1 Hz on tones).
double zeroCrossingFrequency(std::span<const float> samples, double sampleRate);

double toDecibels(double linearRatio);

// The gain in dB at `frequency` of the cookbook (RBJ) peaking filter with the given centre, width in
// octaves and gain, at `sampleRate`: what one equalizer band should do, computed independently.
double peakingGainDb(double frequency, double centre, double octaves, double gainDb, double sampleRate);

// Index of the first sample whose magnitude reaches `threshold`; samples.size() when none.
std::size_t firstAbove(std::span<const float> samples, float threshold);

// For each whole window of `window` samples: whether any sample in it reaches `level`.
std::vector<bool> loudWindows(std::span<const float> samples, std::size_t window, float level);

// The longest run of windows below `level` between the first and the last window that reaches it (a
// dropout or a gap in what was heard); -1 when no window reaches it.
int longestQuietRun(std::span<const float> samples, std::size_t window, float level);

// The largest difference between neighbouring samples: a click shows up as a step.
double largestStep(std::span<const float> samples);

// Where in `source` the stretch `snippet` came from: the offset of the best normalised correlation
// (any gain applied to the snippet does not move it). Meant for noise, which matches in one place only.
std::size_t bestAlignment(std::span<const float> source, std::span<const float> snippet);

}  // namespace quenlo::analysis

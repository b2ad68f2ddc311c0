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

// The number of runs of whole windows of `window` samples in which no sample reaches `level` (a dip
// in a steady tone, or a dropout; a gap counts once however long).
int quietRuns(std::span<const float> samples, std::size_t window, float level);

// Clicks. A click shows up as a step between neighbouring samples far above what the tone itself
// makes; the two measures below judge a step against the tone in two ways.

// The largest difference between neighbouring samples.
double largestStep(std::span<const float> samples);

// The largest step a sine of `amplitude` makes between neighbouring samples.
double toneStep(double amplitude, double frequency, double sampleRate);

// The largest step of `samples` over the tone's own: its step at `amplitude`, or its largest step
// over `steady` (a stretch of the same tone as heard), whichever is larger. For a tone at one level:
// a fade stays at or below 1, a cut or a jump does not, and a cut band settling in after silence
// stays below the file's own step.
double stepOverTone(std::span<const float> samples, std::span<const float> steady, double amplitude,
                    double frequency, double sampleRate);

// The largest step of `samples` over the step the tone makes at its level there (the loudest sample
// within a millisecond). For a tone whose level moves: a level that swells or dies away smoothly (a
// fade, an equalizer filter settling) stays near 1; a cut, a jump or a splice does not. Steps below
// 1e-4 (-80 dB) are no click a listener hears and are passed over.
double clickRatio(std::span<const float> samples, double frequency, double sampleRate);

// Where in `source` the stretch `snippet` came from: the offset of the best normalised correlation
// (any gain applied to the snippet does not move it). Meant for noise, which matches in one place only.
std::size_t bestAlignment(std::span<const float> source, std::span<const float> snippet);

}  // namespace quenlo::analysis

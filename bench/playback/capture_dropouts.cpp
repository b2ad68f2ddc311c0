// Counts what a listener hears as dropouts in a capture of one continuous tone: runs of 5 ms windows
// with no sample above 0.02, between the first and the last sound; prints their number, the longest,
// and how long the sound lasted.
//   capture_dropouts FILE   (raw float32le, 48 kHz, stereo: parec --format=float32le --raw)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kSampleRate = 48000;
constexpr int kWindowFrames = kSampleRate / 200;  // 5 ms
constexpr float kSoundThreshold = 0.02f;

bool isSound(float sample) {
    return std::fabs(sample) > kSoundThreshold;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: capture_dropouts FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<float> interleaved;
    float sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) interleaved.push_back(sample);
    std::vector<float> left;
    for (size_t i = 0; i < interleaved.size(); i += kChannels) left.push_back(interleaved[i]);

    const auto first = std::find_if(left.begin(), left.end(), isSound);
    const auto last = std::find_if(left.rbegin(), left.rend(), isSound).base();
    if (first >= last) {
        std::printf("no sound captured\n");
        return 1;
    }
    int dropouts = 0;
    int run = 0;
    int longest = 0;
    for (auto window = first; last - window >= kWindowFrames; window += kWindowFrames) {
        if (std::any_of(window, window + kWindowFrames, isSound)) {
            run = 0;
            continue;
        }
        if (run++ == 0) ++dropouts;
        longest = std::max(longest, run);
    }
    std::printf("sound %.2f s, dropouts %d, longest %d ms\n", double(last - first) / kSampleRate, dropouts,
                longest * 1000 * kWindowFrames / kSampleRate);
    return 0;
}

// Plays a file through PulseAudio in real time for a number of seconds and reports the underruns and
// the CPU time the whole process used.
//   bench_realtime FILE [SECONDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/AudioFile.h"
#include "engine/PlaybackGraph.h"
#include "engine/output/PulseOutput.h"

using namespace quenlo;

namespace {

// User plus system time of the whole process with all its threads, so rendering on the audio
// thread counts as well as work on the main thread.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_realtime FILE [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    FileFailure failure{};
    const auto file = AudioFile::open(argv[1], &failure);
    if (!file) {
        std::fprintf(stderr, "bench_realtime: can't open the file: %s\n", nameOf(failure));
        return 1;
    }
    std::string error;
    PlaybackGraph graph{std::make_unique<PulseOutput>()};
    // The three names refer to the members inside graph rather than to copies, so the settings
    // made below reach the equalizer that plays.
    auto& [engine, node, equalizer] = graph;
    const float centres[] = {60, 230, 910, 3600, 14000};
    for (int i = 0; i < 5; ++i) {
        equalizer.bands()[i].setFrequency(centres[i]);
        equalizer.bands()[i].setGain(3);
    }
    if (!graph.connect()) {
        std::fprintf(stderr, "bench_realtime: no sound device\n");
        return 1;
    }
    engine.prepare();
    if (!engine.start(&error)) {
        std::fprintf(stderr, "bench_realtime: %s\n", error.c_str());
        return 1;
    }
    node.scheduleSegment(file, 0, static_cast<uint32_t>(file->length()), {});
    // Read only after opening, connecting, preparing and starting, so that this setup stays out of
    // the figure. The span is the sleep's length whatever the file's length: a shorter file adds
    // idle time and lowers the percentage.
    const double cpuBefore = cpuSeconds();
    node.play();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpuSeconds() - cpuBefore;
    // 1.2 s of CPU time in a 60 s run prints as 2.00%. Several busy threads can add up to more
    // than 100%.
    std::printf("played %d s  underruns %lld  cpu %.3f s (%.2f%% of one core)\n", seconds,
                static_cast<long long>(engine.output().underrunCount()), cpu, 100.0 * cpu / seconds);
    engine.stop();
    return 0;
}

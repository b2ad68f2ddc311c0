// Renders a whole file through file -> player node -> five-band equalizer (every band at a non-zero
// gain) -> main mixer into NullOutput as fast as the CPU allows, and prints the wall time and peak memory.
//   bench_render FILE
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/AudioFile.h"
#include "engine/NullOutput.h"
#include "engine/PlaybackGraph.h"

using namespace quenlo;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_render FILE\n");
        return 2;
    }
    const auto begin = std::chrono::steady_clock::now();
    FileFailure failure{};
    const auto file = AudioFile::open(argv[1], &failure);
    if (!file) {
        std::fprintf(stderr, "bench_render: can't open the file: %s\n", nameOf(failure));
        return 1;
    }
    std::string error;
    // The file's own format: what is measured is the equalizer and the mixer, not a conversion.
    auto* output = new NullOutput(file->processingFormat());
    PlaybackGraph graph{std::unique_ptr<AudioOutput>(output)};
    auto& [engine, node, equalizer] = graph;
    const float centres[] = {60, 230, 910, 3600, 14000};
    const float gains[] = {4, -3, 2, -2, 5};
    for (int i = 0; i < 5; ++i) {
        equalizer.bands()[i].setFrequency(centres[i]);
        equalizer.bands()[i].setBandwidth(1);
        equalizer.bands()[i].setGain(gains[i]);
    }
    graph.connect();
    engine.mainMixer().setOutputVolume(0.8f);
    engine.prepare();
    if (!engine.start(&error)) {
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
        return 1;
    }
    std::atomic<bool> completed{false};
    node.scheduleSegment(file, 0, static_cast<uint32_t>(file->length()), [&] { completed = true; });
    node.play();
    // Renders in buffers of a typical device period until the segment has completed.
    constexpr int64_t kBuffer = 4096;
    int64_t rendered = 0;
    while (rendered < file->length())
        rendered +=
            static_cast<int64_t>(output->advance(kBuffer).size()) / file->processingFormat().channelCount;
    while (!completed) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("frames %lld  wall %.3f s  peak memory %.1f MB\n", static_cast<long long>(file->length()),
                seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/AudioFormat.h"
#include "engine/AudioOutput.h"
#include "engine/output/FrameRing.h"
#include "engine/output/TimelineDevice.h"

namespace quenlo {

// The device-independent half of an output: what was written at which frame of a stream, what of it
// must be kept, and where unheard audio may be replaced.
//
// Nothing buffered is dropped: a flush, a pause or a resume rewrites the part of the stream the device
// has not yet read, with the last milliseconds of what was written faded out (from a history of what
// was written), followed by what the source renders now. A refresh renders the unheard part again and
// crossfades into it. So a long buffer, which rides out a busy machine, costs nothing at a control.
//
// All calls on the device's thread or with the device's lock held, except framesHeard().
class OutputTimeline {
public:
    explicit OutputTimeline(TimelineDevice& device) : m_device(device) {}

    // How long audio fades in and out at a transition, in seconds.
    static double fadeSeconds();

    // Sizes everything for a new stream in `format`, corked, at frame 0. Allocates.
    void open(const AudioFormat& format);
    // Requests are dropped: the stream is gone or about to be.
    void close();

    // Renders from `source` from the write index on; nullptr renders silence. A start() of the output.
    void attach(AudioRenderSource* source);
    AudioRenderSource* source() const { return m_source; }
    // Uncorks and replaces what is buffered (silence from a pause, audio before a seek) by fresh audio.
    void resume();
    // Fades out within the device's reach, then corks.
    void pause();
    void flush();
    void refresh();
    // Fades out what plays now at once; how long until that is heard, in microseconds (0: nothing plays).
    uint64_t fadeOutNow();

    // Device events.
    void onWritable();
    void onWake();
    void updateFramesHeard();

    bool isCorked() const { return m_corked; }
    bool isFadingOut() const { return m_pending == Pending::SpliceThenCork || m_pending == Pending::Cork; }
    // Any thread: frames heard since the last attach().
    int64_t framesHeard() const {
        return m_heardTotal.load(std::memory_order_acquire) - m_startFrame.load(std::memory_order_acquire);
    }

private:
    // The one piece of work waiting for a wake-up, and its transitions:
    //   None -> Refresh (refresh); Refresh -> None (rendered again)
    //   any -> Splice (resume, which cancels a cork; flush, which keeps one: SpliceThenCork)
    //   any -> SpliceThenCork (pause, while uncorked); Splice -> None (pause, while corked)
    //   Splice -> None, SpliceThenCork -> Cork (spliced; a corked stream is uncorked after its splice)
    //   Cork -> None (corked, once the fade is heard)
    // A splice supersedes a refresh: it renders afresh with the settings of now. close() -> None.
    enum class Pending { None, Refresh, Splice, SpliceThenCork, Cork };
    static constexpr int64_t kNoFrame = std::numeric_limits<int64_t>::min();

    int64_t framesInMicros(double micros) const { return static_cast<int64_t>(micros * m_sampleRate / 1e6); }
    uint64_t microsIn(int64_t frames) const {
        return static_cast<uint64_t>(static_cast<double>(frames) * 1e6 / m_sampleRate);
    }
    void requestPause();
    void wakeAfter(uint64_t micros) { wakeAt(m_device.nowMicros() + micros); }
    void wakeAt(uint64_t micros);
    // How far beyond the device's reach a replacement starts, from the writer's measured lateness.
    uint64_t replaceMargin() const;
    void noteLateness(uint64_t now);
    int64_t replaceableFrom();
    // Renders `frames` from the source (silence without one) and writes them at the write index.
    void writeFresh(int64_t frames);
    void write(int64_t frame, const float* interleaved, int64_t count);
    // Asks for a splice (Splice or SpliceThenCork), keeping a pending cork.
    void request(Pending pending);
    // What the source counts as heard already is kept from replacement.
    void keepCompleted();
    // The audio before `outputFrame` (of the attached source's timeline) ends a finished segment.
    void keepUntil(int64_t outputFrame);
    bool isSplicePending() const {
        return m_pending == Pending::Splice || m_pending == Pending::SpliceThenCork;
    }
    bool trySplice();
    void splice();
    void spliced();
    void refreshUnheard();
    // When a refresh asked for at `now` may render.
    uint64_t refreshDueAt(uint64_t now) const;
    void corkOnceFaded();
    void uncork();

    TimelineDevice& m_device;
    AudioRenderSource* m_source = nullptr;
    int m_channels = 0;
    double m_sampleRate = 0;
    int64_t m_written = 0;         // the write index
    FrameRing m_history;           // what was written
    std::vector<float> m_scratch;  // one history's length, for fresh and rendered-again audio
    std::vector<float> m_fade;     // the old audio faded out, as written
    int64_t m_fadeFrames = 0;
    int64_t m_freshFrom = 0;              // from here on, frames came from the current source's render()
    int64_t m_silenceFrom = 0;            // from here to the write index, only silence was written
    int64_t m_keepUntil = 0;              // unheard audio before this ends a finished segment: not replaced
    int64_t m_keptSegmentEnd = kNoFrame;  // the last such end the source told of
    int64_t m_corkAt = 0;                 // frame after which a pending cork is heard to be silent
    bool m_corked = true;
    Pending m_pending = Pending::None;
    uint64_t m_spliceDeadline = 0;  // 0: not waiting for the source yet
    uint64_t m_refreshedAt = 0;     // the first render of the current refresh interval
    bool m_burstRefreshed = false;  // the interval's burst was rendered again too
    uint64_t m_wakeDue = 0;         // when the last wake-up was asked for
    double m_lateness = 0;          // microseconds: the recent peak of how late wake-ups came
    uint64_t m_latenessAt = 0;

    std::atomic<int64_t> m_heardTotal{0};
    std::atomic<int64_t> m_startFrame{0};
};

}  // namespace quenlo

// The engine driven through NullOutput: what a scheduled segment renders, when its completion fires,
// and what the node's clock says.
#include <QTest>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/NullOutput.h"
#include "engine/PlaybackGraph.h"
#include "engine/PlayerNode.h"
#include "engine/PlayerNodeState.h"
#include "support/EngineTestSupport.h"

using namespace quenlo;

namespace {

// The graph the player builds: node -> equalizer -> main mixer -> NullOutput, a device in `format`, with
// the equalizer set up by `setUp` before the engine starts.
struct Graph : PlaybackGraph {
    explicit Graph(const AudioFormat& format, const std::function<void(EqualizerUnit&)>& setUp = {})
        : PlaybackGraph(std::make_unique<NullOutput>(format)),
          output(static_cast<NullOutput*>(&engine.output())) {
        const float centres[] = {60, 230, 910, 3600, 14000};
        for (std::size_t i = 0; i < equalizer.bands().size(); ++i)
            equalizer.bands()[i].setFrequency(centres[i]);
        if (setUp) setUp(equalizer);
        connect();
        engine.prepare();
        std::string error;
        started = engine.start(&error);
    }

    NullOutput* output;
    bool started = false;
};

// Counts completions and remembers whether any ran on the thread that created it.
struct Completions {
    PlayerNode::CompletionHandler handler() {
        return [this] {
            if (std::this_thread::get_id() == creator) onCallerThread = true;
            ++count;
        };
    }
    std::thread::id creator = std::this_thread::get_id();
    std::atomic<int> count{0};
    std::atomic<bool> onCallerThread{false};
};

std::vector<float> slice(const std::vector<float>& frames, int64_t first, int64_t count, int channels) {
    return {frames.begin() + first * channels, frames.begin() + (first + count) * channels};
}

bool allZero(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// Completions are raised on an engine thread a few milliseconds after the frames are heard; this is
// long enough for one that should not come to have come.
void waitForStrayCompletions() {
    QTest::qWait(100);
}

}  // namespace

class EnginePlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        fixtures::Tone tone;
        tone.frequency = 440;
        m_file = testing::openTone("tone.wav", tone);
        QVERIFY(m_file);
        m_reference = testing::decodeAll(*m_file);
        QCOMPARE(int64_t(m_reference.size()), m_file->length() * 2);
    }

    void segmentRendersExactlyItsFrames_data() {
        QTest::addColumn<qint64>("startFrame");
        QTest::addColumn<qint64>("frameCount");
        QTest::newRow("whole file") << qint64(0) << qint64(44100);
        QTest::newRow("from frame 1") << qint64(1) << qint64(5000);
        QTest::newRow("odd start, past a seek") << qint64(23457) << qint64(10001);
        QTest::newRow("last 100 frames") << qint64(44000) << qint64(100);
        QTest::newRow("count past the end is cut") << qint64(40000) << qint64(9000);
        QTest::newRow("empty segment") << qint64(100) << qint64(0);
    }

    void segmentRendersExactlyItsFrames() {
        QFETCH(qint64, startFrame);
        QFETCH(qint64, frameCount);
        Graph graph(m_file->processingFormat());
        QVERIFY(graph.started);
        Completions completions;
        graph.node.scheduleSegment(m_file, startFrame, uint32_t(frameCount), completions.handler());
        graph.node.play();

        const int64_t expected = std::min<int64_t>(frameCount, m_file->length() - startFrame);
        const std::vector<float> rendered = graph.output->advance(expected + 3000);
        QCOMPARE(slice(rendered, 0, expected, 2), slice(m_reference, startFrame, expected, 2));
        QVERIFY(allZero(slice(rendered, expected, 3000, 2)));
        QTRY_COMPARE(completions.count.load(), 1);
        waitForStrayCompletions();
        QCOMPARE(completions.count.load(), 1);
        QVERIFY(!completions.onCallerThread);
    }

    void completionWaitsUntilTheLastFrameIsRendered() {
        Graph graph(m_file->processingFormat());
        Completions first, second;
        graph.node.scheduleSegment(m_file, 0, 1000, first.handler());
        graph.node.scheduleSegment(m_file, 5000, 1000, second.handler());
        graph.node.play();

        graph.output->advance(999);
        waitForStrayCompletions();
        QCOMPARE(first.count.load(), 0);
        graph.output->advance(1);
        QTRY_COMPARE(first.count.load(), 1);
        // Segments follow each other without a gap.
        const std::vector<float> rendered = graph.output->advance(1000);
        QCOMPARE(rendered, slice(m_reference, 5000, 1000, 2));
        QTRY_COMPARE(second.count.load(), 1);
        QCOMPARE(first.count.load(), 1);
    }

    void stopFiresTheCompletionsOfDiscardedSegments() {
        Graph graph(m_file->processingFormat());
        Completions playing, queued, later;
        graph.node.scheduleSegment(m_file, 0, 20000, playing.handler());
        graph.node.scheduleSegment(m_file, 0, 20000, queued.handler());
        graph.node.play();
        graph.output->advance(500);
        graph.node.stop();
        QTRY_COMPARE(playing.count.load(), 1);
        QTRY_COMPARE(queued.count.load(), 1);
        QVERIFY(!playing.onCallerThread && !queued.onCallerThread);

        // Nothing of the discarded segments is heard after stop, nor after the next play.
        graph.node.scheduleSegment(m_file, 30000, 100, later.handler());
        graph.node.play();
        const std::vector<float> rendered = graph.output->advance(200);
        QCOMPARE(slice(rendered, 0, 100, 2), slice(m_reference, 30000, 100, 2));
        QTRY_COMPARE(later.count.load(), 1);
        waitForStrayCompletions();
        QCOMPARE(playing.count.load() + queued.count.load(), 2);
    }

    void pauseKeepsScheduleAndClock() {
        Graph graph(m_file->processingFormat());
        Completions completions;
        graph.node.scheduleSegment(m_file, 1000, 10000, completions.handler());
        QVERIFY(!graph.node.playerTime());  // not played yet
        graph.node.play();
        graph.output->advance(3000);
        QCOMPARE(graph.node.playerTime()->sampleTime, 3000);
        QCOMPARE(graph.node.playerTime()->sampleRate, 44100.0);

        graph.node.pause();
        QVERIFY(!graph.node.isPlaying());
        QVERIFY(allZero(graph.output->advance(2000)));
        QCOMPARE(graph.node.playerTime()->sampleTime, 3000);

        graph.node.play();
        QCOMPARE(graph.output->advance(500), slice(m_reference, 4000, 500, 2));
        QCOMPARE(graph.node.playerTime()->sampleTime, 3500);
        QCOMPARE(completions.count.load(), 0);
    }

    void clockRestartsAfterStopAndPlay() {
        Graph graph(m_file->processingFormat());
        Completions completions;
        graph.node.scheduleSegment(m_file, 0, 44100, completions.handler());
        graph.node.play();
        graph.output->advance(4000);
        graph.node.stop();
        QVERIFY(!graph.node.playerTime());

        graph.node.scheduleSegment(m_file, 100, 44000, completions.handler());
        graph.node.play();
        QCOMPARE(graph.node.playerTime()->sampleTime, 0);
        graph.output->advance(300);
        QCOMPARE(graph.node.playerTime()->sampleTime, 300);
    }

    void clockRunsOnPastTheEndOfTheSchedule() {
        Graph graph(m_file->processingFormat());
        Completions completions;
        graph.node.scheduleSegment(m_file, 0, 1000, completions.handler());
        graph.node.play();
        graph.output->advance(1500);
        QCOMPARE(graph.node.playerTime()->sampleTime, 1500);
    }

    void noClockWhileTheEngineIsStopped() {
        Graph graph(m_file->processingFormat());
        Completions completions;
        graph.node.scheduleSegment(m_file, 0, 1000, completions.handler());
        graph.node.play();
        graph.engine.stop();
        QVERIFY(!graph.engine.isRunning());
        QVERIFY(!graph.node.playerTime());
    }

    void mixerVolumeScalesTheOutput() {
        Graph graph(m_file->processingFormat());
        Completions completions;
        graph.node.scheduleSegment(m_file, 0, 44100, completions.handler());
        graph.node.play();
        // Each change glides across one rendered buffer (NullOutput renders 4096 frames at a time),
        // then holds.
        for (const float volume : {0.5f, 0.25f, 0.0f}) {
            const int64_t position = graph.node.playerTime()->sampleTime;
            graph.engine.mainMixer().setOutputVolume(volume);
            graph.output->advance(4096);
            std::vector<float> expected = slice(m_reference, position + 4096, 1000, 2);
            for (float& sample : expected) sample *= volume;
            QCOMPARE(graph.output->advance(1000), expected);
        }
    }

    // However the output cuts its buffers around the engine's checkpoints, a change glides: no frame
    // steps by more than the tone would, and the glide spans at least 2 ms.
    void volumeChangeAlwaysGlides_data() {
        QTest::addColumn<int64_t>("changeAt");
        QTest::newRow("one frame before a checkpoint") << int64_t(1023);
        QTest::newRow("between checkpoints") << int64_t(512);
        QTest::newRow("at a checkpoint") << int64_t(1024);
    }

    void volumeChangeAlwaysGlides() {
        QFETCH(int64_t, changeAt);
        Graph graph(m_file->processingFormat());
        graph.node.scheduleSegment(m_file, 0, 44100, {});
        graph.node.play();
        graph.output->advance(changeAt);
        graph.engine.mainMixer().setOutputVolume(0.25f);
        const std::vector<float> rendered = graph.output->advance(2048);
        const std::vector<float> reference = slice(m_reference, changeAt, 2048, 2);
        // The gain of each frame, where the tone is far enough from zero to tell it.
        int64_t firstInBetween = -1;
        int64_t lastInBetween = -1;
        for (int64_t frame = 0; frame < 2048; ++frame) {
            const float original = reference[std::size_t(frame * 2)];
            if (std::abs(original) < 0.05f) continue;
            const float gain = rendered[std::size_t(frame * 2)] / original;
            if (gain > 0.26f && gain < 0.99f) {
                if (firstInBetween < 0) firstInBetween = frame;
                lastInBetween = frame;
            }
        }
        QVERIFY2(firstInBetween >= 0, "the volume changes within the block");
        QCOMPARE_GE(double(lastInBetween - firstInBetween + 1) / m_file->sampleRate(), 0.002);
        QCOMPARE(rendered.back(), reference.back() * 0.25f);
    }

    void bypassIsIdentity_data() {
        QTest::addColumn<bool>("unitBypass");
        QTest::addColumn<bool>("bandBypass");
        QTest::newRow("unit bypassed") << true << false;
        QTest::newRow("every band bypassed") << false << true;
    }

    void bypassIsIdentity() {
        QFETCH(bool, unitBypass);
        QFETCH(bool, bandBypass);
        Graph graph(m_file->processingFormat(), [&](EqualizerUnit& equalizer) {
            for (EqualizerBand& band : equalizer.bands()) {
                band.setGain(9);
                band.setBypass(bandBypass);
            }
            equalizer.setBypass(unitBypass);
        });
        QVERIFY(graph.started);
        Completions completions;
        graph.node.scheduleSegment(m_file, 0, 44100, completions.handler());
        graph.node.play();
        QCOMPARE(graph.output->advance(44100), m_reference);
    }

    // At a low rate the decoder's usual lead is shorter than what advance() waits for at once.
    void lowRatesRenderWithoutStalling_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("firstStep");
        QTest::newRow("8 kHz, a short step first") << 8000 << qint64(800);
        QTest::newRow("4 kHz, lead under one chunk") << 4000 << qint64(0);
    }

    void lowRatesRenderWithoutStalling() {
        QFETCH(int, rate);
        QFETCH(qint64, firstStep);
        fixtures::Tone tone;
        tone.sampleRate = rate;
        tone.channels = 1;
        tone.seconds = 4;
        const auto file = testing::openTone(QStringLiteral("low-%1.wav").arg(rate), tone);
        QVERIFY(file);
        const std::vector<float> reference = testing::decodeAll(*file);
        Graph graph(file->processingFormat());
        Completions completions;
        graph.node.scheduleSegment(file, 0, uint32_t(file->length()), completions.handler());
        graph.node.play();
        graph.output->advance(firstStep);

        const int64_t step = 3 * rate;
        std::vector<float> rendered;
        std::atomic<bool> done{false};
        std::thread advancing([&] {
            rendered = graph.output->advance(step);
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 30000);
        if (!finished) graph.node.stop();  // lets the waiting advance() return
        advancing.join();
        QVERIFY(finished);
        QCOMPARE(rendered, slice(reference, firstStep, step, 1));
    }

    // After a stop, what was decoded ahead of the old schedule stays in the ring until the audio thread
    // drops it. The new schedule is decoded as far ahead beside it before anything renders: an output
    // renders nothing while it waits for that audio to replace what it has buffered.
    void aStopLeavesRoomForTheNextDecodeAhead() {
        const AudioFormat format = m_file->processingFormat();
        PlayerNode::State state;
        state.sizeRingFor(format);
        std::vector<float> scratch;
        const auto scheduleAndDecode = [&](int64_t startFrame) {
            PlayerNode::State::Segment segment;
            segment.id = state.epoch.load() + 1;
            segment.epoch = state.epoch.load();
            segment.file = m_file;
            segment.startFrame = startFrame;
            segment.framesLeft = m_file->length() - startFrame;
            state.undecoded.push_back(std::move(segment));
            for (int step = 0; step < 1000 && state.decodeStep(scratch) == DecodeProgress::Decoded; ++step) {
            }
        };
        const auto decodeAhead = int64_t(format.sampleRate * 0.4);
        scheduleAndDecode(0);
        QCOMPARE_GE(state.framesReady(), decodeAhead);

        state.epoch.fetch_add(1);  // as stop() does
        const int64_t start = 1000;
        scheduleAndDecode(start);
        QCOMPARE_GE(state.framesReady(), decodeAhead);
        state.playing = true;
        std::vector<float> rendered(std::size_t(decodeAhead) * 2);
        QCOMPARE(state.render(rendered.data(), decodeAhead, 2, RenderPosition{0, 0, 1, 0}), decodeAhead);
        QCOMPARE(rendered, slice(m_reference, start, decodeAhead, 2));
    }

    // The decoder pushes a chunk's samples before the chunk itself; in between, a caller waiting for
    // audio must not take those samples as ready, or the render that follows starves.
    void framesAreReadyOnlyWithTheirChunk() {
        PlayerNode::State state;
        state.format = {48000, 2};
        const std::vector<float> samples(2048 * 2, 0.25f);
        QVERIFY(state.samples.push(samples.data(), samples.size()));
        QCOMPARE(state.framesReady(), 0);

        QVERIFY(state.chunks.push(SegmentChunk{0, 1, 2048, 2, false}));
        QCOMPARE(state.framesReady(), 2048);

        state.playing = true;
        std::vector<float> rendered(1000 * 2);
        QCOMPARE(state.render(rendered.data(), 1000, 2, RenderPosition{0, 1000, 1, 0}), 1000);
        QCOMPARE(rendered.back(), 0.25f);
        QCOMPARE(state.framesReady(), 1048);
    }

    // The audio thread reads the epoch before it looks at the ring. A stop() and the first chunk of the
    // next schedule can land in between: that chunk is newer, not stale, and waits for the next call.
    void onlyChunksOlderThanTheEpochAreDropped_data() {
        QTest::addColumn<quint64>("chunkEpoch");
        QTest::addColumn<qint64>("readyAtEpoch1");
        QTest::addColumn<qint64>("readyAtEpoch2");
        QTest::newRow("older: dropped") << quint64(0) << qint64(0) << qint64(0);
        QTest::newRow("current: played") << quint64(1) << qint64(2048) << qint64(0);
        QTest::newRow("newer: kept for its epoch") << quint64(2) << qint64(0) << qint64(2048);
    }

    void onlyChunksOlderThanTheEpochAreDropped() {
        QFETCH(quint64, chunkEpoch);
        QFETCH(qint64, readyAtEpoch1);
        QFETCH(qint64, readyAtEpoch2);
        PlayerNode::State state;
        state.playing = true;
        const std::vector<float> samples(2048 * 2, 0.25f);
        QVERIFY(state.samples.push(samples.data(), samples.size()));
        QVERIFY(state.chunks.push(SegmentChunk{chunkEpoch, 1, 2048, 2, true}));

        std::vector<float> rendered(1000 * 2);
        for (const auto& [epoch, ready] : {std::pair{1, readyAtEpoch1}, std::pair{2, readyAtEpoch2}}) {
            state.epoch = epoch;
            QCOMPARE(state.framesReady(), ready);
            QCOMPARE(state.render(rendered.data(), 1000, 2, RenderPosition{0, 1000, 1, 0}),
                     std::min<int64_t>(ready, 1000));
        }
    }

    void startFailsWithNothingConnected() {
        AudioEngine engine(std::make_unique<NullOutput>());
        std::string error;
        QVERIFY(!engine.start(&error));
        QVERIFY(!error.empty());
        QVERIFY(!engine.isRunning());
    }

private:
    std::shared_ptr<const AudioFile> m_file;
    std::vector<float> m_reference;
};

QTEST_GUILESS_MAIN(EnginePlaybackTest)
#include "tst_engine_playback.moc"

// The audio graph, segment scheduling, completions and the playback clock.
#include "engine/AudioEngine.h"
#include "engine/EqualizerUnit.h"
#include "engine/PlaybackGraph.h"
#include "engine/PlayerNode.h"
#include "playback/FailureText.h"
#include "playback/MainThreadHandOver.h"
#include "playback/MusicPlayer.h"
#include "playback/SegmentFrames.h"
#include "playback/TransportRules.h"

namespace quenlo {

// Every track plays in the device's format, the node converting it, so the graph is wired the same
// for each: the engine goes on with its stream.
bool MusicPlayer::rewireGraph(std::string* error) {
    m_playerNode->stop();
    m_segmentScheduled = false;
    m_engine->stop();
    const std::optional<AudioFormat> format = m_engine->deviceFormat(error);
    if (!format) return false;
    connectPlaybackGraph(*m_engine, *m_playerNode, *m_equalizer, *format);
    m_engine->mainMixer().setOutputVolume(float(m_volume));
    m_engine->prepare();
    return startEngine(error);
}

bool MusicPlayer::startEngine(std::string* error) {
    if (!m_engine->start(error)) return false;
    const long thread = m_engine->output().renderThreadId();
    if (thread != 0 && thread != m_offeredAudioThread && m_services.onAudioThreadStarted) {
        m_offeredAudioThread = thread;
        m_services.onAudioThreadStarted(thread);
    }
    return true;
}

void MusicPlayer::schedule(double seconds, bool resume) {
    if (!m_audioFile) return;
    const qint64 generation = ++m_playbackGeneration;
    m_playerNode->stop();
    m_segmentScheduled = false;

    const int64_t length = m_audioFile->length();
    const int64_t startFrame = startFrameFor(seconds, m_playbackSampleRate, length);
    // A file whose rate is not positive has only frame 0 to start from.
    m_playbackOffset = m_playbackSampleRate > 0 ? double(startFrame) / m_playbackSampleRate : 0.0;
    setCurrentTime(m_playbackOffset);

    const int64_t remainingFrames = length - startFrame;
    bool playing = false;
    if (remainingFrames >= 1) {
        const uint32_t frameCount = segmentFrameCount(remainingFrames);
        m_playerNode->scheduleSegment(m_audioFile, startFrame, frameCount,
                                      completionHandler(generation, frameCount, remainingFrames, startFrame),
                                      failureHandler(generation));
        m_segmentScheduled = true;
        if (resume) m_playerNode->play();
        playing = resume;
    }
    setIsPlaying(playing);
    updateNowPlaying();
}

// Runs on an engine thread: it only carries the captured values over to the main thread, where the
// model may already be gone.
std::function<void()> MusicPlayer::completionHandler(qint64 generation, uint32_t frameCount,
                                                     int64_t remainingFrames, int64_t startFrame) {
    return [model = QPointer<MusicPlayer>(this), generation, frameCount, remainingFrames, startFrame] {
        runOnMainThread(model, [=](MusicPlayer& player) {
            player.segmentCompleted(generation, frameCount, remainingFrames, startFrame);
        });
    };
}

// Runs on an engine thread, like the completion it replaces.
std::function<void(FileFailure)> MusicPlayer::failureHandler(qint64 generation) {
    return [model = QPointer<MusicPlayer>(this), generation](FileFailure failure) {
        runOnMainThread(model, [=](MusicPlayer& player) { player.segmentFailed(generation, failure); });
    };
}

void MusicPlayer::segmentCompleted(qint64 generation, uint32_t frameCount, int64_t remainingFrames,
                                   int64_t startFrame) {
    if (generation != m_playbackGeneration) return;
    m_segmentScheduled = false;
    // A completion can reach a model paused since it was raised: what follows is loaded, not played.
    if (int64_t(frameCount) < remainingFrames) {
        // Cut at the 32-bit limit: the rest of the file follows at once.
        schedule(double(startFrame + int64_t(frameCount)) / m_playbackSampleRate, m_isPlaying);
        return;
    }
    loadNextTrack(m_isPlaying);
}

// The output's events arrive on an engine thread and are acted on in the main thread.
void MusicPlayer::watchOutput() {
    m_engine->setOutputEventHandler(
        [model = QPointer<MusicPlayer>(this)](OutputEvent event, OutputLoss loss) {
            runOnMainThread(model, [event, loss](MusicPlayer& player) { player.outputEvent(event, loss); });
        });
}

// The desktop's request to pause (a call, say) is the pause command.
void MusicPlayer::outputEvent(OutputEvent event, OutputLoss loss) {
    if (event == OutputEvent::Lost)
        outputLost(loss);
    else if (m_isPlaying)
        pause();
}

// The engine stops; a player that was playing pauses where it was heard and says why. The next load or
// play connects again.
void MusicPlayer::outputLost(OutputLoss loss) {
    const bool wasPlaying = m_isPlaying;
    if (wasPlaying) refreshPlaybackTime();
    ++m_playbackGeneration;
    m_playerNode->stop();
    m_segmentScheduled = false;
    m_engine->stop();
    if (!wasPlaying) return;
    setIsPlaying(false);
    setErrorMessage(QStringLiteral("Audio output was lost: %1").arg(outputLossText(loss)));
    updateNowPlaying();
}

// The file stopped being readable while its segment played: what was read has been heard; the player
// pauses there and says why, as for a file that can't be opened.
void MusicPlayer::segmentFailed(qint64 generation, FileFailure failure) {
    if (generation != m_playbackGeneration || !m_currentIndex) return;
    m_segmentScheduled = false;
    refreshPlaybackTime();
    failLoad(m_tracks.at(*m_currentIndex).url(), fileFailureText(failure));
}

void MusicPlayer::refreshPlaybackTime() {
    if (!m_isPlaying) return;
    if (const auto nodeTime = m_playerNode->playerTime())
        setCurrentTime(
            playbackPosition(m_playbackOffset, nodeTime->sampleTime, nodeTime->sampleRate, m_duration));
    if (refreshPublishesNowPlaying(m_currentTime)) updateNowPlaying();
}

}  // namespace quenlo

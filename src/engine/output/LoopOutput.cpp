#include "engine/output/LoopOutput.h"

#include <chrono>
#include <utility>

#include <unistd.h>

namespace quenlo {
namespace {

// A caller gives the loop this much longer than the loop gives the server, in microseconds.
constexpr uint64_t kAnswerSlack = 2'000'000;
// Quitting waits at most this long for the fade-out to be heard, in microseconds.
constexpr uint64_t kShutdownTimeout = 1'000'000;
// Commands that fit in the queue; a caller waits for room beyond that, which only a stuck loop causes.
constexpr std::size_t kQueueCapacity = 256;

uint64_t steadyMicros() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace

LoopOutput::LoopOutput() : m_commands(kQueueCapacity) {}

// ---- Caller's side: commands and the waits for their answers.

template <typename Predicate>
bool LoopOutput::waitOnLoop(uint64_t timeout, Predicate isSettled) {
    const uint64_t deadline = steadyMicros() + timeout;
    m_loop->lock();
    for (uint64_t now = steadyMicros(); !isSettled() && now < deadline; now = steadyMicros())
        m_loop->wait(deadline - now);
    const bool settled = isSettled();
    m_loop->unlock();
    return settled;
}

uint64_t LoopOutput::post(Command command) {
    if (m_loop == nullptr) return 0;
    const bool waits =
        command.kind == Kind::Open || command.kind == Kind::Detach || command.kind == Kind::Shutdown;
    if (waits) command.ticket = ++m_lastTicket;
    while (!m_commands.post(command)) {
        // Full: the loop has not run for a long while. Wait for it to take some.
        if (!waitOnLoop(kServerTimeout, [this] { return m_commands.empty(); })) return 0;
    }
    return command.ticket;
}

bool LoopOutput::awaitAnswer(uint64_t ticket, uint64_t timeout) {
    return ticket != 0 && waitOnLoop(timeout, [this, ticket] { return m_answered >= ticket; });
}

bool LoopOutput::start(const AudioFormat& format, AudioRenderSource& source, std::string* error) {
    return open(format, &source, error);
}

bool LoopOutput::open(const AudioFormat& format, AudioRenderSource* source, std::string* error) {
    if (m_loop == nullptr && m_commands.wakeFd() >= 0) m_loop = startLoop();
    if (m_loop == nullptr) {
        if (error != nullptr) *error = "The sound system could not be started.";
        return false;
    }
    Command open{Kind::Open};
    open.format = format;
    open.source = source;
    open.title = m_callerTitle;
    const uint64_t ticket = post(std::move(open));
    if (!awaitAnswer(ticket, kServerTimeout + kAnswerSlack)) {
        // The loop has not answered at all: whatever it does with the open later is undone at once.
        stop();
        if (error != nullptr) *error = "The sound server did not answer.";
        return false;
    }
    m_loop->lock();
    const bool ok = m_answerOk;
    if (!ok && error != nullptr) *error = m_answerError;
    m_loop->unlock();
    return ok;
}

void LoopOutput::stop() {
    // Answered once the loop has let go of the source: no render() is in progress after that.
    awaitAnswer(post(Command{Kind::Detach}), kServerTimeout + kAnswerSlack);
}

void LoopOutput::resume() {
    post(Command{Kind::Resume});
}

void LoopOutput::pause() {
    post(Command{Kind::Pause});
}

void LoopOutput::flush() {
    post(Command{Kind::Flush});
}

void LoopOutput::refresh() {
    post(Command{Kind::Refresh});
}

void LoopOutput::setStreamTitle(const std::string& title) {
    m_callerTitle = title;
    Command rename{Kind::Title};
    rename.title = title;
    post(std::move(rename));
}

bool LoopOutput::awaitShutdown() {
    if (m_loop == nullptr) return false;
    // Quitting while playing fades out instead of stopping mid-wave.
    awaitAnswer(post(Command{Kind::Shutdown}), kShutdownTimeout);
    return true;
}

// ---- Loop thread.

void LoopOutput::takeCommands() {
    if (m_loopThreadId.load(std::memory_order_relaxed) == 0)
        m_loopThreadId.store(long(gettid()), std::memory_order_release);
    m_commands.clearWake();
    applyCommands();
}

void LoopOutput::applyCommands() {
    if (m_applying) return;
    m_applying = true;
    while (!holdsCommands()) {
        Command* command = m_commands.front();
        if (command == nullptr) break;
        apply(*command);
        m_commands.pop();
    }
    m_applying = false;
    // A caller may wait for room in the queue.
    m_loop->signal();
}

void LoopOutput::apply(Command& command) {
    switch (command.kind) {
        case Kind::Open:
            std::swap(m_title, command.title);
            beginOpen(command);
            return;
        case Kind::Title:
            std::swap(m_title, command.title);
            if (streamingTimeline() != nullptr) showTitle();
            return;
        case Kind::Shutdown:
            shutDown(command.ticket);
            return;
        default:
            break;
    }
    // After a loss, or before any stream, the others have nothing to act on.
    OutputTimeline* timeline = streamingTimeline();
    if (timeline == nullptr) {
        if (command.kind == Kind::Detach) answer(command.ticket, true, "");
        return;
    }
    switch (command.kind) {
        case Kind::Detach:
            timeline->attach(nullptr);
            timeline->pause();
            answer(command.ticket, true, "");
            break;
        case Kind::Resume:
            timeline->resume();
            break;
        case Kind::Pause:
            timeline->pause();
            break;
        case Kind::Flush:
            timeline->flush();
            break;
        case Kind::Refresh:
            timeline->refresh();
            break;
        default:
            break;
    }
}

void LoopOutput::answer(uint64_t ticket, bool ok, const char* error) {
    m_answered = ticket;
    m_answerOk = ok;
    m_answerError = error;
    m_loop->signal();
}

}  // namespace quenlo

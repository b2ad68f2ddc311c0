/*
 * Picks the sound backend. An explicit choice is built at once; Automatic runs a short-lived
 * PulseAudio client on its own main loop, on the calling thread, and reads the server's name. The
 * callbacks share one Probe on the stack, and the loop turns until one of them sets `done`.
 * Without a name, PipeWire is tried directly, and PulseAudio is the last resort.
 */
#include "engine/output/OutputChoice.h"

#include <pulse/pulseaudio.h>

#include <optional>
#include <string>

#include "engine/output/PipeWireOutput.h"
#include "engine/output/PulseOutput.h"

namespace quenlo {
namespace {

// How long the PulseAudio server that answers is asked for its name, in microseconds.
constexpr pa_usec_t kProbeTimeout = 1'500'000;

struct Probe {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::optional<std::string> serverName;
    bool done = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto& probe = *static_cast<Probe*>(data);
    // A failed query arrives with null info, which leaves serverName empty. The name is copied
    // because libpulse owns `info` only for the length of the callback.
    if (info != nullptr && info->server_name != nullptr) probe.serverName = info->server_name;
    probe.done = true;
}

void onContextState(pa_context* context, void* data) {
    auto& probe = *static_cast<Probe*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pa_operation* query = pa_context_get_server_info(context, &onServerInfo, data);
        // Dropping this reference does not cancel the query: the context holds its own until the
        // reply.
        if (query != nullptr)
            pa_operation_unref(query);
        else
            probe.done = true;
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        probe.done = true;
    }
}

void onProbeDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    static_cast<Probe*>(data)->done = true;
}

// The name of the PulseAudio server that answers, if one does within the timeout.
std::optional<std::string> pulseServerName() {
    Probe probe;
    probe.loop = pa_mainloop_new();
    if (probe.loop == nullptr) return std::nullopt;
    pa_mainloop_api* api = pa_mainloop_get_api(probe.loop);
    probe.context = pa_context_new(api, "Quenlo");
    struct timeval at {};
    pa_timeval_add(pa_gettimeofday(&at), kProbeTimeout);
    pa_time_event* deadline = api->time_new(api, &at, &onProbeDeadline, &probe);
    if (probe.context != nullptr) {
        pa_context_set_state_callback(probe.context, &onContextState, &probe);
        // NOAUTOSPAWN keeps the question from starting a PulseAudio daemon where none runs.
        if (pa_context_connect(probe.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            probe.done = true;
        // Each turn blocks until an event comes; the deadline timer is one, so a silent server
        // can't hold it.
        while (!probe.done && pa_mainloop_iterate(probe.loop, 1, nullptr) >= 0) {
        }
        // Disconnecting changes the state, which would call onContextState again.
        pa_context_set_state_callback(probe.context, nullptr, nullptr);
        pa_context_disconnect(probe.context);
        pa_context_unref(probe.context);
    }
    api->time_free(deadline);
    pa_mainloop_free(probe.loop);
    return probe.serverName;
}

}  // namespace

std::unique_ptr<AudioOutput> makeAudioOutput(OutputBackend backend) {
    switch (backend) {
        case OutputBackend::PulseAudio:
            return std::make_unique<PulseOutput>();
        case OutputBackend::PipeWire:
            return std::make_unique<PipeWireOutput>();
        case OutputBackend::Automatic:
            break;
    }
    if (const auto name = pulseServerName()) {
        if (name->find("PipeWire") != std::string::npos) return std::make_unique<PipeWireOutput>();
        return std::make_unique<PulseOutput>();
    }
    // The connection made to ask is kept for the first start().
    auto native = std::make_unique<PipeWireOutput>();
    std::string error;
    // Fails when PipeWire can't be reached or lists no real sink.
    if (native->deviceFormat(&error)) return native;
    return std::make_unique<PulseOutput>();
}

}  // namespace quenlo

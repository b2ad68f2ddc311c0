#pragma once

#include "playback/PlayerServices.h"

namespace quenlo {

// Main thread. Gives the thread `threadId` (a kernel tid of this process) a low round-robin real-time
// priority, so that a busy desktop does not make its audio late: directly where the process may
// (root, or RLIMIT_RTPRIO), otherwise through RealtimeKit on the system bus, without waiting for its
// answer. The CPU time such a thread may take without blocking is capped first (RLIMIT_RTTIME), so
// that a runaway thread is stopped instead of freezing the machine. Without either way the thread
// keeps its normal priority and nothing is reported but a debug message.
void requestRealtimePriority(long threadId);

// Has the model offer its audio thread to requestRealtimePriority.
void installRealtimePriority(PlayerServices& services);

}  // namespace quenlo

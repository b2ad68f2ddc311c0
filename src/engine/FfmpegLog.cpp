/*
 * Turns off FFmpeg's process-wide log on the first call; later calls do nothing.
 */
#include "engine/FfmpegLog.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace quenlo {

void silenceFfmpegLog() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace quenlo

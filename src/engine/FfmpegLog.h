#pragma once

namespace quenlo {

// The player keeps no log, and damaged files would otherwise fill the terminal with FFmpeg's
// warnings. Safe to call from any thread, any number of times.
void silenceFfmpegLog();

}  // namespace quenlo

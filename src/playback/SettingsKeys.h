#pragma once

namespace quenlo::settingsKeys {

// The whole persisted state of the application; names and kinds must not change between versions.
inline constexpr const char* volume = "Quenlo.volume";                        // double
inline constexpr const char* eqGains = "Quenlo.eqGains";                      // list of five doubles, dB
inline constexpr const char* eqEnabled = "Quenlo.eqEnabled";                  // boolean
inline constexpr const char* includeSubfolders = "Quenlo.includeSubfolders";  // boolean
inline constexpr const char* folderPath = "Quenlo.folderPath";                // text
inline constexpr const char* folderBookmark = "Quenlo.folderBookmark";        // bytes
inline constexpr const char* lastTrack = "Quenlo.lastTrack";                  // text: file name
inline constexpr const char* lastTrackPath = "Quenlo.lastTrackPath";          // text: full path

inline constexpr const char* all[] = {volume,     eqGains,        eqEnabled, includeSubfolders,
                                      folderPath, folderBookmark, lastTrack, lastTrackPath};

}  // namespace quenlo::settingsKeys

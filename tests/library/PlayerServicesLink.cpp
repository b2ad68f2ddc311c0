// The playback layer does not define the app-wide default services yet; these weak definitions let
// the folder tests link (they always pass their own services) and yield to the real ones once the
// playback library has them.
#include "playback/PlayerServices.h"

namespace quenlo {

__attribute__((weak)) std::function<PlayerServices()>& PlayerServices::defaultFactory() {
    static std::function<PlayerServices()> factory = [] { return PlayerServices{}; };
    return factory;
}

__attribute__((weak)) PlayerServices PlayerServices::makeDefault() {
    return PlayerServices{};
}

}  // namespace quenlo

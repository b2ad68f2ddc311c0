#pragma once

#include <QString>

#include "engine/AudioFile.h"

namespace quenlo {

// Why a file can't be played, as the player says it ("Can't play <name>: <this>"): the engine only
// tells the kind.
QString fileFailureText(FileFailure failure);

}  // namespace quenlo

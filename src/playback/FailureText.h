#pragma once

#include <QString>

#include "engine/AudioFile.h"
#include "engine/AudioOutput.h"

namespace quenlo {

// Why a file can't be played, as the player says it ("Can't play <name>: <this>"): the engine only
// tells the kind.
QString fileFailureText(FileFailure failure);
// Why the sound stopped, as the player says it ("Audio output was lost: <this>").
QString outputLossText(OutputLoss loss);

}  // namespace quenlo

/*
 * Turns the engine's failure and loss kinds into fixed English texts for the player's error
 * message. File failures give whole sentences, which segmentFailed() passes to failLoad() as the
 * reason; output losses give lower-case clauses without a full stop, which outputLost() sets after
 * its own opening words.
 */
#include "playback/FailureText.h"

namespace quenlo {

QString fileFailureText(FileFailure failure) {
    switch (failure) {
        case FileFailure::Missing:
            return QStringLiteral("The file doesn't exist.");
        case FileFailure::NoPermission:
            return QStringLiteral("You don't have permission to read the file.");
        case FileFailure::ReadError:
            return QStringLiteral("The file couldn't be read.");
        case FileFailure::Folder:
            return QStringLiteral("It is a folder, not a file.");
        case FileFailure::Empty:
            return QStringLiteral("The file is empty.");
        case FileFailure::NotAudio:
            return QStringLiteral("The file isn't in a format that can be played.");
        case FileFailure::Damaged:
            return QStringLiteral("The file is damaged or incomplete.");
        case FileFailure::NoAudioStream:
            return QStringLiteral("The file contains no audio.");
        case FileFailure::Unsupported:
            return QStringLiteral("The file's audio encoding isn't supported.");
        case FileFailure::TooManyChannels:
            return QStringLiteral("The file has more than 8 audio channels.");
        case FileFailure::CutShort:
            return QStringLiteral("The file was cut short while it was playing.");
        case FileFailure::NoLongerReadable:
            return QStringLiteral("The file could no longer be read.");
    }
    // Reached only by a value that no case names; without a default label, a compiler that checks
    // enum switches can point out a kind added without a text.
    return QStringLiteral("The file couldn't be opened.");
}

QString outputLossText(OutputLoss loss) {
    switch (loss) {
        case OutputLoss::ServerGone:
            return QStringLiteral("the sound server stopped or closed the connection");
        case OutputLoss::StreamEnded:
            return QStringLiteral("the sound server ended the stream");
        case OutputLoss::NoDeviceLeft:
            return QStringLiteral("no sound device is left");
        // Both leave the switch for the text at the end, so a loss without a kind still gives a
        // full message: "Audio output was lost: the sound device went away".
        case OutputLoss::DeviceGone:
        case OutputLoss::None:
            break;
    }
    return QStringLiteral("the sound device went away");
}

}  // namespace quenlo

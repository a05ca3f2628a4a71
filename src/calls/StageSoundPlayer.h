#pragma once

#include <QString>

// Plays the sound files of the warning stages. The call board checks that a
// file exists before asking; a file that exists but cannot be played gives
// a debug line and silence, never a message box.
class StageSoundPlayer
{
public:
    virtual ~StageSoundPlayer() = default;
    // Plays the file once, or again and again until stop(file) when `loop`.
    virtual void play(const QString& file, bool loop) = 0;
    // Ends a repeated (or still playing) file.
    virtual void stop(const QString& file) = 0;
};

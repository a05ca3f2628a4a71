#pragma once

#include "StageSoundPlayer.h"

#include <QHash>
#include <QObject>

class QAudioOutput;
class QMediaPlayer;

// Plays the stage sounds on the default sound device. Without a sound
// device, or with a file the device cannot play, it writes one debug line
// and stays silent.
class MediaSoundPlayer : public QObject, public StageSoundPlayer
{
    Q_OBJECT

public:
    explicit MediaSoundPlayer(QObject* parent = nullptr);
    ~MediaSoundPlayer() override;

    void play(const QString& file, bool loop) override;
    void stop(const QString& file) override;

private:
    struct Channel
    {
        QMediaPlayer* player = nullptr;
        QAudioOutput* output = nullptr;
    };
    Channel& channelFor(const QString& file);

    QHash<QString, Channel> m_channels;
    bool m_noDeviceReported = false;
};

/*
 * Plays the stage sounds through Qt Multimedia with one QMediaPlayer per file, kept in m_channels
 * so later plays and stops of that file reach the same player. Each player is a child of this
 * object and owns its audio output, so both go with it; the destructor stops every player first.
 */
#include "MediaSoundPlayer.h"

#include "DebugOutput.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

MediaSoundPlayer::MediaSoundPlayer(QObject* parent) : QObject(parent) {}

MediaSoundPlayer::~MediaSoundPlayer()
{
    for (Channel& channel : m_channels)
        channel.player->stop();
}

// A channel already made is returned as it is; a new one logs its playback errors together with
// the file name.
MediaSoundPlayer::Channel& MediaSoundPlayer::channelFor(const QString& file)
{
    auto it = m_channels.find(file);
    if (it != m_channels.end())
        return *it;
    Channel channel;
    channel.player = new QMediaPlayer(this);
    channel.output = new QAudioOutput(channel.player);
    channel.player->setAudioOutput(channel.output);
    channel.player->setSource(QUrl::fromLocalFile(file));
    connect(channel.player, &QMediaPlayer::errorOccurred, this,
            [file](QMediaPlayer::Error, const QString& description) {
                debugLine(QStringLiteral("The sound \"%1\" cannot be played: %2").arg(file, description));
            });
    return *m_channels.insert(file, channel);
}

void MediaSoundPlayer::play(const QString& file, bool loop)
{
    // Without a default output device no player is created, and only the first such play writes a
    // debug line.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        if (!m_noDeviceReported)
            debugLine(QStringLiteral("No sound device: the sound \"%1\" is not played").arg(file));
        m_noDeviceReported = true;
        return;
    }
    Channel& channel = channelFor(file);
    channel.player->setLoops(loop ? QMediaPlayer::Infinite : 1);
    channel.player->setPosition(0);
    channel.player->play();
}

void MediaSoundPlayer::stop(const QString& file)
{
    const auto it = m_channels.constFind(file);
    if (it != m_channels.cend())
        it->player->stop();
}

#include "DebugOutput.h"
#include "MediaSoundPlayer.h"

#include <QtTest>

// The player on the real sound stack: whether or not the machine has a sound
// device, a file it cannot play ends in debug lines naming it and silence.
class TestMediaSoundPlayer : public QObject
{
    Q_OBJECT

private slots:
    void unplayableFileIsReportedNotRaised();
};

void TestMediaSoundPlayer::unplayableFileIsReportedNotRaised()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("noise.wav")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is no sound at all");
    file.close();

    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    {
        MediaSoundPlayer player;
        player.play(file.fileName(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!lines.filter(QStringLiteral("noise.wav")).isEmpty(), 10000);
        player.stop(file.fileName());
        player.stop(dir.filePath(QStringLiteral("never-played.wav")));
    }
    setDebugSink(nullptr);
}

QTEST_MAIN(TestMediaSoundPlayer)
#include "tst_mediasoundplayer.moc"

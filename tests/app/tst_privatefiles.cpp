/*
 * Checks that an installation's files and folders end up private to the user running it, whatever
 * the umask and whatever modes an earlier run left behind. Two helpers look at a folder tree:
 * modes lists each entry with its permission bits, and readableByAnother forks a child that drops
 * to another user and tries to open each path. The test, run only as root, creates an
 * installation, optionally loosens its files, then starts the parts of the program that write
 * there so the database, its WAL, the lock, pending records and the calls journal all exist. It
 * then expects every file at 0600, every folder at 0700 and nothing openable by the other user.
 */
#include "AutoExport.h"
#include "CallBoard.h"
#include "CallJournal.h"
#include "DataContext.h"
#include "DebugOutput.h"
#include "Installation.h"
#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QtTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The user and group id the forked child takes on to act as another user of the computer.
constexpr uid_t kOtherUser = 65534;

// Every file and folder below `folder`, with its mode, as "name 0600".
QStringList modes(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        ::lstat(QFile::encodeName(path).constData(), &info);
        // The mode is masked to 07777, the permission bits plus setuid, setgid and sticky, and
        // printed as four octal digits, e.g. "Varnick.db 0600".
        out << QStringLiteral("%1 %2")
                   .arg(QDir(folder).relativeFilePath(path))
                   .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    // Sorted so the comparison does not depend on the order the directory returns entries in.
    out.sort();
    return out;
}

// The paths another user of the computer could open for reading.
QStringList readableByAnother(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // Paths are encoded to bytes in the parent so the child only walks plain strings and makes
    // system calls before _exit.
    std::vector<std::string> names;
    for (const QString& path : std::as_const(paths))
        names.push_back(QFile::encodeName(path).toStdString());
    int fds[2];
    if (::pipe(fds) != 0)
        return {QStringLiteral("(no pipe)")};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The group is changed first: once setuid drops root, the process may no longer change its
        // group; failing either exits with 2.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(2);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // O_NONBLOCK keeps the open from waiting when a path is a FIFO with no writer.
            const int fd = ::open(names[i].c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) {
                // The child reports only the index of each path it could open, one per line; the
                // parent maps it back through paths.
                const std::string line = std::to_string(i) + "\n";
                (void)!::write(fds[1], line.data(), line.size());
                ::close(fd);
            }
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QFile answers;
    // readAll returns once every write end is closed, which is why the parent closes its own copy
    // before reading; AutoCloseHandle closes the read end with answers.
    answers.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    QStringList readable;
    for (const QByteArray& line : answers.readAll().split('\n')) {
        if (!line.isEmpty())
            readable << QDir(folder).relativeFilePath(paths.at(line.toInt()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that could not switch user yields a marker line instead of a list, so the comparison
    // with an empty list fails and names the cause.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {QStringLiteral("(could not act as another user)")};
    return readable;
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void installationFilesAreTheUsersAlone_data();
    void installationFilesAreTheUsersAlone();
};

void TestPrivateFiles::installationFilesAreTheUsersAlone_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("looseEarlierRun");

    // Umask 000 would leave new files open to everyone, 022 readable by everyone and 077 already
    // private; each must end the same.
    QTest::newRow("a new installation under umask 000") << 0000 << false;
    QTest::newRow("a new installation under umask 022") << 0022 << false;
    QTest::newRow("a new installation under umask 077") << 0077 << false;
    // These files get 0644, these folders 0755 and a pending-records file setuid and setgid, all
    // of which the run must tighten.
    QTest::newRow("an installation whose files an earlier run left readable to all") << 0022 << true;
}

void TestPrivateFiles::installationFilesAreTheUsersAlone()
{
    QFETCH(int, mask);
    QFETCH(bool, looseEarlierRun);
    // setgid and setuid in the child need root.
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");

    // The folder itself is the user's choice, open to all here, as a
    // program's own folder often is.
    QTemporaryDir base;
    // Qt's permission flags in hex: 0x7755 is owner and user rwx, group and others r-x, i.e. mode
    // 0755.
    QVERIFY(QFile::setPermissions(base.path(), QFileDevice::Permissions(0x7755)));
    const QString folder = base.filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));

    // Debug output is discarded while the installation is made and used, and restored at the end.
    setDebugSink([](const QString&) {});
    // The umask is set before anything is created, and restored before the modes are read so the
    // check's own calls are not affected.
    const mode_t oldMask = ::umask(mode_t(mask));
    QString error;
    QVERIFY2(initInstallation(folder, &error), qPrintable(error));
    const QString db = folder + QStringLiteral("/Varnick.db");
    if (looseEarlierRun) {
        for (const char* name : {"Varnick.db", "Varnick.ini"})
            QVERIFY(::chmod(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)).constData(),
                            0644) == 0);
        for (const char* name : {"Layer", "Export", "Language"})
            QVERIFY(::mkdir(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)).constData(),
                            0755) == 0);
        QFile old(folder + QStringLiteral("/Pending.records.damaged"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 0x6644 is owner and user rw, group and others r, i.e. mode 0644.
        QVERIFY(old.setPermissions(QFileDevice::Permissions(0x6644)));
    }
    {
        // The held instance, the running data context and the prepared export folder create the
        // files checked below, Varnick.lock among them.
        SingleInstance instance(folder);
        QVERIFY(instance.acquire());
        DataContext data;
        QVERIFY2(data.start(folder, &error), qPrintable(error));
        QVERIFY2(AutoExport::prepareFolder(data.folder.exportDir, data.folder.exportDir, &error),
                 qPrintable(error));
        // A call closed while another program holds the database: kept at exit.
        auto other = Database::open(db, data.settings.databasePassword, &error);
        QVERIFY2(other, qPrintable(error));
        // The exclusive transaction on a second connection keeps the board's writes out until the
        // ROLLBACK below.
        other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        {
            // In memory, as without a journal: the row goes to Pending.records.
            CallBoard board(*data.db, data.config, data.lists, data.duty, nullptr);
            CALL_EVENT press;
            press.Addr = 1;
            press.KeyCode = 11;
            press.Date = 20261217;
            press.Time = 3600;
            // Keys 11 then 10 on the same address open and close one call, leaving one record
            // unsaved while the database is held.
            board.handleCallEvent(press);
            press.KeyCode = 10;
            board.handleCallEvent(press);
            QCOMPARE(board.unsavedRecords(), size_t(1));
        }
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Pending.records")));
        // The calls journal keeps the presses of the running program.
        CallJournal journal(folder);
        {
            CallBoard board(*data.db, data.config, data.lists, data.duty, &journal);
            // The board replays what the journal already holds before the new press, then keeps
            // this open call in it.
            board.replay(journal.open());
            CALL_EVENT press;
            press.Addr = 2;
            press.KeyCode = 11;
            press.Date = 20261217;
            press.Time = 3700;
            board.handleCallEvent(press);
            QCOMPARE(board.openCalls(), 1);
        }
        QVERIFY(QFileInfo::exists(journal.path()));
        QVERIFY(QFileInfo::exists(db + QStringLiteral("-wal")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Varnick.lock")));

        ::umask(oldMask);
        // The expected list is built from the entries actually present, keeping each name and
        // giving 0700 to folders and 0600 to files, so any other mode shows up as a difference
        // naming its entry.
        QStringList expected;
        for (const QString& entry : modes(folder)) {
            const QString name = entry.section(QLatin1Char(' '), 0, 0);
            expected << name + (QFileInfo(folder + QLatin1Char('/') + name).isDir()
                                    ? QStringLiteral(" 0700")
                                    : QStringLiteral(" 0600"));
        }
        QCOMPARE(modes(folder), expected);
        // Another user of the computer reads nothing of it.
        QCOMPARE(readableByAnother(folder), QStringList());
        // Releases the lock before the board's context and the instance are destroyed at the end
        // of the block.
        other->exec(QStringLiteral("ROLLBACK"));
    }
    ::umask(oldMask);
    setDebugSink(nullptr);
}

QTEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"

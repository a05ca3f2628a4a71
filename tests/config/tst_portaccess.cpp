// A serial port that does not open tells the operator why, in the terms the
// operator mends it by: the group that may open it and the command that adds
// the user, or the other program that holds it.
#include "DeviceLink.h"
#include "InstallSettings.h"
#include "PortAccess.h"
#include "PortList.h"
#include "WithoutPrivileges.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pseudo-terminal's peer: a serial device as far as the program can tell.
struct Pty
{
    // Opens a pseudo-terminal master and, once it is granted and unlocked, takes the name of its
    // peer; path stays empty on any failure, which the tests check before use.
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = QString::fromLocal8Bit(::ptsname(master));
    }
    // Closing the master on destruction.
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    int master = -1;
    QString path;
};

// Builds a problem report for one fixed device and user, so the text tests compare against fixed
// sentences.
PortAccess access(PortAccess::Kind kind, const QString& group = QString())
{
    PortAccess a;
    a.kind = kind;
    a.device = QStringLiteral("/dev/ttyUSB0");
    a.group = group;
    a.user = QStringLiteral("ana");
    return a;
}

} // namespace

class TestPortAccess : public QObject
{
    Q_OBJECT

private slots:
    void errorsAreSorted_data();
    void errorsAreSorted();
    void texts_data();
    void texts();
    void aPortTheUserMayNotOpenNamesItsGroup();
    void aPortAnotherLinkHoldsIsBusy();
    void lockFiles_data();
    void lockFiles();
};

// Each row maps an errno from opening a port to the kind of problem shown: 0 for success, the
// permission errors, a busy port, the three ways a device can be absent, and the rest as Other.
void TestPortAccess::errorsAreSorted_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kind");
    QTest::newRow("opened") << 0 << int(PortAccess::Kind::None);
    QTest::newRow("EACCES: the modes keep the user out") << EACCES << int(PortAccess::Kind::NotPermitted);
    QTest::newRow("EPERM: not permitted either") << EPERM << int(PortAccess::Kind::NotPermitted);
    QTest::newRow("EBUSY: another program holds it") << EBUSY << int(PortAccess::Kind::Busy);
    QTest::newRow("ENOENT: no such device") << ENOENT << int(PortAccess::Kind::Missing);
    QTest::newRow("ENODEV: the adapter is gone") << ENODEV << int(PortAccess::Kind::Missing);
    QTest::newRow("ENXIO: no device behind the node") << ENXIO << int(PortAccess::Kind::Missing);
    QTest::newRow("ENOTTY: not a serial line") << ENOTTY << int(PortAccess::Kind::Other);
    QTest::newRow("EIO") << EIO << int(PortAccess::Kind::Other);
}

void TestPortAccess::errorsAreSorted()
{
    QFETCH(int, error);
    QFETCH(int, kind);
    QCOMPARE(int(PortAccess::kindOf(error)), kind);
}

void TestPortAccess::texts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("note");
    // With a group that may open the device, the warning gives the command that adds the user to
    // it and says to log in again; the short note names the group.
    QTest::newRow("a group may open it")
        << int(PortAccess::Kind::NotPermitted) << "dialout"
        << "/dev/ttyUSB0: the user ana may not open it. Add the user to the group "
           "dialout (sudo adduser ana dialout) and log in again"
        << "no access: group dialout";
    // Without such a group the warning sends the operator to the administrator, naming dialout as
    // the group to give the device to.
    QTest::newRow("only its owner may open it") << int(PortAccess::Kind::NotPermitted) << ""
                                                << "/dev/ttyUSB0: the user ana may not open it, and no group "
                                                   "may: ask the administrator to give it to the "
                                                   "group dialout"
                                                << "no access";
    QTest::newRow("held by another program") << int(PortAccess::Kind::Busy) << ""
                                             << "/dev/ttyUSB0 is held by another program"
                                             << "held by another program";
    // A missing device is reported by port number, which is why warningText takes 3 and shows
    // COM3; it has no note.
    QTest::newRow("missing: the receiver does not answer")
        << int(PortAccess::Kind::Missing) << ""
        << "The receiver on COM3 does not answer; trying again every 2 seconds"
        << "";
}

void TestPortAccess::texts()
{
    QFETCH(int, kind);
    QFETCH(QString, group);
    QFETCH(QString, warning);
    QFETCH(QString, note);
    const PortAccess a = access(PortAccess::Kind(kind), group);
    QCOMPARE(PortList::warningText(a, 3), warning);
    QCOMPARE(PortList::noteText(a), note);
}

void TestPortAccess::aPortTheUserMayNotOpenNamesItsGroup()
{
    // Changing a device's group needs root, and the group has to exist; either lack skips the
    // test.
    if (::geteuid() != 0)
        QSKIP("giving a device to a group needs root");
    const struct group* dialout = ::getgrnam("dialout");
    if (!dialout)
        QSKIP("this machine has no group dialout");
    Pty pty;
    QVERIFY(!pty.path.isEmpty());
    const QByteArray device = QFile::encodeName(pty.path);
    // Mode 0660 with group dialout leaves only root and members of that group able to open the
    // device.
    QCOMPARE(::chown(device.constData(), 0, dialout->gr_gid), 0);
    QCOMPARE(::chmod(device.constData(), 0660), 0);
    InstallSettings settings;
    // The override makes port 3 mean the pseudo-terminal.
    settings.serialPortOverrides[3] = pty.path;

    QTemporaryDir folder;
    // The link below is opened while this object is alive; its problem() text must be empty before
    // the test goes on.
    WithoutPrivileges user(folder.path());
    QVERIFY2(user.problem().isEmpty(), qPrintable(user.problem()));
    DeviceLink link(settings, QStringLiteral("CP1252"));
    // Opening fails, and openProblem reports the kind, the device and the group that may open it.
    QVERIFY(!link.open(3));
    const PortAccess problem = link.openProblem();
    QCOMPARE(int(problem.kind), int(PortAccess::Kind::NotPermitted));
    QCOMPARE(problem.group, QStringLiteral("dialout"));
    QCOMPARE(problem.device, pty.path);
    QVERIFY2(PortList::warningText(problem, 3)
                 .contains(QStringLiteral("(sudo adduser %1 dialout)").arg(problem.user)),
             qPrintable(PortList::warningText(problem, 3)));
    link.close();

    // The settings' port list offers it all the same, with the note.
    const QList<PortList::Port> ports = PortList::present(settings);
    const int row = PortList::indexOf(ports, 3);
    QVERIFY(row >= 0);
    QVERIFY2(ports[row].text.endsWith(QStringLiteral("  - no access: group dialout")),
             qPrintable(ports[row].text));
}

// Needs no root: a first link holds the port and a second link trying the same port must see it as
// busy.
void TestPortAccess::aPortAnotherLinkHoldsIsBusy()
{
    Pty pty;
    QVERIFY(!pty.path.isEmpty());
    InstallSettings settings;
    settings.serialPortOverrides[3] = pty.path;
    DeviceLink holder(settings, QStringLiteral("CP1252"));
    QVERIFY(holder.open(3));
    // A successful open reports the kind None.
    QCOMPARE(int(holder.openProblem().kind), int(PortAccess::Kind::None));

    DeviceLink second(settings, QStringLiteral("CP1252"));
    QVERIFY(!second.open(3));
    QCOMPARE(int(second.openProblem().kind), int(PortAccess::Kind::Busy));
    QCOMPARE(PortList::warningText(second.openProblem(), 3),
             QStringLiteral("%1 is held by another program").arg(pty.path));
    const QList<PortList::Port> ports = PortList::present(settings);
    const int row = PortList::indexOf(ports, 3);
    QVERIFY(row >= 0);
    QVERIFY2(ports[row].text.endsWith(QStringLiteral("  - held by another program")),
             qPrintable(ports[row].text));
    // The second link is closed first and the holder last.
    second.close();
    holder.close();
}

void TestPortAccess::lockFiles_data()
{
    // The holder column says what the lock file holds; an empty value means no lock file is
    // written.
    QTest::addColumn<QString>("holder"); // who the lock file names
    QTest::addColumn<bool>("busy");
    QTest::newRow("a running program, as text") << "running" << true;
    QTest::newRow("a running program, as four bytes") << "running binary" << true;
    QTest::newRow("a program that is gone") << "gone" << false;
    QTest::newRow("this program itself") << "self" << false;
    QTest::newRow("no number") << "garbage" << false;
    QTest::newRow("no lock file") << "" << false;
}

void TestPortAccess::lockFiles()
{
    QFETCH(QString, holder);
    QFETCH(bool, busy);
    QTemporaryDir locks;
    // A sleeping process is a live holder that the test owns and kills at the end.
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(running.waitForStarted());
    QProcess gone;
    // A process that has finished is a holder that is gone.
    gone.start(QStringLiteral("true"), {});
    QVERIFY(gone.waitForFinished());
    // Qt reports 0 for a process that is no longer running, so the fallback pid is the one
    // normally written.
    const qint64 gonePid = gone.processId() ? gone.processId() : 999999;

    QByteArray content;
    // The text form: the pid right-justified in ten columns and ended by a newline.
    if (holder == QLatin1String("running"))
        content = QByteArray::number(running.processId()).rightJustified(10, ' ') + '\n';
    else if (holder == QLatin1String("running binary")) {
        // The binary form: the pid as four raw bytes in host byte order.
        const qint32 pid = static_cast<qint32>(running.processId());
        content = QByteArray(reinterpret_cast<const char*>(&pid), sizeof pid);
    } else if (holder == QLatin1String("gone"))
        content = QByteArray::number(gonePid) + '\n';
    else if (holder == QLatin1String("self"))
        content = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    else if (holder == QLatin1String("garbage"))
        content = "modem\n";
    if (!holder.isEmpty()) {
        // The lock is named after the device's base name with an LCK.. prefix.
        QFile lock(locks.filePath(QStringLiteral("LCK..ttyUSB7")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
    }
    // lockHolder looks in the given folders only; the rows expect the pid of a live holder other
    // than this program, and 0 for a gone holder, this program itself, unreadable content or no
    // file.
    const qint64 found = PortAccess::lockHolder(QStringLiteral("/dev/ttyUSB7"), {locks.path()});
    QCOMPARE(found != 0, busy);
    if (busy)
        QCOMPARE(found, running.processId());
    running.kill();
    running.waitForFinished();
}

QTEST_MAIN(TestPortAccess)
#include "tst_portaccess.moc"

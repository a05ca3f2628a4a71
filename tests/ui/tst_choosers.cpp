/*
 * Tests the file choosers against a temporary database: where a chooser first opens, and that
 * browsing the database's folder or naming a database file by hand leaves the database's locks as
 * they were and yields no file. openFileName blocks in a modal dialog. Each test therefore arms a
 * zero-delay timer first, whose lambda finds the dialog through activeModalWidget, inspects or
 * drives it, then closes it. HOME points at a temporary folder for the whole case, so the Pictures
 * and Documents folders are known. Locks are read from the Linux /proc/locks file.
 */
#include "Choosers.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QTreeView>
#include <QtTest>

#include <unistd.h>

namespace {

// This process's record locks as /proc/locks lists them (type, mode,
// access, file and range), sorted.
QStringList ownLocks()
{
    // A /proc/locks line reads like "1: POSIX ADVISORY WRITE pid dev:inode start end", so field 1
    // is the class and field 4 the process id.
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {QStringLiteral("/proc/locks unreadable")};
    const QString pid = QString::number(::getpid());
    QStringList own;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // simplified collapses runs of spaces so that splitting on one space gives clean fields.
        const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (fields.size() >= 8 && fields.at(1) == QLatin1String("POSIX") && fields.at(4) == pid)
            own << fields.mid(1).join(QLatin1Char(' '));
    }
    own.sort();
    return own;
}

QFileDialog* openChooser()
{
    // Null when the active modal widget is not a QFileDialog.
    return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
}

// The names a chooser lists in the folder it shows.
QStringList listedNames(QFileDialog* dialog)
{
    // Looks up the dialog's child named "treeView"; an empty list comes back when there is none.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QStringList names;
    if (!view)
        return names;
    // rootIndex is the folder the view is showing.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

} // namespace

// The file choosers and the database they must leave alone.
class TestChoosers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsOutsideTheDatabaseFolder_data();
    void startsOutsideTheDatabaseFolder();
    void browsingTheDatabaseFolderKeepsItsLocks();

private:
    // The temporary home, removed when the test object is destroyed.
    QTemporaryDir m_home;
    QByteArray m_oldHome;
};

void TestChoosers::initTestCase()
{
    // A home of the test's own, with the usual folders.
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // Unsetting XDG_CONFIG_HOME makes configuration lookups follow the new HOME.
    qunsetenv("XDG_CONFIG_HOME");
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Pictures")));
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Documents")));
}

void TestChoosers::cleanupTestCase()
{
    qputenv("HOME", m_oldHome);
}

void TestChoosers::startsOutsideTheDatabaseFolder_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("askForTheDatabaseFolder");
    QTest::addColumn<QString>("expected"); // below the test's home
    QTest::newRow("a picture chooser opens in the pictures folder") << true << false << "Pictures";
    QTest::newRow("a file chooser opens in the documents folder") << false << false << "Documents";
    QTest::newRow("a chooser asked for the database's folder opens in the documents folder")
        << false << true << "Documents";
}

void TestChoosers::startsOutsideTheDatabaseFolder()
{
    QFETCH(bool, picture);
    QFETCH(bool, askForTheDatabaseFolder);
    QFETCH(QString, expected);
    TempDatabase database;
    // The program runs in its installation folder.
    const QString oldCurrent = QDir::currentPath();
    // The current folder is set to the database's folder, and restored before the comparison so
    // that a failure does not leave it changed.
    QDir::setCurrent(database.folder());
    QString shown;
    // The zero-delay timer fires once the dialog's own event loop runs inside openFileName.
    QTimer::singleShot(0, this, [&shown] {
        QFileDialog* dialog = openChooser();
        QVERIFY(dialog);
        shown = dialog->directory().absolutePath();
        dialog->reject();
    });
    Choosers::openFileName(nullptr, QStringLiteral("Open"),
                           askForTheDatabaseFolder ? database.folder() : QString(), QStringLiteral("All (*)"),
                           QString(), picture ? Choosers::StartIn::Pictures : Choosers::StartIn::Documents);
    QDir::setCurrent(oldCurrent);
    QCOMPARE(shown, QDir(m_home.path()).filePath(expected));
}

void TestChoosers::browsingTheDatabaseFolderKeepsItsLocks()
{
    TempDatabase database;
    // A stored row, counted back, shows that the database is open and in use before the locks are
    // recorded.
    execSql(database.db(), QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (1, 'Terrace 1')"));
    QCOMPARE(scalar(database.db(), QStringLiteral("SELECT count(*) FROM TB_Caller")), 1);
    // An empty menu.png gives one ordinary file whose appearance in the listing can be waited for.
    QFile picture(QDir(database.folder()).filePath(QStringLiteral("menu.png")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.close();
    const QStringList before = ownLocks();
    QVERIFY2(!before.isEmpty(), "the open database holds no lock");

    // The operator browses into the installation folder and looks at every
    // file's type.
    QStringList listed;
    QTimer::singleShot(0, this, [&] {
        QFileDialog* dialog = openChooser();
        QVERIFY(dialog);
        // Detail view makes the dialog look up each file's type.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->setDirectory(database.folder());
        QTRY_VERIFY(listedNames(dialog).contains(QStringLiteral("menu.png")));
        // The comparison at 585 expects only menu.png, so no database file may be listed.
        QTest::qWait(500); // the types and icons come from a worker thread
        listed = listedNames(dialog);
        dialog->reject();
    });
    Choosers::openFileName(nullptr, QStringLiteral("Select photo"), QString(), QStringLiteral("All (*)"),
                           QString(), Choosers::StartIn::Pictures);
    // The listing must not have added, removed or changed any of this process's POSIX locks.
    QCOMPARE(ownLocks(), before);
    QCOMPARE(listed, QStringList{QStringLiteral("menu.png")});

    // Named by hand, a database file is still refused.
    QTimer::singleShot(0, this, [&] {
        QFileDialog* dialog = openChooser();
        QVERIFY(dialog);
        dialog->setDirectory(database.folder());
        dialog->selectFile(QStringLiteral("Varnick.db"));
        // Invoking accept by name goes through the dialog's own slot, as if the operator confirmed
        // the typed name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QCOMPARE(Choosers::openFileName(nullptr, QStringLiteral("Open"), QString(), QStringLiteral("All (*)")),
             QString());
    QCOMPARE(ownLocks(), before);
}

QTEST_MAIN(TestChoosers)
#include "tst_choosers.moc"

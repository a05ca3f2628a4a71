#include "BaseSetDlg.h"
#include "DataContext.h"
#include "HistoryDlg.h"
#include "LayoutSetDlg.h"
#include "LoginDlg.h"
#include "MsgDlg.h"
#include "NextStart.h"
#include "Schema.h"
#include "SettingDlg.h"
#include "TestSupport.h"
#include "VarnickApp.h"
#include "VarnickDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

CVarnickDlg* mainWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<CVarnickDlg*>(top))
            return window;
    }
    return nullptr;
}

// Runs `act` on the first modal window of type T, as soon as one shows.
template <typename T> void whenShown(QObject* context, std::function<void(T*)> act)
{
    auto* poll = new QTimer(context);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

// Logs in through the login dialog, as the operator does.
void logIn(CVarnickDlg* window, const QString& name)
{
    whenShown<CLoginDlg>(window, [name](CLoginDlg* dialog) {
        dialog->userNameEdit()->setText(name);
        dialog->passwordEdit()->setText(QStringLiteral("pw"));
        dialog->accept();
    });
    window->runCommand(32771);
}

// Sets "Always on top" in the settings window and closes it with OK.
void setAlwaysOnTop(CVarnickDlg* window, bool onTop)
{
    whenShown<CSettingDlg>(window, [onTop](CSettingDlg* settings) {
        auto* page = qobject_cast<CBaseSetDlg*>(settings->currentPage());
        QVERIFY(page);
        page->alwaysOnTopCheck()->setChecked(onTop);
        settings->accept();
    });
    window->runCommand(32773);
}

bool onTop(const QWidget* window)
{
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

// The program's life through its real start-up: what the operator does with
// the windows never ends it, and a stop signal ends it in order whatever is
// open.
class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void alwaysOnTopChangesBothWaysWhileItRuns();
    void closeHidesTheWindowInTheNotificationArea();
    void stopSignalEndsTheRunWhateverIsOpen_data();
    void stopSignalEndsTheRunWhateverIsOpen();

private:
    // Records in the database after the next start: those written in the run
    // and those the run kept for it.
    qint64 recordsAfterTheRun();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLifecycle::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    auto db = createTestDatabase(m_dir->path(), QStringLiteral("80264708826"));
    db->exec(QStringLiteral("INSERT INTO TB_Users (UName, UPass, Type) VALUES ('boss', 'pw', 0)"));
    db->exec(QStringLiteral("INSERT INTO TB_Caller (Addr, SName) VALUES (1, 'Terrace 1'), (2, 'Terrace 2')"));
}

void TestLifecycle::cleanup()
{
    CVarnickDlg::assumeTrayAvailable(std::nullopt);
    m_dir.reset();
}

qint64 TestLifecycle::recordsAfterTheRun()
{
    return recordsAfterTheNextStart(m_dir->path());
}

void TestLifecycle::alwaysOnTopChangesBothWaysWhileItRuns()
{
    QStringList seen;
    QTimer::singleShot(300, this, [&seen] {
        CVarnickDlg* window = mainWindow();
        QVERIFY(window);
        logIn(window, QStringLiteral("boss"));
        setAlwaysOnTop(window, true);
        // The program goes on after the settings window closed.
        QTimer::singleShot(300, window, [&seen, window] {
            seen << QStringLiteral("visible %1, on top %2").arg(window->isVisible()).arg(onTop(window));
            setAlwaysOnTop(window, false);
            QTimer::singleShot(300, window, [&seen, window] {
                seen << QStringLiteral("visible %1, on top %2").arg(window->isVisible()).arg(onTop(window));
                window->testButton(1151)->click();
                window->testButton(1152)->click();
                std::raise(SIGTERM);
            });
        });
    });
    QCOMPARE(CVarnickApp(m_dir->path()).InitInstance(), 0);
    QCOMPARE(seen,
             (QStringList{QStringLiteral("visible 1, on top 1"), QStringLiteral("visible 1, on top 0")}));
    QCOMPARE(recordsAfterTheRun(), 1);
}

void TestLifecycle::closeHidesTheWindowInTheNotificationArea()
{
    {
        DataContext data;
        QVERIFY(data.start(m_dir->path()));
        data.config.TrayIcon = 1;
        QVERIFY(data.configStore().SaveCommonConfig(data.config));
    }
    CVarnickDlg::assumeTrayAvailable(true);
    QStringList seen;
    QTimer::singleShot(300, this, [&seen] {
        CVarnickDlg* window = mainWindow();
        QVERIFY(window);
        QVERIFY(window->trayIcon());
        window->testButton(1151)->click();
        QVERIFY(!window->close());
        QTimer::singleShot(300, window, [&seen, window] {
            seen << QStringLiteral("visible %1").arg(window->isVisible());
            // The notification area's "Open the main interface".
            window->runCommand(32778);
            seen << QStringLiteral("visible %1").arg(window->isVisible());
            window->testButton(1152)->click();
            std::raise(SIGTERM);
        });
    });
    QCOMPARE(CVarnickApp(m_dir->path()).InitInstance(), 0);
    QCOMPARE(seen, (QStringList{QStringLiteral("visible 0"), QStringLiteral("visible 1")}));
    QCOMPARE(recordsAfterTheRun(), 1);
}

void TestLifecycle::stopSignalEndsTheRunWhateverIsOpen_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("kind"); // of the window open at the signal
    QTest::newRow("the settings window") << 32773 << "CSettingDlg";
    QTest::newRow("the exit question") << 32779 << "CMsgDlg";
    QTest::newRow("the history") << 32775 << "CHistoryDlg";
    QTest::newRow("the layout management") << 32774 << "CLayoutSetDlg";
    QTest::newRow("the login dialog") << 32771 << "CLoginDlg";
}

void TestLifecycle::stopSignalEndsTheRunWhateverIsOpen()
{
    QFETCH(int, command);
    QFETCH(QString, kind);
    std::unique_ptr<Database> other;
    bool closedByHand = false;
    QString openAtTheSignal;
    QTimer::singleShot(300, this, [&] {
        CVarnickDlg* window = mainWindow();
        QVERIFY(window);
        if (command != 32771)
            logIn(window, QStringLiteral("boss"));
        // Two calls come and go while another program holds the database:
        // their rows wait.
        other = openTestDatabase(m_dir->path(), QStringLiteral("80264708826"));
        holdWriteLock(*other);
        for (int control : {1151, 1153, 1152, 1154})
            window->testButton(control)->click();
        whenShown<QDialog>(window, [&](QDialog* dialog) {
            openAtTheSignal = QString::fromLatin1(dialog->metaObject()->className());
            std::raise(SIGTERM);
        });
        // Nobody would wait longer before closing it by hand.
        QTimer::singleShot(5000, window, [&closedByHand] {
            while (QWidget* modal = QApplication::activeModalWidget()) {
                closedByHand = true;
                modal->hide();
            }
        });
        window->runCommand(command);
    });
    QCOMPARE(CVarnickApp(m_dir->path()).InitInstance(), 0);
    QCOMPARE(openAtTheSignal, kind);
    QVERIFY(!closedByHand);
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* left : windows)
        QVERIFY2(!left->isVisible(), left->metaObject()->className());
    QVERIFY(other);
    other->exec(QStringLiteral("COMMIT"));
    other.reset();
    // The calls journal keeps them; nothing waits in the database yet.
    QVERIFY(QFileInfo::exists(m_dir->filePath(QString::fromLatin1(CallJournal::FileName))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("Pending.records"))));
    QCOMPARE(scalar(*openTestDatabase(m_dir->path(), QStringLiteral("80264708826")),
                    QStringLiteral("SELECT count(*) FROM TB_CallRecord")),
             0);
    QCOMPARE(recordsAfterTheRun(), 2);
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"

// The operator control: commands a scripted check sends a running station,
// done through the real widgets.
#include "MsgDlg.h"
#include "OperatorControl.h"

#include <QDialog>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

// Each slot starts from init, which builds a fresh OperatorControl and a shown dialog holding the
// named widgets the commands address, and ends in cleanup, which destroys both.
class TestOperatorControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandsWorkTheWidgets();
    void refusedCommands_data();
    void refusedCommands();
    void answersOverTheSocket();

private:
    // Menu command numbers the control handed to its callback, in the order it ran them; emptied
    // at each init so a slot sees only its own commands.
    QList<int> m_commands;
    std::unique_ptr<OperatorControl> m_control;
    std::unique_ptr<QDialog> m_window;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_button = nullptr;
};

void TestOperatorControl::init()
{
    m_commands.clear();
    // The callback stands for the program's menu handler; tests read m_commands to see whether and
    // when a "menu" command actually ran.
    m_control = std::make_unique<OperatorControl>([this](int command) { m_commands.append(command); });
    m_window = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(m_window.get());
    // The field starts as "old" so refusedCommands can check that a refused command left its text
    // untouched.
    m_edit = new QLineEdit(QStringLiteral("old"), m_window.get());
    m_edit->setObjectName(QStringLiteral("nameEdit"));
    auto* readOnly = new QLineEdit(m_window.get());
    readOnly->setObjectName(QStringLiteral("readOnlyEdit"));
    readOnly->setReadOnly(true);
    auto* time = new QTimeEdit(m_window.get());
    time->setObjectName(QStringLiteral("timeEdit"));
    // This display format is the form "type timeEdit" must match, and the one the refusal names in
    // "error not in the form HH:mm:ss".
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_button = new QPushButton(QStringLiteral("Apply"), m_window.get());
    m_button->setObjectName(QStringLiteral("applyButton"));
    auto* disabled = new QPushButton(QStringLiteral("Off"), m_window.get());
    disabled->setObjectName(QStringLiteral("offButton"));
    disabled->setEnabled(false);
    // Every widget goes on the layout so all of them are on screen before the slot looks them up
    // by object name.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_edit, readOnly, time, m_button, disabled})
        layout->addWidget(widget);
    m_window->show();
}

void TestOperatorControl::cleanup()
{
    m_window.reset();
    m_control.reset();
}

void TestOperatorControl::commandsWorkTheWidgets()
{
    // QLineEdit emits textEdited only for edits made as by a user, not for setText, so a count of
    // 1 shows the command typed rather than set the text.
    QSignalSpy edited(m_edit, &QLineEdit::textEdited);
    QCOMPARE(m_control->execute(QStringLiteral("type nameEdit Front desk")), QStringLiteral("ok"));
    QCOMPARE(m_edit->text(), QStringLiteral("Front desk"));
    QCOMPARE(edited.count(), 1); // as an operator's typing: pages mark themselves changed
    // "text" answers "ok", a space and the field's content.
    QCOMPARE(m_control->execute(QStringLiteral("text nameEdit")), QStringLiteral("ok Front desk"));

    // The value is in the field's HH:mm:ss form; 00:00:03 is three seconds past midnight, checked
    // as QTime(0, 0, 3) below.
    QCOMPARE(m_control->execute(QStringLiteral("type timeEdit 00:00:03")), QStringLiteral("ok"));
    QCOMPARE(m_window->findChild<QTimeEdit*>()->time(), QTime(0, 0, 3));

    // A click and a menu command run after the answer: either may open a
    // window that waits for the operator.
    QSignalSpy clicked(m_button, &QPushButton::clicked);
    QCOMPARE(m_control->execute(QStringLiteral("click applyButton")), QStringLiteral("ok"));
    QCOMPARE(m_control->execute(QStringLiteral("menu 32773")), QStringLiteral("ok"));
    // Straight after both answers neither has run; the QTRY checks below spin the event loop until
    // each has happened once.
    QCOMPARE(clicked.count(), 0);
    QVERIFY(m_commands.isEmpty());
    QTRY_COMPARE(clicked.count(), 1);
    QTRY_COMPARE(m_commands, QList<int>{32773});

    // With no message box open, "message" answers "ok none".
    QCOMPARE(m_control->execute(QStringLiteral("message")), QStringLiteral("ok none"));
    // CMsgDlg::run blocks in its own event loop, so these checks are queued with a zero timer and
    // run inside that loop while the box is up; clicking button1005 ends it, and run returning
    // IDNO shows which answer that button gives.
    QTimer::singleShot(0, this, [this] {
        QCOMPARE(m_control->execute(QStringLiteral("message")), QStringLiteral("ok Saved?"));
        QCOMPARE(m_control->execute(QStringLiteral("click button1005")), QStringLiteral("ok"));
    });
    QCOMPARE(
        CMsgDlg::run(QStringLiteral("Saved?"), QStringLiteral("Confirm"), CMsgDlg::MB_YESNO, m_window.get()),
        int(CMsgDlg::IDNO));
}

void TestOperatorControl::refusedCommands_data()
{
    // Each row pairs a command line with the exact error answer; every row must also leave the
    // field and the menu commands untouched.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::newRow("an unknown command") << "press 1"
                                        << "error unknown command press";
    QTest::newRow("a menu command that is no number") << "menu settings"
                                                      << "error not a command number";
    QTest::newRow("a widget not shown") << "click nowhereButton"
                                        << "error no nowhereButton shown";
    // With no name after "text" the name is empty, which is why the answer has two spaces between
    // "no" and "shown".
    QTest::newRow("no widget named") << "text"
                                     << "error no  shown";
    QTest::newRow("a click on a field") << "click nameEdit"
                                        << "error nameEdit is no button";
    QTest::newRow("a click on a disabled button") << "click offButton"
                                                  << "error offButton is disabled";
    QTest::newRow("typing into a read-only field") << "type readOnlyEdit x"
                                                   << "error the field takes no text";
    QTest::newRow("typing into a button") << "type applyButton x"
                                          << "error QPushButton takes no text";
    QTest::newRow("a time not in the field's form") << "type timeEdit 3 s"
                                                    << "error not in the form HH:mm:ss";
}

void TestOperatorControl::refusedCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    QCOMPARE(m_control->execute(line), answer);
    QCOMPARE(m_edit->text(), QStringLiteral("old"));
    // Gives any click or menu command that would run after its answer time to run; none may have
    // reached m_commands.
    QTest::qWait(10);
    QVERIFY(m_commands.isEmpty());
}

void TestOperatorControl::answersOverTheSocket()
{
    QTemporaryDir dir;
    // The socket lives in a temporary folder, so each run has its own path and the folder is
    // removed with dir.
    const QString path = dir.filePath(QStringLiteral("control"));
    QVERIFY2(m_control->listen(path), qPrintable(m_control->errorString()));
    // The socket file must grant neither group nor others read or write access.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    QLocalSocket socket;
    socket.connectToServer(path);
    QVERIFY(socket.waitForConnected(2000));
    // In the C++ literal "\\n" is a backslash and an n inside the first command, not a line break;
    // the two commands arrive in one write, each ended by a real newline.
    socket.write("type nameEdit two\\nlines\ntext nameEdit\n");
    QStringList answers;
    // The comma operator appends whatever lines are readable and then tests the count; QTRY_VERIFY
    // repeats this until both answers have come.
    QTRY_VERIFY((answers += QString::fromUtf8(socket.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 answers.size() >= 2));
    // The single backslash typed into the field comes back doubled in the answer, so an answer
    // stays on one line.
    QCOMPARE(answers, (QStringList{QStringLiteral("ok"), QStringLiteral("ok two\\\\nlines")}));

    // A line that never ends is cut off, and the control goes on.
    socket.write(QByteArray(5000, 'x'));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    // A fresh connection shows the control still accepts clients and the field still holds what
    // the first connection typed.
    QLocalSocket again;
    again.connectToServer(path);
    QVERIFY(again.waitForConnected(2000));
    again.write("text nameEdit\n");
    QTRY_VERIFY(again.canReadLine());
    QCOMPARE(again.readLine(), QByteArray("ok two\\\\nlines\n"));
}

QTEST_MAIN(TestOperatorControl)
#include "tst_operatorcontrol.moc"

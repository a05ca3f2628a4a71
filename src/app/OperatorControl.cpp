/*
 * Serves operator commands read from a local socket. listen() accepts connections and serve()
 * splits each client's input into lines. execute() answers each line, and the answer goes back
 * escaped onto a single line. Widget commands find their widget through findWidget(), then
 * typeInto() or textOf() act according to the widget's class. Menu numbers go to the callback
 * given at construction; they and clicks are queued on the event loop so their answer is written
 * first.
 */
#include "OperatorControl.h"

#include "MsgDlg.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSpinBox>
#include <QTimer>

namespace {

// Longest line taken from a client; unread input with no line break that reaches this length ends
// the connection.
constexpr qsizetype kMaxLine = 4096;

// Backslashes are doubled first, so only a real line break turns into a backslash followed by n
// and a reader can tell the two apart.
QString escaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// The widget named so: in the modal window on top first, then in every
// shown window.
QWidget* findWidget(const QString& name)
{
    QList<QWidget*> windows;
    // The modal window is searched first; a shown top-level window is added after it, once only.
    if (QWidget* modal = QApplication::activeModalWidget())
        windows.append(modal);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !windows.contains(window))
            windows.append(window);
    }
    for (QWidget* window : windows) {
        if (window->objectName() == name)
            return window;
        // A window matches by its own object name; otherwise the child findChild returns counts
        // only if it would be visible with its window, so a field on a hidden page is skipped.
        if (auto* found = window->findChild<QWidget*>(name); found && found->isVisibleTo(window))
            return found;
    }
    return nullptr;
}

QString typeInto(QWidget* widget, const QString& text)
{
    widget->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (edit->isReadOnly() || !edit->isEnabled())
            return QStringLiteral("error the field takes no text");
        // Selecting everything first makes the insert replace the whole text.
        edit->selectAll();
        edit->insert(text); // as typed: textEdited follows
        return QStringLiteral("ok");
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (combo->isEditable()) {
            combo->setEditText(text);
            return QStringLiteral("ok");
        }
        // A fixed-list combo takes only an item whose text is found; otherwise nothing changes and
        // the error names the text.
        const int index = combo->findText(text);
        if (index < 0)
            return QStringLiteral("error no item %1").arg(text);
        combo->setCurrentIndex(index);
        return QStringLiteral("ok");
    }
    if (auto* time = qobject_cast<QDateTimeEdit*>(widget)) {
        // Both parses use the field's display format. A text that reads as a clock time sets only
        // the time, keeping the date; otherwise a full date and time is set.
        const QDateTime value = QDateTime::fromString(text, time->displayFormat());
        const QTime clock = QTime::fromString(text, time->displayFormat());
        if (clock.isValid())
            time->setTime(clock);
        else if (value.isValid())
            time->setDateTime(value);
        else
            return QStringLiteral("error not in the form %1").arg(time->displayFormat());
        return QStringLiteral("ok");
    }
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        bool number = false;
        const int value = text.toInt(&number);
        if (!number)
            return QStringLiteral("error not a number");
        spin->setValue(value);
        return QStringLiteral("ok");
    }
    // Any other class answers with its class name, for example a check box, which is pressed with
    // click instead.
    return QStringLiteral("error %1 takes no text")
        .arg(QString::fromLatin1(widget->metaObject()->className()));
}

QString textOf(QWidget* widget)
{
    // Checked in this order; QAbstractSpinBox also covers date and time fields, answering their
    // displayed text, and any other widget answers its window title.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->text();
    return widget->windowTitle();
}

} // namespace

OperatorControl::OperatorControl(std::function<void(int)> runCommand, QObject* parent)
    : QObject(parent), m_runCommand(std::move(runCommand))
{
}

OperatorControl::~OperatorControl() = default;

bool OperatorControl::listen(const QString& path)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // An old socket file at the path is removed first, so listen() can bind there.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void OperatorControl::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Each complete line gets one answer line, in order; a partial line waits for more input.
        while (socket->canReadLine()) {
            const QString line = QString::fromUtf8(socket->readLine(kMaxLine)).trimmed();
            socket->write((escaped(execute(line)) + QLatin1Char('\n')).toUtf8());
        }
        // What is left is a line without its break; once it reaches kMaxLine bytes the client is
        // told and dropped.
        if (socket->bytesAvailable() >= kMaxLine) {
            socket->write("error line too long\n");
            socket->disconnectFromServer();
        }
    });
}

QString OperatorControl::execute(const QString& line)
{
    // Words split at single spaces: "type Name a b" gives command "type", name "Name" and rest "a
    // b", so typed text may hold spaces; a missing part is empty.
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString name = line.section(QLatin1Char(' '), 1, 1);
    const QString rest = line.section(QLatin1Char(' '), 2);

    if (command == QLatin1String("menu")) {
        bool number = false;
        const int id = name.toInt(&number);
        if (!number)
            return QStringLiteral("error not a command number");
        // Deferred so this answer is written before a command that may open a window waiting for
        // the operator.
        QTimer::singleShot(0, this, [this, id] { m_runCommand(id); });
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("message")) {
        // Only a CMsgDlg that is the modal window on top counts.
        auto* message = qobject_cast<CMsgDlg*>(QApplication::activeModalWidget());
        return message ? QStringLiteral("ok ") + CMsgDlg::lastText() : QStringLiteral("ok none");
    }
    if (command != QLatin1String("type") && command != QLatin1String("click") &&
        command != QLatin1String("text"))
        return QStringLiteral("error unknown command %1").arg(command);

    QWidget* widget = name.isEmpty() ? nullptr : findWidget(name);
    if (!widget)
        return QStringLiteral("error no %1 shown").arg(name);
    if (command == QLatin1String("text"))
        return QStringLiteral("ok ") + textOf(widget);
    if (command == QLatin1String("type"))
        return typeInto(widget, rest);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button)
        return QStringLiteral("error %1 is no button").arg(name);
    if (!button->isEnabled())
        return QStringLiteral("error %1 is disabled").arg(name);
    // Queued for the same reason as menu commands: the answer goes out before the click can block.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    return QStringLiteral("ok");
}

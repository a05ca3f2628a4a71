#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// Operator commands from a local socket, for scripted checks of a running
// station (`varnick --control PATH`): the script does what an operator
// would, through the same windows and with the same login. The socket is
// the user's alone. One command a line, one answer a line:
//
//   menu N              runs main-menu command N as far as the login allows
//   type NAME TEXT      puts TEXT into the field NAME (line, combo, time or
//                       number field) as typed
//   click NAME          presses the button NAME
//   text NAME           the text of the field, label or button NAME
//   message             the text of the message box on top, or none
//
// NAME is a widget's object name, looked for in the modal window on top
// first, then in every shown window. Clicks and menu commands run after
// the answer, since they may open a window that waits for the operator.
// Answers are "ok[ TEXT]" or "error TEXT"; line breaks in TEXT are "\n".
class OperatorControl : public QObject
{
    Q_OBJECT

public:
    explicit OperatorControl(std::function<void(int)> runCommand, QObject* parent = nullptr);
    ~OperatorControl() override;

    // Listens on `path` (an old socket file there is replaced). False with
    // errorString() when it cannot.
    bool listen(const QString& path);
    QString errorString() const { return m_error; }

    // The answer to one command line.
    QString execute(const QString& line);

private:
    void serve(QLocalSocket* socket);

    std::function<void(int)> m_runCommand;
    QLocalServer* m_server = nullptr;
    QString m_error;
};

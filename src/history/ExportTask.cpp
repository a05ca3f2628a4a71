#include "ExportTask.h"

#include "Choosers.h"
#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "TextFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProgressDialog>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ExportTask {

namespace {

constexpr int ExportedId = 889;

std::function<void(const QString&)>& opener()
{
    static std::function<void(const QString&)> open;
    return open;
}

} // namespace

void setOpener(std::function<void(const QString& path)> open)
{
    opener() = std::move(open);
}

Workbook::HistoryTexts historyTexts(const DataContext& data)
{
    Workbook::HistoryTexts texts;
    for (int id : {214, 215, 216, 217, 218, 219, 221, 223, 220, 222, 224})
        texts.headers << uiString(id);
    texts.completed = uiString(229);
    texts.finalWarning = uiString(228);
    texts.dateFormat = data.config.DateFormat;
    // The names as they are now: the export reads them on its worker thread.
    QHash<quint8, QString> names;
    for (const auto& type : data.lists.serviceTypes()) {
        if (!names.contains(type->KeyCode))
            names.insert(type->KeyCode, type->Type);
    }
    const QString unknown = data.lists.serviceTypeText(0xFF);
    texts.serviceType = [names, unknown](quint8 key) { return names.value(key, unknown); };
    return texts;
}

QString defaultPath(const DataContext& data, const QString& baseName)
{
    QString folder = data.config.ExportDir;
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return QDir(folder).filePath(QStringLiteral("%1_%2.xlsx").arg(baseName, stamp));
}

QString run(QWidget* parent, const DataContext& data, const QString& baseName, qint64 expectedRows,
            const Writer& write)
{
    QString path = Choosers::saveFileName(parent, uiString(32786), defaultPath(data, baseName),
                                          QStringLiteral("Excel (*.xlsx)"));
    if (path.isEmpty())
        return {};
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QLatin1String(".xlsx");

    QProgressDialog progress(dialogString(132, 1200), uiString(107), 0,
                             int(std::min<qint64>(expectedRows, 1 << 30)), parent);
    progress.setObjectName(QStringLiteral("exportProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    // Shown at once: being modal, it keeps the operator's clicks from the
    // window behind it while the worker writes.
    progress.show();

    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&cancel] { cancel = true; });
    Workbook::Result result;
    QEventLoop waiting;
    std::thread worker([&] {
        result = write(path, [&](qint64 rows) {
            done = rows;
            QMetaObject::invokeMethod(
                &progress,
                [&progress, &done] { progress.setValue(int(std::min<qint64>(done, progress.maximum()))); },
                Qt::QueuedConnection);
            return !cancel;
        });
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    worker.join();
    // Progress updates still queued must not reach the window once it goes.
    QCoreApplication::removePostedEvents(&progress);
    progress.close();

    switch (result.outcome) {
    case Workbook::Result::Cancelled:
        return {};
    case Workbook::Result::Failed:
        ShowMessageText(result.error, uiString(104), CMsgDlg::MB_OK, parent);
        return {};
    case Workbook::Result::Written:
        break;
    }
    // Told on the status line even where no program opens the workbook.
    data.reportDone(formatText(uiString(ExportedId), {QDir::toNativeSeparators(path)}),
                    QFileInfo(path).absolutePath());
    open(path);
    return path;
}

void open(const QString& path)
{
    if (opener())
        opener()(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace ExportTask

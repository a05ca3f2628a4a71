/*
 * Chooses where an export goes, prepares the texts a workbook writer needs, and handles what
 * follows the write. chooseTarget offers defaultPath in a save dialog; historyTexts copies the
 * language strings and service type names so a worker thread can use them; conclude, once the
 * write has ended, shows a failure or reports the file and passes it to open. open uses the
 * function kept in one static slot, or the desktop's handler while that slot is empty.
 */
#include "ExportTask.h"

#include "Choosers.h"
#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "TextFormat.h"
#include "Texts.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace ExportTask {

namespace {

constexpr int ExportedId = 889;

// A function-local static, so the slot exists on first use; it stays empty until setOpener gives
// it a function.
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
        // When two types share a key code, the first one listed keeps its name.
        if (!names.contains(type->KeyCode))
            names.insert(type->KeyCode, type->Type);
    }
    const QString unknown = data.lists.serviceTypeText(0xFF);
    // The lambda holds copies of the names, so the worker never reads the live lists; a key not in
    // the copy gets the text the lists give key 0xFF.
    texts.serviceType = [names, unknown](quint8 key) { return names.value(key, unknown); };
    return texts;
}

QString defaultPath(const DataContext& data, const QString& baseName)
{
    QString folder = data.config.ExportDir;
    // An unset export folder, or one that no longer exists, falls back to the home folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return QDir(folder).filePath(QStringLiteral("%1_%2.xlsx").arg(baseName, stamp));
}

QString chooseTarget(QWidget* parent, const DataContext& data, const QString& baseName)
{
    QString path = Choosers::saveFileName(parent, uiString(32786), defaultPath(data, baseName),
                                          QStringLiteral("Excel (*.xlsx)"));
    // A name typed without the extension gets it added; "report.XLSX" is kept as typed, since the
    // check ignores case.
    if (!path.isEmpty() && !path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QLatin1String(".xlsx");
    return path;
}

QString conclude(QWidget* parent, const DataContext& data, const Workbook::Result& result,
                 const QString& path)
{
    // Cancelled and Failed both return an empty path; only Failed shows a message.
    switch (result.outcome) {
    case Workbook::Result::Cancelled:
        return {};
    case Workbook::Result::Failed:
        ShowMessageText(operatorError(1158, result.error), uiString(104), CMsgDlg::MB_OK, parent);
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

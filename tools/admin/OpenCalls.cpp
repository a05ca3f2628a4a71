/*
 * Lists the calls an installation would bring back on its next start. It does this by replaying
 * the calls journal onto a CallBoard built over the installation's database and settings.
 */
#include "OpenCalls.h"

#include "CallBoard.h"
#include "CallJournal.h"
#include "DataContext.h"
#include "InstallFolder.h"
#include "Installation.h"

bool listOpenCalls(const QString& folderPath, QStringList* lines, QString* error)
{
    if (!installationAddress(folderPath, error))
        return false;
    DataContext data;
    if (!data.start(InstallFolder::at(folderPath).root, error))
        return false;
    {
        // The inner scope ends the board and the journal before data.shutdown runs.
        CallJournal journal(data.folder.root);
        CallBoard board(*data.db, data.config, data.lists, data.duty, &journal);
        board.replay(journal.open());
        for (const CALL_ITEM& call : board.calls()) {
            // The time is split into two-digit hours, minutes and seconds: 3725 prints as
            // 01:02:05.
            const quint32 t = call.CallTime;
            *lines << QStringLiteral("%1 %2 %3:%4:%5 %6")
                          .arg(call.Addr)
                          .arg(call.SERType)
                          .arg(t / 3600, 2, 10, QLatin1Char('0'))
                          .arg(t % 3600 / 60, 2, 10, QLatin1Char('0'))
                          .arg(t % 60, 2, 10, QLatin1Char('0'))
                          .arg(call.State);
        }
    }
    data.shutdown();
    return true;
}

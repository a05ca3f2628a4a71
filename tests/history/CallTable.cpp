/*
 * Builds the test site behind CallTable. In a temporary folder it creates a database with the
 * given key and fills in accounts, zones, positions and service types, plus the eight calls if
 * asked. It then starts a DataContext on that folder and stops the test run if that fails. Two
 * helpers serve the tests: ids lists the first column of a query, and answerShownMessage answers
 * the next modal message box.
 */
#include "CallTable.h"

#include "MsgDlg.h"
#include "Schema.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

const char* const kSetup[] = {
    "INSERT INTO TB_Users (UName, UPass, JobNO, Type) VALUES ('Ann', 'pw', 'A01', 1), ('Bob', 'pw', 'B02', "
    "1)",
    "INSERT INTO TB_Layer (ID, LayerName) VALUES (1, 'Hall'), (2, 'Terrace')",
    "INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (1, 'Table 1', 1), (2, 'Table 2', 1), "
    "(3, 'Table 1', 2), (4, 'O''Neil''s', 2)",
    "INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (12, 'Bill'), (11, 'Water')",
};

// Columns follow the insert below. CallTime is in seconds of the day, so 81000 is 22:30:00, and in
// every row ProcTime is CallTime plus ResponseTime, for example 81000 + 60 = 81060.
const char* const kCalls[] = {
    "(1, 20260214, 81000, 1, 'Table 1', 'Hall', 11, 'Mara', 60, 81060, 2, 'Ann', 'first')",
    "(2, 20260215, 4500, 4, 'O''Neil''s', 'Terrace', 12, 'Jonas', 300, 4800, 5, 'Bob', '')",
    "(3, 20260302, 43200, 2, 'Table 2', 'Hall', 11, 'Mara', 30, 43230, 2, 'Zed', NULL)",
    "(4, 20260302, 43200, 1, 'Table 1', 'Hall', 12, 'Ines', 240, 43440, 5, '', '=1+2')",
    "(5, 20260315, 28800, 3, 'Table 1', 'Terrace', 11, 'Jonas', 45, 28845, 2, 'Ann', NULL)",
    "(6, 20260331, 85800, 2, 'Table 2', 'Hall', 11, NULL, 20, 85820, 2, NULL, 'late')",
    "(7, 20260401, 600, 1, 'Table 1', 'Hall', 12, 'Mara', 90, 690, 2, 'Bob', NULL)",
    "(8, 20260430, 64800, 3, 'Table 1', 'Terrace', 11, 'Ines', 600, 65400, 5, 'Ann', 'ring\x07 tab\there')",
};

} // namespace

CallTable::CallTable(bool withCalls)
{
    {
        // The inner block ends this handle's life before DataContext opens the same folder.
        auto db = createTestDatabase(m_dir.path(), QLatin1String(Key));
        for (const char* sql : kSetup)
            execSql(*db, QString::fromUtf8(sql));
        if (withCalls) {
            for (const char* values : kCalls)
                execSql(*db,
                        QStringLiteral("INSERT INTO TB_CallRecord (ID, CallDate, CallTime, Addr, CallerName, "
                                       "LayerName, SERType, SERPersonnel, ResponseTime, ProcTime, State, "
                                       "ProcPersonnel, Remark) VALUES ") +
                            QString::fromUtf8(values));
            Schema::idsFollowRows(*db);
        }
    }
    m_data = std::make_unique<DataContext>();
    QString error;
    if (!m_data->start(m_dir.path(), &error))
        qFatal("%s", qPrintable(error));
}

QList<qint64> ids(Database& db, const QString& sql)
{
    QList<qint64> result;
    Statement query = db.prepare(sql);
    while (query.next())
        result << query.int64(0);
    return result;
}

void answerShownMessage(int answer)
{
    auto* timer = new QTimer(qApp);
    // Polls every 10 ms and gives up after 500 tries, about five seconds. The counter is shared,
    // so each timeout sees the same count.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, answer] {
        if (auto* box = qobject_cast<CMsgDlg*>(QApplication::activeModalWidget())) {
            box->done(answer);
            timer->deleteLater();
        } else if (++*tries > 500) {
            timer->deleteLater();
        }
    });
    timer->start(10);
}

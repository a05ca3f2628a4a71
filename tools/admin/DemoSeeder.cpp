#include "DemoSeeder.h"

#include "CommonConfig.h"
#include "ConfigStore.h"
#include "Database.h"
#include "DutyLookup.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "PasswordHash.h"
#include "Picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QUuid>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct DemoLayer
{
    int id;
    int parentId;
    int level;
    const char* name;
    QColor floor;
};

struct DemoButton
{
    int addr;
    const char* name;
    int layerId;
    int x;
    int y;
};

struct DemoUser
{
    const char* name;
    const char* jobNo;
    int gender;
    int type;
    int cancelAddr;
};

struct DemoDuty
{
    const char* user;
    int layerId;
    int callerAddr;
    int start;
    int end;
};

const DemoLayer kLayers[] = {
    {1, 0, 0, "Dining Hall", QColor(236, 226, 208)},
    {2, 1, 1, "Terrace", QColor(214, 232, 210)},
};

const DemoButton kButtons[] = {
    {1, "Table 1", 1, 120, 110},    {2, "Table 2", 1, 260, 110},    {3, "Table 3", 1, 400, 110},
    {4, "Table 4", 1, 540, 110},    {5, "Table 5", 1, 120, 300},    {6, "Table 6", 1, 260, 300},
    {7, "Table 7", 1, 400, 300},    {8, "Table 8", 1, 540, 300},    {9, "Bar", 1, 680, 420},
    {10, "Terrace 1", 2, 120, 110}, {11, "Terrace 2", 2, 260, 110}, {12, "Terrace 3", 2, 400, 110},
};

const std::pair<int, const char*> kServiceTypes[] = {
    {0, "Call waiter"}, {1, "Order"},      {2, "Bill please"}, {3, "Water"},         {4, "Cutlery"},
    {5, "Clean table"}, {6, "Assistance"}, {11, "Coffee"},     {12, "Dessert menu"},
};

const DemoUser kUsers[] = {
    {"Floor Manager", "M-001", 1, 0, 100}, {"Jonas Berglund", "S-014", 0, 1, 101},
    {"Mara Quist", "S-021", 1, 1, 102},    {"Tomas Ferrand", "S-022", 0, 2, 103},
    {"Ines Aldren", "S-023", 1, 2, 104},   {"Oskar Lindqvist", "S-024", 0, 2, 105},
};

// The first entry that covers a call wins, so the single-button entry for
// the bar comes before the entries for the whole hall.
const DemoDuty kDuties[] = {
    {"Jonas Berglund", 1, 9, 17 * 3600, 2 * 3600}, // bar, evening into the night
    {"Mara Quist", 1, 65535, 6 * 3600, 14 * 3600},       {"Tomas Ferrand", 1, 65535, 14 * 3600, 22 * 3600},
    {"Ines Aldren", 1, 65535, 22 * 3600, 6 * 3600}, // across midnight
    {"Oskar Lindqvist", 2, 65535, 10 * 3600, 22 * 3600},
};

const char* const kLedMessages[] = {"Welcome to Halvern", "Kitchen open until 23:00",
                                    "Happy hour 17:00-19:00"};
const char* const kRemarks[] = {"Guest asked twice", "Large group", "Spilled drink", "Birthday table"};

QImage floorPicture(const QColor& floor)
{
    QImage image(800, 520, QImage::Format_ARGB32);
    image.fill(floor);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 8));
    p.drawRect(4, 4, 792, 512);
    p.setPen(QPen(QColor(150, 140, 120), 2));
    for (int i = 0; i < 4; ++i) {
        p.setBrush(QColor(180, 150, 110));
        p.drawEllipse(QPoint(120 + i * 140, 110), 48, 48);
        p.drawEllipse(QPoint(120 + i * 140, 300), 48, 48);
    }
    return image;
}

QImage iconPicture(const QColor& colour, bool round)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 2));
    p.setBrush(colour);
    if (round)
        p.drawEllipse(3, 3, 26, 26);
    else
        p.drawRoundedRect(3, 3, 26, 26, 6, 6);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(12, 12, 8, 8);
    return image;
}

QString onDuty(int layerId, int addr, quint32 time)
{
    for (const DemoDuty& duty : kDuties) {
        if (duty.layerId == layerId && (duty.callerAddr == addr || duty.callerAddr == 65535) &&
            dutyCovers(static_cast<quint32>(duty.start), static_cast<quint32>(duty.end), time))
            return QString::fromUtf8(duty.user);
    }
    return {};
}

bool isEmpty(Database& db)
{
    Statement count = db.prepare(
        QStringLiteral("SELECT (SELECT count(*) FROM TB_Caller) + (SELECT count(*) FROM TB_CallRecord)"));
    count.next();
    return count.int64(0) == 0;
}

void seedConfiguration(Database& db, const DemoOptions& options, const QString& layerDir,
                       const QString& defaultPassword, std::vector<QString>& createdFiles)
{
    ConfigStore store(db);
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    config.Warning1.Threshold = options.warning1;
    config.Warning2.Threshold = options.warning2;
    config.FinalThreshold = options.final;
    // A call past the final threshold stays open in its red final stage
    // until it is cancelled, so a demonstration shows every stage.
    config.TimeRecordAfterFinal = 1;
    config.DisplayRows = 3;
    config.DisplayColumns = 4;
    store.writeValue(QStringLiteral("common"), config.toBytes());

    Statement resource = db.prepare(
        QStringLiteral("INSERT INTO TB_Resource (ResName, Width, Height, Image) VALUES (?1, 32, 32, ?2)"));
    resource.bind(1, QStringLiteral("Table bell"))
        .bind(2, encodePng(iconPicture(QColor(40, 120, 220), true)))
        .run();
    const int bellId = static_cast<int>(db.lastInsertRowId());
    resource.reset();
    resource.bind(1, QStringLiteral("Area door"))
        .bind(2, encodePng(iconPicture(QColor(230, 140, 30), false)))
        .run();
    const int doorId = static_cast<int>(db.lastInsertRowId());

    InstallFolder::makePrivateDir(layerDir);
    Statement layer = db.prepare(QStringLiteral(
        "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 32, 32)"));
    for (const DemoLayer& l : kLayers) {
        const QString file = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        const QString path = layerDir + file;
        if (!floorPicture(l.floor).save(path, "PNG"))
            throw DbError(0, QStringLiteral("%1: the picture could not be written").arg(path));
        createdFiles.push_back(path);
        layer.reset();
        layer.bind(1, l.id)
            .bind(2, QString::fromUtf8(l.name))
            .bind(3, file)
            .bind(4, l.level)
            .bind(5, l.parentId);
        layer.bind(6, doorId).bind(7, 700).bind(8, 80).run();
    }

    Statement caller = db.prepare(QStringLiteral(
        "INSERT INTO TB_Caller (Addr, SName, WarningTone, AlarmOut, Colour, LayerID, ResID, x, y, w, h) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 32, 32)"));
    for (const DemoButton& b : kButtons) {
        caller.reset();
        caller.bind(1, b.addr)
            .bind(2, QString::fromUtf8(b.name))
            .bind(3, b.addr % 4)
            .bind(4, b.addr == 9 ? 1 : 0);
        caller.bind(5, b.addr % 3).bind(6, b.layerId).bind(7, bellId).bind(8, b.x).bind(9, b.y).run();
    }

    Statement service =
        db.prepare(QStringLiteral("INSERT INTO TB_ServiceType (KeyCode, Type) VALUES (?1, ?2)"));
    for (const auto& [key, text] : kServiceTypes) {
        service.reset();
        service.bind(1, key).bind(2, QString::fromUtf8(text)).run();
    }

    Statement user = db.prepare(
        QStringLiteral("INSERT INTO TB_Users (UName, UPass, JobNO, Gender, Phone, Remark, Type, CancelAddr) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?7)"));
    for (const DemoUser& u : kUsers) {
        user.reset();
        user.bind(1, QString::fromUtf8(u.name)).bind(2, PasswordHash::hash(defaultPassword));
        user.bind(3, QString::fromUtf8(u.jobNo))
            .bind(4, u.gender)
            .bind(5, QStringLiteral("555-01%1").arg(u.cancelAddr));
        user.bind(6, u.type).bind(7, u.cancelAddr).run();
    }

    Statement duty = db.prepare(QStringLiteral(
        "INSERT INTO TB_Onduty (UName, LayerID, CallerAddr, STime, ETime) VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (const DemoDuty& d : kDuties) {
        duty.reset();
        duty.bind(1, QString::fromUtf8(d.user))
            .bind(2, d.layerId)
            .bind(3, d.callerAddr)
            .bind(4, d.start)
            .bind(5, d.end);
        duty.run();
    }

    Statement led = db.prepare(QStringLiteral(
        "INSERT INTO TB_LedMessage (ID, DataType, DisplayMode, IntervalTime, RetentionTime, Color, Content) "
        "VALUES (?1, 0, ?2, 3, 5, ?3, ?4)"));
    int id = 1;
    for (const char* text : kLedMessages) {
        led.reset();
        led.bind(1, id).bind(2, id % 4).bind(3, id % 3).bind(4, QString::fromUtf8(text)).run();
        ++id;
    }
}

qint64 seedCalls(Database& db, const DemoOptions& options)
{
    std::mt19937 random(options.seed);
    std::uniform_int_distribution<int> buttonPick(0, static_cast<int>(std::size(kButtons)) - 1);
    std::uniform_int_distribution<int> keyPick(0, static_cast<int>(std::size(kServiceTypes)) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    // Calls cluster around lunch and dinner.
    std::normal_distribution<double> lunch(12.75 * 3600, 5400);
    std::normal_distribution<double> dinner(19.5 * 3600, 7200);
    std::gamma_distribution<double> response(2.0, 25.0);

    Statement insert = db.prepare(QStringLiteral(
        "INSERT INTO TB_CallRecord (CallDate, CallTime, Addr, CallerName, LayerName, SERType, SERPersonnel, "
        "ResponseTime, ProcTime, State, ProcPersonnel, Remark) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
    const QString layerNames[] = {QString(), QString::fromUtf8(kLayers[0].name),
                                  QString::fromUtf8(kLayers[1].name)};

    std::vector<quint32> times(static_cast<size_t>(options.callsPerDay));
    qint64 written = 0;
    for (int d = options.days - 1; d >= 0; --d) {
        const QDate day = options.lastDay.addDays(-d);
        const int dateKey = day.year() * 10000 + day.month() * 100 + day.day();
        for (quint32& t : times) {
            const double at = percent(random) < 45 ? lunch(random) : dinner(random);
            t = static_cast<quint32>(std::clamp(at, 0.0, 86399.0));
        }
        std::sort(times.begin(), times.end());
        for (const quint32 time : times) {
            const DemoButton& button = kButtons[static_cast<size_t>(buttonPick(random))];
            const int key = kServiceTypes[static_cast<size_t>(keyPick(random))].first;
            const QString personnel = onDuty(button.layerId, button.addr, time);
            const bool final = percent(random) < 6;
            const quint32 responseTime = final ? options.final
                                               : std::clamp(static_cast<quint32>(response(random)), 3U,
                                                            std::max(options.final, 4U) - 1);
            const quint32 procTime = final ? 0 : (time + responseTime) % 86400;
            const bool remark = percent(random) < 3;

            insert.reset();
            insert.bind(1, dateKey)
                .bind(2, time)
                .bind(3, button.addr)
                .bind(4, QString::fromUtf8(button.name));
            insert.bind(5, layerNames[button.layerId]).bind(6, key).bind(7, personnel).bind(8, responseTime);
            insert.bind(9, procTime).bind(10, final ? 5 : 2).bind(11, final ? QString() : personnel);
            insert.bind(12, remark ? QString::fromUtf8(kRemarks[time % std::size(kRemarks)]) : QString());
            insert.run();
            ++written;
        }
    }
    return written;
}

} // namespace

bool seedDemo(const QString& folderPath, const DemoOptions& options, DemoSummary* summary, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (options.days < 0 || options.callsPerDay < 0)
        return fail(QStringLiteral("--days and --calls-per-day must not be negative"));
    if (options.warning1 == 0 || options.warning1 >= options.warning2 || options.warning2 >= options.final)
        return fail(QStringLiteral("--thresholds must rise: first warning, second warning, final stage"));

    const InstallFolder folder = InstallFolder::at(folderPath);
    InstallSettings settings;
    QString openError;
    if (!QFileInfo::exists(folder.iniPath()))
        return fail(QStringLiteral("%1: no installation settings; run init first").arg(folder.iniPath()));
    if (!InstallSettings::loadOrCreate(folder.root, &settings, &openError))
        return fail(openError);
    std::unique_ptr<Database> db =
        Database::open(folder.databasePath(), settings.databasePassword, &openError);
    if (!db)
        return fail(openError);

    std::vector<QString> createdFiles;
    try {
        if (!isEmpty(*db))
            return fail(
                QStringLiteral("%1: the installation already has call buttons or calls; seed-demo only "
                               "fills an empty one")
                    .arg(folder.databasePath()));
        db->exec(QStringLiteral("PRAGMA cache_size=-65536"));
        Transaction transaction(*db);
        seedConfiguration(*db, options, folder.layerDir, settings.defaultUserPassword, createdFiles);
        const qint64 calls = seedCalls(*db, options);
        transaction.commit();
        if (summary) {
            summary->calls = calls;
            summary->buttons = static_cast<int>(std::size(kButtons));
            summary->users = static_cast<int>(std::size(kUsers));
        }
        return true;
    } catch (const DbError& e) {
        for (const QString& file : createdFiles)
            QFile::remove(file);
        return fail(e.description());
    }
}

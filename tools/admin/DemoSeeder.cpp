/*
 * Fills an empty installation with a demo restaurant and a history of calls. seedDemo checks the
 * options and the installation, then runs seedConfiguration and seedCalls inside one transaction
 * on the installation database. seedConfiguration writes the common settings, two icon resources,
 * the plan pictures with their layers, the call buttons, service types, users, duties and LED
 * messages. seedCalls then draws call records from a generator seeded with options.seed. The
 * constant tables below drive both the database rows and the drawings, so a button's stored
 * position and the table drawn under it come from the same entry. Every picture file written is
 * listed, so a failure can remove them.
 */
#include "DemoSeeder.h"

#include "CommonConfig.h"
#include "ConfigStore.h"
#include "Database.h"
#include "DutyLookup.h"
#include "InstallFolder.h"
#include "InstallSettings.h"
#include "Installation.h"
#include "PasswordHash.h"
#include "Picture.h"
#include "Schema.h"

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

// One plan in the layout tree: id becomes TB_Layer.ID, and the layerId of buttons, duties and the
// layerNames index in seedCalls refer to it. parentId 0 puts the layer under the root picture.
struct DemoLayer
{
    int id;
    int parentId;
    int level;
    const char* name;
    int x; // the layer's icon on its parent's plan
    int y;
};

// A call button. addr is stored as TB_Caller.Addr, and x, y is both the bell's position and the
// centre of the table or counter that the plan pictures draw for it.
struct DemoButton
{
    int addr;
    const char* name;
    int layerId;
    int x;
    int y;
};

// cancelAddr is stored as CancelAddr and also forms the phone number, so 100 gives "555-01100".
struct DemoUser
{
    const char* name;
    const char* jobNo;
    int gender;
    int type;
    int cancelAddr;
};

// callerAddr 65535 stands for every button of the layer in onDuty. start and end are seconds after
// midnight; an end before its start marks a shift across midnight, and dutyCovers decides whether
// a time falls inside.
struct DemoDuty
{
    const char* user;
    int layerId;
    int callerAddr;
    int start;
    int end;
};

// Every plan picture is PlanSize; the root (home.png) is the site: the street,
// the building with the dining hall, and the terrace behind it. The levels
// follow the tree as the layout editor stores it: the root's children are on
// level 1.
const QSize kPlanSize(1200, 800);

// The ids 1 and 2 are relied on by planPicture, by the layerNames array in seedCalls and by the
// layerId of kButtons and kDuties.
const DemoLayer kLayers[] = {
    {1, 0, 1, "Dining Hall", 470, 330},
    {2, 0, 1, "Terrace", 600, 612},
};

// The tables of the plans, where their buttons stand: a bell in the middle of
// each table, named as the plan names the table.
const DemoButton kButtons[] = {
    {1, "Table 1", 1, 150, 210},    {2, "Table 2", 1, 320, 210},    {3, "Table 3", 1, 490, 210},
    {4, "Table 4", 1, 660, 210},    {5, "Table 5", 1, 150, 440},    {6, "Table 6", 1, 320, 440},
    {7, "Table 7", 1, 490, 440},    {8, "Table 8", 1, 660, 440},    {9, "Bar", 1, 1010, 235},
    {10, "Terrace 1", 2, 250, 380}, {11, "Terrace 2", 2, 600, 380}, {12, "Terrace 3", 2, 950, 380},
};

// The key codes have gaps, so seedCalls picks an index into this array and stores the code it
// finds there as SERType.
const std::pair<int, const char*> kServiceTypes[] = {
    {0, "Call waiter"}, {1, "Order"},      {2, "Bill please"}, {3, "Water"},         {4, "Cutlery"},
    {5, "Clean table"}, {6, "Assistance"}, {11, "Coffee"},     {12, "Dessert menu"},
};

// Names must match the user strings of kDuties, because onDuty returns those strings as the
// personnel of a call.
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

// Written with ids from 1 in this order; the id also chooses the display mode and colour.
const char* const kLedMessages[] = {"Welcome to Halvern", "Kitchen open until 23:00",
                                    "Happy hour 17:00-19:00"};
// A call with a remark takes the entry at its time modulo four.
const char* const kRemarks[] = {"Guest asked twice", "Large group", "Spilled drink", "Birthday table"};

// ---- The plans, drawn as a venue's plans are ------------------------------

const QColor kInk(45, 45, 50);
const QColor kWall(70, 70, 76);
const QColor kWoodFloor(238, 226, 204);
const QColor kTiles(226, 232, 236);
const QColor kPaving(222, 216, 206);
const QColor kGrass(196, 222, 178);
const QColor kStreet(178, 180, 186);
const QColor kTable(176, 132, 88);
const QColor kChair(120, 92, 64);
constexpr int kWallWidth = 10;

// Every plan has the same size; callers draw over this ground colour.
QImage newPlan(const QColor& ground)
{
    QImage image(kPlanSize, QImage::Format_ARGB32);
    image.fill(ground);
    return image;
}

// The box is 800 pixels wide and two font heights tall, centred on the point, so the point becomes
// the centre of the line. The font and pen are left set on the painter, so later drawing sets its
// own pen.
void text(QPainter& p, const QPointF& centre, const QString& words, int pixels, bool bold = true,
          const QColor& ink = kInk)
{
    QFont font = p.font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(ink);
    const QRectF box(centre.x() - 400, centre.y() - pixels, 800, 2 * pixels);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, words);
}

// A floor of boards or tiles: lines every `step` pixels across the area.
void pattern(QPainter& p, const QRect& area, const QColor& fill, int step, bool grid)
{
    // Lines start one step inside the area and stop before its edge. For the building, top 120 and
    // height 420 (bottom 539) with step 24, this gives lines at 144, 168, … 528. save and restore
    // keep the clip from reaching later drawing.
    p.fillRect(area, fill);
    p.save();
    p.setClipRect(area);
    p.setPen(QPen(fill.darker(112), 1));
    for (int y = area.top() + step; y < area.bottom(); y += step)
        p.drawLine(area.left(), y, area.right(), y);
    if (grid) {
        for (int x = area.left() + step; x < area.right(); x += step)
            p.drawLine(x, area.top(), x, area.bottom());
    }
    p.restore();
}

// A wall from a to b, axis-parallel, with door openings (from, to) along it.
void wall(QPainter& p, QPoint a, QPoint b, std::initializer_list<std::pair<int, int>> doors = {})
{
    // Doors are given along the wall's own axis in absolute coordinates and must be in increasing
    // order. The wall is drawn as the gaps between them; for the top wall from 150 to 1050 with
    // the door {678, 726}, that is 150–678 and 726–1050. segment skips empty or reversed pieces,
    // so a door on a wall end leaves no stub.
    p.save();
    // The square cap extends each piece by half the pen width, so walls meeting at a corner close
    // it.
    p.setPen(QPen(kWall, kWallWidth, Qt::SolidLine, Qt::SquareCap));
    const bool across = a.y() == b.y();
    int at = across ? a.x() : a.y();
    const int end = across ? b.x() : b.y();
    auto segment = [&](int from, int to) {
        if (to <= from)
            return;
        if (across)
            p.drawLine(from, a.y(), to, a.y());
        else
            p.drawLine(a.x(), from, a.x(), to);
    };
    for (const auto& [from, to] : doors) {
        segment(at, from);
        at = to;
    }
    segment(at, end);
    // Each door swings from its first post.
    p.setPen(QPen(kWall, 2));
    p.setBrush(Qt::NoBrush);
    for (const auto& [from, to] : doors) {
        const int width = to - from;
        if (across) {
            p.drawLine(from, a.y(), from, a.y() + width);
            p.drawArc(QRect(from - width, a.y() - width, 2 * width, 2 * width), 270 * 16, 90 * 16);
        } else {
            p.drawLine(a.x(), from, a.x() + width, from);
            p.drawArc(QRect(a.x() - width, from - width, 2 * width, 2 * width), 270 * 16, 90 * 16);
        }
    }
    p.restore();
}

// A round table with four chairs and its name below.
void roundTable(QPainter& p, QPoint centre, const QString& name, int radius = 46)
{
    // Chairs sit radius + 16 from the centre and are painted before the table, which covers their
    // inner part. With the radius of 46 they are 62 away, and the name is drawn 96 below the
    // centre.
    p.save();
    p.setPen(QPen(kChair.darker(130), 2));
    p.setBrush(kChair);
    const int reach = radius + 16;
    for (const QPoint& d : {QPoint(0, -reach), QPoint(0, reach), QPoint(-reach, 0), QPoint(reach, 0)})
        p.drawRoundedRect(QRect(centre + d - QPoint(13, 13), QSize(26, 26)), 6, 6);
    p.setPen(QPen(kTable.darker(140), 3));
    p.setBrush(kTable);
    p.drawEllipse(centre, radius, radius);
    p.restore();
    text(p, QPointF(centre.x(), centre.y() + reach + 34), name, 24);
}

// The layer icons from kLayers are placed on this picture: the Dining Hall icon at 470,330 below
// its label, and the Terrace icon at 600,612 beside its label.
QImage rootPlan()
{
    QImage image = newPlan(kGrass);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The street in front, the pavement, the garden behind.
    p.fillRect(QRect(0, 0, 1200, 80), kStreet);
    p.setPen(QPen(Qt::white, 4, Qt::DashLine));
    p.drawLine(0, 40, 900, 40);
    // The centre line breaks between 900 and 1140 to leave room for the street name centred at
    // 1020.
    p.drawLine(1140, 40, 1200, 40);
    text(p, QPointF(1020, 40), QStringLiteral("Quay Street"), 24, true, Qt::white);
    p.fillRect(QRect(0, 80, 1200, 24), kPaving.darker(108));
    for (const QPoint& tree : {QPoint(80, 720), QPoint(1120, 720), QPoint(80, 300), QPoint(1120, 300)}) {
        p.setPen(QPen(QColor(80, 130, 70), 3));
        p.setBrush(QColor(120, 170, 100));
        p.drawEllipse(tree, 38, 38);
    }
    text(p, QPointF(600, 760), QStringLiteral("Garden"), 26, false, QColor(60, 100, 50));

    // The building: the dining hall with the bar and the kitchen beside it.
    const QRect building(150, 120, 900, 420);
    pattern(p, building, kWoodFloor, 24, false);
    // The part right of x = 790 is split into the bar (darker boards) and the kitchen (tiles) at y
    // = 372, the same place as the inner walls below.
    pattern(p, QRect(790, 120, 260, 252), kWoodFloor.darker(104), 24, false);
    pattern(p, QRect(790, 372, 260, 168), kTiles, 24, true);
    // Walls are drawn after the floors so they cover the floors' edges.
    wall(p, building.topLeft(), building.topRight(), {{678, 726}});
    wall(p, building.bottomLeft(), building.bottomRight(), {{330, 390}, {580, 640}});
    wall(p, building.topLeft(), building.bottomLeft());
    wall(p, building.topRight(), building.bottomRight());
    wall(p, QPoint(790, 120), QPoint(790, 540), {{214, 262}});
    wall(p, QPoint(790, 372), QPoint(1050, 372), {{980, 1030}});
    text(p, QPointF(470, 230), QStringLiteral("Dining Hall"), 40);
    text(p, QPointF(920, 240), QStringLiteral("Bar"), 28);
    text(p, QPointF(920, 456), QStringLiteral("Kitchen"), 28);
    text(p, QPointF(610, 145), QStringLiteral("Entrance"), 20, false);

    // The terrace behind the building, inside its railing.
    const QRect terrace(150, 550, 900, 124);
    pattern(p, terrace, kPaving, 30, true);
    p.setPen(QPen(kWall, 4, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(
        QPolygon({terrace.topLeft(), terrace.bottomLeft(), terrace.bottomRight(), terrace.topRight()}));
    text(p, QPointF(360, 612), QStringLiteral("Terrace"), 34);
    return image;
}

// Tables are drawn only for layer-1 buttons with addresses up to 8. The bar button (address 9, at
// 1010,235) lands on the counter instead, whose rectangle 890–1130 by 212–258 is centred on that
// point.
QImage diningHallPlan()
{
    QImage image = newPlan(QColor(232, 232, 228));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The entrance from the street at the top, the terrace outside at the
    // bottom.
    text(p, QPointF(730, 30), QStringLiteral("Entrance from Quay Street"), 22, false);
    pattern(p, QRect(40, 70, 780, 530), kWoodFloor, 28, false);
    pattern(p, QRect(820, 70, 340, 300), kWoodFloor.darker(105), 28, false);
    pattern(p, QRect(820, 370, 340, 230), kTiles, 28, true);
    pattern(p, QRect(40, 612, 1120, 178), kPaving, 34, true);

    // The dining hall: two rows of four tables.
    text(p, QPointF(420, 112), QStringLiteral("Dining Hall"), 34);
    for (const DemoButton& b : kButtons) {
        if (b.layerId == 1 && b.addr <= 8)
            roundTable(p, QPoint(b.x, b.y), QString::fromUtf8(b.name));
    }

    // The bar: shelves on the wall, the counter with its stools.
    text(p, QPointF(990, 112), QStringLiteral("Bar"), 32);
    p.setPen(QPen(kWall, 2));
    p.setBrush(QColor(150, 120, 90));
    p.drawRect(QRect(850, 150, 280, 22));
    p.setBrush(kTable);
    p.drawRoundedRect(QRect(890, 212, 240, 46), 10, 10);
    p.setBrush(kChair);
    // Five stools, at x = 915, 963, 1011, 1059 and 1107.
    for (int x = 915; x <= 1110; x += 48)
        p.drawEllipse(QPoint(x, 290), 14, 14);
    text(p, QPointF(1010, 330), QStringLiteral("Bar counter"), 20, false);

    // The kitchen behind the bar.
    text(p, QPointF(990, 480), QStringLiteral("Kitchen"), 32);
    p.setBrush(QColor(190, 196, 204));
    p.drawRect(QRect(860, 540, 120, 40));
    p.drawRect(QRect(1000, 540, 130, 40));
    text(p, QPointF(990, 520), QStringLiteral("staff only"), 18, false);

    wall(p, QPoint(40, 70), QPoint(1160, 70), {{700, 760}});
    // These two doors have the same openings as the back wall of the terrace plan, so the two
    // pictures meet.
    wall(p, QPoint(40, 600), QPoint(1160, 600), {{230, 300}, {560, 630}});
    wall(p, QPoint(40, 70), QPoint(40, 600));
    wall(p, QPoint(1160, 70), QPoint(1160, 600));
    wall(p, QPoint(820, 70), QPoint(820, 600), {{190, 250}});
    wall(p, QPoint(820, 370), QPoint(1160, 370), {{1070, 1130}});

    // Outside: the terrace, its own plan.
    p.setPen(QPen(kWall, 4, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygon({QPoint(40, 612), QPoint(40, 790), QPoint(1160, 790), QPoint(1160, 612)}));
    text(p, QPointF(600, 700), QStringLiteral("Terrace (outside)"), 30, true, QColor(90, 85, 75));
    return image;
}

// Each layer-2 button gets a dashed parasol circle of radius 80 and a table of radius 40 at its
// own position.
QImage terracePlan()
{
    QImage image = newPlan(kGrass);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The building's back wall at the top, with the two doors to the hall.
    p.fillRect(QRect(0, 0, 1200, 110), QColor(214, 206, 192));
    text(p, QPointF(600, 50), QStringLiteral("Dining Hall"), 30, true, QColor(90, 85, 75));
    pattern(p, QRect(40, 110, 1120, 560), kPaving, 40, true);
    wall(p, QPoint(0, 110), QPoint(1200, 110), {{230, 300}, {560, 630}});
    p.setPen(QPen(kWall, 5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygon({QPoint(40, 110), QPoint(40, 670), QPoint(1160, 670), QPoint(1160, 110)}));

    text(p, QPointF(900, 170), QStringLiteral("Terrace"), 34);
    // Planters along the railing, a parasol over every table.
    p.setPen(QPen(QColor(80, 130, 70), 2));
    p.setBrush(QColor(120, 170, 100));
    // Seven planters, at x = 90 through 1110 in steps of 170.
    for (int x = 90; x <= 1110; x += 170)
        p.drawEllipse(QPoint(x, 630), 22, 22);
    for (const DemoButton& b : kButtons) {
        if (b.layerId != 2)
            continue;
        p.setPen(QPen(QColor(150, 140, 120), 3, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(b.x, b.y), 80, 80);
        roundTable(p, QPoint(b.x, b.y), QString::fromUtf8(b.name), 40);
    }
    text(p, QPointF(600, 740), QStringLiteral("Garden"), 26, false, QColor(60, 100, 50));
    return image;
}

// Only ids from kLayers are passed in; any id other than 1 gets the terrace plan.
QImage planPicture(int layerId)
{
    return layerId == 1 ? diningHallPlan() : terracePlan();
}

// 32 by 32, the size the resource, layer and caller rows give their icons. Round is used for the
// table bell, a rounded square for the area door, and both carry a white dot in the middle.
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

// The first entry in kDuties order that matches wins, which is why the bar entry comes first. At
// 18:00 the bar (layer 1, address 9) gives Jonas Berglund, and Table 1 gives Tomas Ferrand. At
// 10:00 the bar entry does not cover the time, so the bar falls through to Mara Quist. No match
// gives an empty string.
QString onDuty(int layerId, int addr, quint32 time)
{
    for (const DemoDuty& duty : kDuties) {
        if (duty.layerId == layerId && (duty.callerAddr == addr || duty.callerAddr == 65535) &&
            dutyCovers(static_cast<quint32>(duty.start), static_cast<quint32>(duty.end), time))
            return QString::fromUtf8(duty.user);
    }
    return {};
}

// Buttons and call records are counted in one query; layers, users and the other tables are not
// looked at.
bool isEmpty(Database& db)
{
    Statement count = db.prepare(
        QStringLiteral("SELECT (SELECT count(*) FROM TB_Caller) + (SELECT count(*) FROM TB_CallRecord)"));
    count.next();
    return count.int64(0) == 0;
}

// Resources are written first because their row ids are the ResID of the layers and callers. Every
// picture file written goes into createdFiles so seedDemo can remove it if a later step throws.
void seedConfiguration(Database& db, const DemoOptions& options, const QString& layerDir,
                       const QString& defaultPassword, std::vector<QString>& createdFiles)
{
    ConfigStore store(db);
    COMMON_CONFIG config;
    SetCommonConfigDefaults(config);
    config.Warning1.Threshold = options.thresholds.warning1;
    config.Warning2.Threshold = options.thresholds.warning2;
    config.FinalThreshold = options.thresholds.final;
    // A call past the final threshold stays open in its red final stage
    // until it is cancelled, so a demonstration shows every stage.
    config.TimeRecordAfterFinal = 1;
    // Three rows of four make twelve cells, as many as there are entries in kButtons.
    config.DisplayRows = 3;
    config.DisplayColumns = 4;
    store.writeValue(QStringLiteral("common"), config.toBytes());

    Statement resource = db.prepare(
        QStringLiteral("INSERT INTO TB_Resource (ResName, Width, Height, Image) VALUES (?1, 32, 32, ?2)"));
    resource.bind(1, QStringLiteral("Table bell"))
        .bind(2, encodePng(iconPicture(QColor(40, 120, 220), true)))
        .run();
    const int bellId = static_cast<int>(db.lastInsertRowId());
    // The prepared statement is reset before it is bound again; the same pattern repeats for every
    // loop below.
    resource.reset();
    resource.bind(1, QStringLiteral("Area door"))
        .bind(2, encodePng(iconPicture(QColor(230, 140, 30), false)))
        .run();
    const int doorId = static_cast<int>(db.lastInsertRowId());

    InstallFolder::makePrivateDir(layerDir);
    auto writePlan = [&createdFiles](const QImage& picture, const QString& path) {
        // A failed save is thrown as a DbError so it takes the same cleanup path in seedDemo as a
        // database failure.
        if (!picture.save(path, "PNG"))
            throw DbError(0, QStringLiteral("%1: the picture could not be written").arg(path));
        createdFiles.push_back(path);
    };
    // A root picture of the installation's own stays.
    const QString home = layerDir + QStringLiteral("home.png");
    // An existing home.png is kept and, since writePlan is not called for it, never listed for
    // removal.
    if (!QFileInfo::exists(home))
        writePlan(rootPlan(), home);
    Statement layer = db.prepare(QStringLiteral(
        "INSERT INTO TB_Layer (ID, LayerName, FileName, NodeLevel, ParentID, ResID, x, y, w, h) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 32, 32)"));
    for (const DemoLayer& l : kLayers) {
        // The file name comes from a new UUID, so it cannot collide with pictures already in the
        // folder. Only the name is stored; the folder is layerDir.
        const QString file = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        writePlan(planPicture(l.id), layerDir + file);
        layer.reset();
        layer.bind(1, l.id)
            .bind(2, QString::fromUtf8(l.name))
            .bind(3, file)
            .bind(4, l.level)
            .bind(5, l.parentId);
        layer.bind(6, doorId).bind(7, l.x).bind(8, l.y).run();
    }

    Statement caller = db.prepare(QStringLiteral(
        "INSERT INTO TB_Caller (Addr, SName, WarningTone, AlarmOut, Colour, LayerID, ResID, x, y, w, h) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 32, 32)"));
    for (const DemoButton& b : kButtons) {
        caller.reset();
        // Tone and colour cycle with the address; address 10 gets tone 2 and colour 1. Only the
        // bar button, address 9, gets the alarm output.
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
        // Every demo user gets the installation's defaultUserPassword, hashed once for each user.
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
        // Ids 1 to 3 give display modes 1, 2, 3 and colours 1, 2, 0.
        led.bind(1, id).bind(2, id % 4).bind(3, id % 3).bind(4, QString::fromUtf8(text)).run();
        ++id;
    }
}

// Writes options.callsPerDay calls for each of options.days days ending at options.lastDay and
// returns how many rows it wrote. Every draw comes from one std::mt19937 seeded with options.seed,
// in a fixed order, so a seed repeats its history with the same standard library.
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
    // Index 0 is empty so a button's layerId indexes the array directly.
    const QString layerNames[] = {QString(), QString::fromUtf8(kLayers[0].name),
                                  QString::fromUtf8(kLayers[1].name)};

    // One buffer of call times is refilled for each day.
    std::vector<quint32> times(static_cast<size_t>(options.callsPerDay));
    qint64 written = 0;
    // Counting d down writes the oldest day first; zero days writes nothing.
    for (int d = options.days - 1; d >= 0; --d) {
        const QDate day = options.lastDay.addDays(-d);
        // The date is stored as a yyyymmdd number, so month 3 and day 7 add 307 to the year times
        // 10000.
        const int dateKey = day.year() * 10000 + day.month() * 100 + day.day();
        for (quint32& t : times) {
            // 45 in 100 calls come from the lunch curve and the rest from the dinner curve. The
            // clamp keeps a curve's tails inside the day, 0 to 86399 seconds.
            const double at = percent(random) < 45 ? lunch(random) : dinner(random);
            t = static_cast<quint32>(std::clamp(at, 0.0, 86399.0));
        }
        // Sorting stores each day's calls in time order. The button and service draws come after
        // the sort, so they do not follow the times.
        std::sort(times.begin(), times.end());
        for (const quint32 time : times) {
            const DemoButton& button = kButtons[static_cast<size_t>(buttonPick(random))];
            const int key = kServiceTypes[static_cast<size_t>(keyPick(random))].first;
            const QString personnel = onDuty(button.layerId, button.addr, time);
            // Six in 100 calls reached the final stage. Such a call has a response time equal to
            // the final threshold, no processing time, state 5 and no processing person; the
            // others have state 2.
            const bool final = percent(random) < 6;
            // Response times follow a gamma curve with a mean of 50 seconds, clamped to 3 up to
            // one below the final threshold: 3–179 for a final threshold of 180. max(final, 4)
            // keeps the upper bound at least 3, because std::clamp needs the low bound not above
            // the high one.
            const quint32 responseTime = final ? options.thresholds.final
                                               : std::clamp(static_cast<quint32>(response(random)), 3U,
                                                            std::max(options.thresholds.final, 4U) - 1);
            // The time wraps past midnight: a call at 86380 with a response of 50 gives 30.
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

// Checks run in order: the options, the settings file, opening the database, then emptiness. All
// of them come before any file is written, so an early refusal leaves nothing behind.
bool seedDemo(const QString& folderPath, const DemoOptions& options, DemoSummary* summary, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Zero days or zero calls are allowed and write the configuration with no call history.
    if (options.days < 0 || options.callsPerDay < 0)
        return fail(QStringLiteral("--days and --calls-per-day must not be negative"));
    if (!options.thresholds.rising())
        return fail(QStringLiteral("--thresholds must rise: first warning, second warning, final stage"));

    const InstallFolder folder = InstallFolder::at(folderPath);
    InstallSettings settings;
    QString openError;
    // The settings file is checked before opening, so a folder that was never initialised gets
    // this message rather than an open error.
    if (!QFileInfo::exists(folder.iniPath()))
        return fail(QStringLiteral("%1: no installation settings; run init first").arg(folder.iniPath()));
    std::unique_ptr<Database> db = openInstallationDatabase(folder.root, &openError, &settings);
    if (!db)
        return fail(openError);

    std::vector<QString> createdFiles;
    try {
        if (!isEmpty(*db))
            return fail(
                QStringLiteral("%1: the installation already has call buttons or calls; seed-demo only "
                               "fills an empty one")
                    .arg(db->path()));
        if (db->engine() == DatabaseAddress::SqlCipher)
            db->exec(QStringLiteral("PRAGMA cache_size=-65536"));
        Transaction transaction(*db);
        // Configuration and calls are written inside the same transaction, so the commit below
        // takes them together.
        seedConfiguration(*db, options, folder.layerDir, settings.defaultUserPassword, createdFiles);
        // The call inserts run between pauseDayCounts and resumeDayCounts, both inside the
        // transaction.
        Schema::pauseDayCounts(*db);
        const qint64 calls = seedCalls(*db, options);
        Schema::resumeDayCounts(*db);
        transaction.commit();
        // The summary is filled only on success; buttons and users are the sizes of the constant
        // tables, not counted rows.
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

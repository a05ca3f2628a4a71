/*
 * Turns the call board into JSON messages for the web server. start reads today's totals from the
 * database, connects each board signal to a lambda that emits one changed() message, and then
 * emits the full snapshot. A closing call also updates the in-memory totals and emits a "tonight"
 * message. snapshotNow gathers calls, button stages, the layer tree as a flat list of plans, state
 * colours and interface texts. A database error while loading the tree leaves the plans empty, and
 * the rest of the snapshot is still built.
 */
#include "WebFeed.h"

#include "CallBoard.h"
#include "Clock.h"
#include "CommonConfig.h"
#include "Database.h"
#include "DateText.h"
#include "DbError.h"
#include "LanguageManager.h"
#include "LayerTree.h"
#include "ReferenceLists.h"
#include "Statement.h"

#include <QJsonArray>

namespace {

// The text number of the root plan's label, passed to the tree loader and used as the root's
// label.
constexpr int RootLabelId = 681;

QString colourText(quint32 colorRef)
{
    // Colours are sent as "#rrggbb" text.
    return colorFromRef(colorRef).name(QColor::HexRgb);
}

// The layer and its sub-layers, depth first, with the buttons and sub-layers
// placed on each.
void addPlans(const LayerNode& node, const ReferenceLists& lists, QJsonArray& plans)
{
    QJsonArray marks;
    // Each plan scans every caller, so the cost grows with plans times buttons. A button belongs
    // to the plan whose ID equals PLACEMENT::layerOf of its LayerID.
    for (const auto& button : lists.callers()) {
        if (PLACEMENT::layerOf(button->LayerID) != node.item.ID)
            continue;
        marks.append(QJsonObject{{QStringLiteral("addr"), button->Addr},
                                 {QStringLiteral("name"), button->SName},
                                 {QStringLiteral("x"), button->x},
                                 {QStringLiteral("y"), button->y}});
    }
    QJsonArray links;
    // Sub-layers are listed as links, with their position on this plan.
    for (const auto& child : node.children) {
        links.append(QJsonObject{{QStringLiteral("id"), child->item.ID},
                                 {QStringLiteral("name"), child->label},
                                 {QStringLiteral("x"), child->item.x},
                                 {QStringLiteral("y"), child->item.y}});
    }
    // The node is appended before its children, so the list is depth first with the root at index
    // 0.
    plans.append(QJsonObject{{QStringLiteral("id"), node.item.ID},
                             {QStringLiteral("name"), node.label},
                             {QStringLiteral("file"), node.item.FileName},
                             {QStringLiteral("buttons"), marks},
                             {QStringLiteral("layers"), links}});
    for (const auto& child : node.children)
        addPlans(*child, lists, plans);
}

} // namespace

WebFeed::WebFeed(CallBoard& board, const COMMON_CONFIG& config, const ReferenceLists& lists, Database& db,
                 const Clock& clock, QObject* parent)
    : QObject(parent), m_board(board), m_config(config), m_lists(lists), m_db(db), m_clock(clock)
{
}

void WebFeed::start()
{
    readTonight();
    // The connections use this as their context, so they are removed when the feed is destroyed.
    connect(&m_board, &CallBoard::callOpened, this, [this](const CALL_ITEM& call) {
        emit changed(QJsonObject{{QStringLiteral("type"), QStringLiteral("open")},
                                 {QStringLiteral("call"), callJson(call)}});
    });
    connect(&m_board, &CallBoard::callChanged, this, [this](const CALL_ITEM& call) {
        emit changed(QJsonObject{{QStringLiteral("type"), QStringLiteral("change")},
                                 {QStringLiteral("call"), callJson(call)}});
    });
    connect(&m_board, &CallBoard::callClosed, this, [this](const CALL_ITEM& call) {
        emit changed(QJsonObject{{QStringLiteral("type"), QStringLiteral("close")},
                                 {QStringLiteral("id"), QString::number(call.CallId)}});
        // The close message goes out first; then the totals are recounted and the new "tonight"
        // line follows.
        countClosed(call);
        QJsonObject tonight = tonightJson();
        tonight.insert(QStringLiteral("type"), QStringLiteral("tonight"));
        emit changed(tonight);
    });
    connect(&m_board, &CallBoard::buttonChanged, this, [this](quint16 addr, const ButtonState& state) {
        emit changed(QJsonObject{{QStringLiteral("type"), QStringLiteral("button")},
                                 {QStringLiteral("addr"), addr},
                                 {QStringLiteral("stage"), state.stage}});
    });
    connect(&m_board, &CallBoard::reordered, this, [this] {
        emit changed(QJsonObject{{QStringLiteral("type"), QStringLiteral("order")},
                                 {QStringLiteral("newestFirst"), m_board.sortOrder() != 0}});
    });
    // readTonight has already run, so the first snapshot carries the totals from the database.
    emit snapshot(snapshotNow());
}

void WebFeed::refresh()
{
    emit snapshot(snapshotNow());
}

QJsonObject WebFeed::callJson(const CALL_ITEM& call) const
{
    // Milliseconds since the call's start tick, clamped to 0 if the start tick is ahead of the
    // clock.
    const qint64 elapsed = std::max<qint64>(0, static_cast<qint64>(m_clock.elapsedMs()) - call.startTick);
    return QJsonObject{{QStringLiteral("id"), QString::number(call.CallId)},
                       {QStringLiteral("addr"), call.Addr},
                       {QStringLiteral("state"), call.State},
                       {QStringLiteral("time"), DateText::duration(call.CallTime)},
                       {QStringLiteral("zone"), call.LayerName},
                       {QStringLiteral("position"), call.CallerName},
                       {QStringLiteral("service"), m_lists.serviceTypeText(call.SERType)},
                       {QStringLiteral("staff"), call.SERPersonnel},
                       {QStringLiteral("elapsed"), elapsed}};
}

QJsonObject WebFeed::snapshotNow() const
{
    QJsonArray calls;
    for (const CALL_ITEM& call : m_board.calls())
        calls.append(callJson(call));
    QJsonObject buttons;
    const ButtonStates& states = m_board.buttonStates();
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        buttons.insert(QString::number(it.key()), it.value().stage);

    QJsonArray plans;
    LayerNode root;
    // The root is a made-up layer with ID 0 and its own picture; loadLayerTree adds the layers
    // under it.
    root.item.ID = 0;
    root.item.FileName = QStringLiteral("home.png");
    try {
        loadLayerTree(m_db, root, uiString(RootLabelId));
        root.label = uiString(RootLabelId);
        addPlans(root, m_lists, plans);
    } catch (const DbError&) {
        // The plans come with the next snapshot.
    }

    QJsonObject colours;
    // Only these states are asked for, and a state without a colour pair is left out of the
    // object.
    for (int state : {1, 3, 4, 5}) {
        if (const auto pair = stateColors(m_config, state))
            colours.insert(QString::number(state),
                           QJsonArray{colourText(pair->back), colourText(pair->text)});
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("snapshot")},
                       {QStringLiteral("calls"), calls},
                       {QStringLiteral("buttons"), buttons},
                       {QStringLiteral("plans"), plans},
                       {QStringLiteral("tonight"), tonightJson()},
                       {QStringLiteral("newestFirst"), m_board.sortOrder() != 0},
                       {QStringLiteral("colours"), colours},
                       {QStringLiteral("texts"), texts()}};
}

QJsonObject WebFeed::texts()
{
    // Each name the page uses is paired with a string-table number; uiString gives the text in the
    // current language.
    const std::pair<const char*, int> ids[] = {
        {"signIn", 1000},     {"user", 1001},  {"password", 1002}, {"signOut", 1003},   {"take", 1004},
        {"wrongLogin", 1005}, {"wait", 1006},  {"lost", 1007},     {"openCalls", 1008}, {"plans", 1009},
        {"tonight", 1010},    {"calls", 1011}, {"average", 1012},  {"longest", 1013},   {"noCalls", 1014},
        {"signedInAs", 1020}, {"zone", 216},   {"position", 217},  {"service", 218},    {"staff", 219},
        {"time", 215},        {"state1", 225}, {"state3", 226},    {"state4", 227},     {"state5", 228},
    };
    QJsonObject texts;
    for (const auto& [name, id] : ids)
        texts.insert(QLatin1String(name), uiString(id));
    return texts;
}

void WebFeed::take(quint64 callId, const QString& person)
{
    // The result reaches the phones through the board's own signals, not through a return value.
    m_board.take(callId, person);
}

QJsonObject WebFeed::tonightJson() const
{
    // Integer average over the calls that have a response: a sum of 95 over 2 calls gives 47. With
    // no responses it is 0.
    const qint64 average = m_tonight.responded ? m_tonight.responseSum / m_tonight.responded : 0;
    return QJsonObject{
        {QStringLiteral("calls"), m_tonight.calls},
        {QStringLiteral("average"), DateText::duration(static_cast<quint32>(average))},
        {QStringLiteral("longest"), DateText::duration(static_cast<quint32>(m_tonight.longest))}};
}

void WebFeed::countClosed(const CALL_ITEM& call)
{
    const qint32 today = m_clock.today();
    // On a new day the totals restart from zero before this call is counted.
    if (m_tonight.date != today)
        m_tonight = Tonight{today};
    // A call dated another day is not counted, even if it closes today, for example one opened
    // before midnight.
    if (call.CallDate != today)
        return;
    ++m_tonight.calls;
    // A call with no positive response time adds to the count but not to the average or the
    // longest.
    if (call.ResponseTime > 0) {
        m_tonight.responseSum += call.ResponseTime;
        ++m_tonight.responded;
        m_tonight.longest = std::max<qint64>(m_tonight.longest, call.ResponseTime);
    }
}

void WebFeed::readTonight()
{
    // Reset first, so a failing query leaves zero totals for today rather than yesterday's.
    m_tonight = Tonight{m_clock.today()};
    try {
        Statement q = m_db.prepare(
            QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN ResponseTime > 0 THEN ResponseTime ELSE 0 END), "
                           "SUM(CASE WHEN ResponseTime > 0 THEN 1 ELSE 0 END), MAX(ResponseTime) "
                           "FROM TB_CallRecord WHERE CallDate = ?1"));
        q.bind(1, m_tonight.date);
        // The aggregate query returns a single row.
        if (q.next()) {
            m_tonight.calls = q.int64(0);
            m_tonight.responseSum = q.int64(1);
            m_tonight.responded = q.int64(2);
            m_tonight.longest = q.int64(3);
        }
    } catch (const DbError&) {
        // Tonight's line counts the calls that close from now on.
    }
}

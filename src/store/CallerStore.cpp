/*
 * Saves the call-button page. save matches each page row to a button of the process-wide list by
 * address. It writes only what differs to TB_Caller in one transaction and deletes the listed
 * addresses that no row claimed. Only after the commit does it rebuild the list from reused and
 * new buttons. CallerDefinition is the unit that is compared and copied between rows and list
 * items, bindDefinition fills the same five parameters for the UPDATE and the INSERT, and
 * placementOf reads the placement of a table row that a new button takes over.
 */
#include "CallerStore.h"

#include "Database.h"
#include "TextField.h"

#include <optional>
#include <unordered_map>

CallerDefinition CallerDefinition::of(const CALLER_ITEM& item)
{
    CallerDefinition definition;
    definition.Addr = item.Addr;
    definition.SName = item.SName;
    definition.WarningTone = item.WarningTone;
    definition.AlarmOut = item.AlarmOut;
    definition.Colour = item.Colour;
    return definition;
}

void CallerDefinition::copyTo(CALLER_ITEM& item) const
{
    item.Addr = Addr;
    // The name is cut to what the item can hold, and AlarmOut is stored as 0 or 1 whatever nonzero
    // value the row had.
    item.SName = TextField::fit(SName, CALLER_ITEM::SNameCapacity);
    item.WarningTone = WarningTone;
    item.AlarmOut = AlarmOut != 0 ? 1 : 0;
    item.Colour = Colour;
}

bool CallerDefinition::operator==(const CallerDefinition& other) const
{
    // AlarmOut counts as a truth value, so 1 and 5 compare equal; names are compared as given,
    // before any fitting to capacity.
    return Addr == other.Addr && SName == other.SName && WarningTone == other.WarningTone &&
           (AlarmOut != 0) == (other.AlarmOut != 0) && Colour == other.Colour;
}

namespace {

void bindDefinition(Statement& statement, const CallerDefinition& row)
{
    // The parameter order matches ?1 to ?5 in both statements of save: Addr, SName, WarningTone,
    // AlarmOut, Colour.
    statement.bind(1, static_cast<int>(row.Addr))
        .bind(2, TextField::fit(row.SName, CALLER_ITEM::SNameCapacity))
        .bind(3, static_cast<int>(row.WarningTone))
        .bind(4, row.AlarmOut != 0 ? 1 : 0)
        .bind(5, static_cast<int>(row.Colour));
}

} // namespace

PLACEMENT CallerStore::placementOf(quint16 address)
{
    Statement query =
        m_db.prepare(QStringLiteral("SELECT LayerID, ResID, x, y, w, h FROM TB_Caller WHERE Addr = ?1"));
    query.bind(1, static_cast<int>(address));
    PLACEMENT placement;
    // With no row for the address, the default-constructed placement comes back; a NULL LayerID
    // reads as 0.
    if (query.next()) {
        placement.LayerID = query.isNull(0) ? 0 : query.integer(0);
        placement.ResID = query.integer(1);
        placement.x = query.integer(2);
        placement.y = query.integer(3);
        placement.w = query.integer(4);
        placement.h = query.integer(5);
    }
    return placement;
}

bool CallerStore::save(const std::vector<CallerDefinition>& rows, ReferenceLists& lists, QString* error)
{
    ReferenceLists::List<CALLER_ITEM>& listed = lists.callers();
    // The listed button of each address (the first in list order, as a
    // lookup finds it) and whether a row has taken it.
    std::unordered_map<quint16, std::size_t> byAddress;
    // emplace does not overwrite, so an address listed twice maps to its first index.
    for (std::size_t i = 0; i < listed.size(); ++i)
        byAddress.emplace(listed[i]->Addr, i);
    std::vector<bool> taken(listed.size(), false);
    std::vector<std::ptrdiff_t> reused(rows.size(), -1);
    // The placement of a table row that a new button took over.
    std::vector<std::optional<PLACEMENT>> found(rows.size());
    // Rows have distinct addresses, so each listed button is claimed by at most one row. Example:
    // listed [A, B] and rows [B, C] give reused [1, -1] and taken [false, true].
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto it = byAddress.find(rows[r].Addr);
        if (it != byAddress.end() && !taken[it->second]) {
            taken[it->second] = true;
            reused[r] = static_cast<std::ptrdiff_t>(it->second);
        }
    }

    try {
        Transaction transaction(m_db, m_check);
        // Other columns of an existing row (its placement) stay as they are.
        Statement update = m_db.prepare(QStringLiteral(
            "UPDATE TB_Caller SET SName = ?2, WarningTone = ?3, AlarmOut = ?4, Colour = ?5 WHERE Addr = ?1"));
        Statement insert = m_db.prepare(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, WarningTone, "
                                                       "AlarmOut, Colour) VALUES (?1, ?2, ?3, ?4, ?5)"));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const CallerDefinition& row = rows[r];
            if (reused[r] >= 0 && CallerDefinition::of(*listed[static_cast<std::size_t>(reused[r])]) == row)
                continue;
            // A new button may still have its table row (when the list did
            // not load it): that row is updated, not duplicated.
            update.reset();
            bindDefinition(update, row);
            update.run();
            // A row counts as present only when the UPDATE reports a changed row, so a changed
            // button whose table row is missing is inserted instead.
            if (m_db.changes() > 0) {
                // Reused buttons already carry their placement in memory, so only new ones read it
                // from the table.
                if (reused[r] < 0)
                    found[r] = placementOf(row.Addr);
                continue;
            }
            insert.reset();
            bindDefinition(insert, row);
            insert.run();
        }

        // An empty page clears the whole table, not only the listed addresses.
        if (rows.empty()) {
            m_db.exec(QStringLiteral("DELETE FROM TB_Caller"));
        } else {
            std::vector<quint16> gone;
            for (std::size_t i = 0; i < listed.size(); ++i) {
                if (!taken[i])
                    gone.push_back(listed[i]->Addr);
            }
            // With DeleteBatch at 22, 50 addresses go out as statements of 22, 22 and 6
            // placeholders, each numbered from ?1.
            for (std::size_t start = 0; start < gone.size(); start += DeleteBatch) {
                const std::size_t count = std::min<std::size_t>(DeleteBatch, gone.size() - start);
                QString sql = QStringLiteral("DELETE FROM TB_Caller WHERE Addr IN (");
                for (std::size_t i = 0; i < count; ++i)
                    sql += i == 0 ? QStringLiteral("?%1").arg(i + 1) : QStringLiteral(", ?%1").arg(i + 1);
                sql += QLatin1Char(')');
                Statement remove = m_db.prepare(sql);
                for (std::size_t i = 0; i < count; ++i)
                    remove.bind(static_cast<int>(i + 1), static_cast<int>(gone[start + i]));
                remove.run();
            }
        }
        // Until here the list is untouched; a DbError above skips this commit and returns false
        // without changing it.
        transaction.commit();
    } catch (const DbError& e) {
        if (error)
            *error = e.description();
        return false;
    }

    // The new list holds the rows in reverse page order, as one built by
    // putting each row's button in front would.
    ReferenceLists::List<CALLER_ITEM> next;
    next.reserve(rows.size());
    // r-- > 0 visits the rows from last to first, so rows [X, Y, Z] give the list [Z, Y, X].
    for (std::size_t r = rows.size(); r-- > 0;) {
        std::unique_ptr<CALLER_ITEM> item;
        // Reused buttons are moved out of the old list and keep placement and call state; listed
        // buttons no row took are freed when the old list is replaced.
        if (reused[r] >= 0)
            item = std::move(listed[static_cast<std::size_t>(reused[r])]);
        else
            item = std::make_unique<CALLER_ITEM>();
        rows[r].copyTo(*item);
        // Only new buttons that took over an existing table row have a found placement.
        if (const std::optional<PLACEMENT>& p = found[r]) {
            item->LayerID = p->LayerID;
            item->ResID = p->ResID;
            item->x = p->x;
            item->y = p->y;
            item->w = p->w;
            item->h = p->h;
        }
        next.push_back(std::move(item));
    }
    listed = std::move(next);
    return true;
}

/*
 * Builds the two small selector dialogs that ask what a statistic covers. CDlgStatisticSelDate
 * puts one date picker on the form and turns its date into a yyyy or yyyymm number.
 * CDlgStatisticsSelRange puts a date range under one of two setups. The first is a staff combo
 * filled from TB_Users. The second is a zone combo whose choice refills a position combo from the
 * caller list. Entry 0 of every combo stands for all, so the getters return an empty string for
 * it. accept refuses a range whose end lies before its start.
 */
#include "StatisticSelectors.h"

#include "CallStatistics.h"
#include "DataContext.h"
#include "DateText.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "Texts.h"
#include "ZoneChoice.h"

#include <QComboBox>
#include <QDateEdit>

CDlgStatisticSelDate::CDlgStatisticSelDate(Mode mode, int dateFormat, const QDate& start, QWidget* parent)
    : CFormDialog(288, parent), m_mode(mode), m_picker(new QDateEdit(start, this))
{
    setWindowTitle(uiString(mode == Year ? 750 : 751).trimmed());
    m_picker->setObjectName(QStringLiteral("periodPicker"));
    m_picker->setDisplayFormat(mode == Year ? QStringLiteral("yyyy")
                                            : DateText::pickerMonthFormat(dateFormat));
    m_picker->setMinimumWidth(140);
    addRow(mode == Year ? 1174 : 1175, m_picker);
}

int CDlgStatisticSelDate::value() const
{
    const QDate date = m_picker->date();
    // Month packs year and month into one number: 15 March 2024 gives 2024 * 100 + 3 = 202403.
    return m_mode == Year ? date.year() : date.year() * 100 + date.month();
}

CDlgStatisticsSelRange::CDlgStatisticsSelRange(Kind kind, DataContext& context, const QDate& today,
                                               QWidget* parent)
    : CFormDialog(kind == Staff ? 284 : 286, parent), m_data(context), m_from(new QDateEdit(today, this)),
      m_to(new QDateEdit(today, this))
{
    const auto combo = [this](const QString& name) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setMinimumWidth(200);
        // Index 0 is the all entry; chosen() treats only an index above 0 as a real choice.
        box->addItem(uiString(113));
        return box;
    };
    if (kind == Staff) {
        m_staff = combo(QStringLiteral("staffChoice"));
        // A failed query leaves the staff combo with only its all entry, and the dialog still
        // opens.
        try {
            Statement users =
                m_data.db->prepare(QStringLiteral("SELECT UName FROM TB_Users ORDER BY lower(UName)"));
            QStringList names;
            while (users.next())
                names.append(users.text(0));
            // Texts::sortNames sets the order shown; the query's ORDER BY only supplies its input.
            Texts::sortNames(&names);
            m_staff->addItems(names);
        } catch (const DbError&) {
        }
        addRow(1171, m_staff);
    } else {
        m_zone = combo(QStringLiteral("zoneChoice"));
        m_position = combo(QStringLiteral("positionChoice"));
        try {
            // fillPositions reads entry i of the zone combo as m_zoneIds[i - 1], so the ids have
            // to follow the zone entries placed after the all entry.
            addZoneChoices(*m_data.db, m_zone, &m_zoneIds);
        } catch (const DbError&) {
        }
        // Each zone change rebuilds the position list; before the first change the position combo
        // holds only its all entry.
        connect(m_zone, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { fillPositions(); });
        addRow(1047, m_zone);
        addRow(1089, m_position);
    }
    const QString format = DateText::pickerDateFormat(context.config.DateFormat);
    m_from->setObjectName(QStringLiteral("fromPicker"));
    m_to->setObjectName(QStringLiteral("toPicker"));
    for (QDateEdit* picker : {m_from, m_to}) {
        picker->setDisplayFormat(format);
        picker->setCalendarPopup(true);
    }
    addRow(1085, m_from);
    addRow(1086, m_to);
}

void CDlgStatisticsSelRange::fillPositions()
{
    m_position->clear();
    m_position->addItem(uiString(113));
    // The all entry (index 0) gives -1 and so no positions; index 2 picks m_zoneIds[1]. The bounds
    // check also guards an index past a shorter id list.
    const int index = m_zone->currentIndex() - 1;
    if (index >= 0 && index < m_zoneIds.size()) {
        QStringList names;
        for (const auto& caller : m_data.lists.callers()) {
            if (caller->LayerID == m_zoneIds[index])
                names.append(caller->SName);
        }
        Texts::sortNames(&names);
        m_position->addItems(names);
    }
    // Going back to the all entry means a zone change never keeps a position from another zone.
    m_position->setCurrentIndex(0);
}

int CDlgStatisticsSelRange::from() const
{
    return CallStatistics::dateNumber(m_from->date());
}

int CDlgStatisticsSelRange::to() const
{
    return CallStatistics::dateNumber(m_to->date());
}

QString CDlgStatisticsSelRange::chosen(const QComboBox* box) const
{
    // A null box (the combo of the other kind) or the all entry yields an empty string.
    return box && box->currentIndex() > 0 ? box->currentText() : QString();
}

QString CDlgStatisticsSelRange::staff() const
{
    return chosen(m_staff);
}

QString CDlgStatisticsSelRange::zone() const
{
    return chosen(m_zone);
}

QString CDlgStatisticsSelRange::position() const
{
    // A position only counts together with a zone, so with all zones chosen the position is empty.
    return zone().isEmpty() ? QString() : chosen(m_position);
}

void CDlgStatisticsSelRange::accept()
{
    // Equal dates pass as a one-day range; only an end before the start keeps the dialog open.
    if (to() < from()) {
        ShowMessage(712, 103, CMsgDlg::MB_OK, this);
        return;
    }
    CFormDialog::accept();
}

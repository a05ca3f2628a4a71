#pragma once

#include "FormDialog.h"

#include <QDate>
#include <QList>

class DataContext;
class QComboBox;
class QDateEdit;

// The small windows that ask what a statistic covers.

// A year (mode Year) or a month (mode Month) on a spin picker.
class CDlgStatisticSelDate : public CFormDialog
{
    Q_OBJECT

public:
    enum Mode
    {
        Year,
        Month
    };
    CDlgStatisticSelDate(Mode mode, int dateFormat, const QDate& start, QWidget* parent = nullptr);

    // yyyy for Year, yyyymm for Month.
    int value() const;

private:
    Mode m_mode;
    QDateEdit* m_picker;
};

// A date range and, optionally, one staff member or one zone and position.
class CDlgStatisticsSelRange : public CFormDialog
{
    Q_OBJECT

public:
    enum Kind
    {
        Staff,
        Position
    };
    CDlgStatisticsSelRange(Kind kind, DataContext& context, const QDate& today, QWidget* parent = nullptr);

    int from() const;
    int to() const;
    // Empty for "All".
    QString staff() const;
    QString zone() const;
    QString position() const;

    QComboBox* staffChoice() const { return m_staff; }
    QComboBox* zoneChoice() const { return m_zone; }
    QComboBox* positionChoice() const { return m_position; }
    QDateEdit* fromPicker() const { return m_from; }
    QDateEdit* toPicker() const { return m_to; }

public slots:
    // An inverted range stays open after message 712.
    void accept() override;

private:
    void fillPositions();
    QString chosen(const QComboBox* box) const;

    DataContext& m_data;
    QComboBox* m_staff = nullptr;
    QComboBox* m_zone = nullptr;
    QComboBox* m_position = nullptr;
    QList<qint32> m_zoneIds;
    QDateEdit* m_from;
    QDateEdit* m_to;
};

// The staff selector: a date range and "All" or one staff member.
class CDlgStatisticsSelStaff : public CDlgStatisticsSelRange
{
    Q_OBJECT

public:
    CDlgStatisticsSelStaff(DataContext& context, const QDate& today, QWidget* parent = nullptr)
        : CDlgStatisticsSelRange(Staff, context, today, parent)
    {
    }
};

// The position selector: a date range, "All" or one zone and, within a
// zone, "All" or one call position.
class CDlgStatisticsSelCaller : public CDlgStatisticsSelRange
{
    Q_OBJECT

public:
    CDlgStatisticsSelCaller(DataContext& context, const QDate& today, QWidget* parent = nullptr)
        : CDlgStatisticsSelRange(Position, context, today, parent)
    {
    }
};

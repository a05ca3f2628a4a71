#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class Database;

// How many calls were served and how many ran over time, grouped five ways.
// A call is served in time when its State is 2; any other state is overtime.
// Every read throws DbError when it fails, so a caller never gets part of a
// statistic.
//
// The same read also gives each row what its charts draw: the response
// times, how quickly the calls were answered and when in the week they came,
// so that a chart never reads the records again.
namespace CallStatistics {

// Calls answered (State 2) within 1, 2, 3, 5 and 10 minutes; the last class
// holds those answered later and those no one answered.
constexpr std::array<int, 5> ResponseLimits{60, 120, 180, 300, 600};
constexpr int ResponseClasses = int(ResponseLimits.size()) + 1;
// Calls by the hour of the week: day of the week (0 Sunday .. 6 Saturday)
// times 24 plus the hour of the call's time of day.
constexpr int WeekHours = 7 * 24;

struct Row
{
    // The group's key cells: staff number and name, zone and position, or a
    // date (yyyymmdd), a day or a month number as plain text.
    QStringList keys;
    qint64 calls = 0;
    qint64 overtimes = 0;
    qint64 responseSeconds = 0; // the sum of the calls' response times
    std::array<qint64, ResponseClasses> responses{};
    std::array<qint64, WeekHours> weekHours{};
    int firstDate = 0; // yyyymmdd of the row's first call; 0 without calls

    // Mean response time in seconds; 0 without calls.
    double averageResponse() const { return calls > 0 ? double(responseSeconds) / double(calls) : 0.0; }
};

// The staff statistics count each call for its person in charge; a call no
// one took (no person in charge: it was closed at the final warning) counts
// for the staff on duty of its button (SERPersonnel), so that each person's
// row shows their own overtime.
//
// Per person over from..to (to 0 or equal to from: that one day), ordered
// by staff number; a name without an account has an empty number. Calls
// without either name form one row with an empty name.
QList<Row> staff(Database& db, int from, int to);
// Per zone and position over from..to, ordered by them; only the zone's
// positions when `zone` is not empty.
QList<Row> positions(Database& db, int from, int to, const QString& zone);
// Per day for one person, counted as staff() counts.
QList<Row> staffDays(Database& db, int from, int to, const QString& person);
// Per day for one call position of a zone (an empty zone: of every zone).
QList<Row> positionDays(Database& db, int from, int to, const QString& zone, const QString& position);
// The days of a month (yyyymm), keyed by the day number.
QList<Row> daysOfMonth(Database& db, int yyyymm);
// The months of a year, keyed by the month number.
QList<Row> monthsOfYear(Database& db, int year);

// "66.67 %": 100 - overtimes * 100 / calls, two decimals.
QString percentOfPass(qint64 calls, qint64 overtimes);
// The same for the total row, in single precision; "100 %" without calls.
QString totalPercentOfPass(qint64 calls, qint64 overtimes);

// The week around a date, Sunday to Saturday, as yyyymmdd numbers.
struct Week
{
    int first = 0;
    int last = 0;
};
Week weekOf(const QDate& date);
// yyyymmdd of a date.
int dateNumber(const QDate& date);

} // namespace CallStatistics

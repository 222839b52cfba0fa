// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Operation.h"

#include <optional>
#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QString>
#include <QTimer>

namespace journal
{

// Where the report-back times are measured from: milliseconds on a clock that only goes
// forward, also while the machine sleeps (CLOCK_BOOTTIME), unless a test sets a clock of its
// own; nullptr gives it back.
using MonotonicClock = qint64 (*)();
void setMonotonicClock(MonotonicClock clock);

// How long each deployed vehicle has been silent: the whole minutes since the last radio log
// row whose text names its call sign, shown beside it in the deployment list ("Letzte Meldung"),
// the row marked as soon as the operation's report-back interval has passed. Follows the log row
// by row; only a table cleared or replaced at once is read again. What it shows changes the
// moment it has to: a timer waits for the next whole minute of any vehicle.
//
// A text names a call sign where it holds the call sign whole: no letter or digit right before
// or after it, so "Florian 12" does not name "Florian 1". The time is the row's own stamp, so
// every seat of a shared operation shows the same; a stamp later than now is from the day before.
// The stamp's age is read once, when the row comes, against the wall clock; from then on the
// monotonic clock counts, so a clock set forward or back changes nothing.
class ReportTimes : public QObject
{
    Q_OBJECT

public:
    explicit ReportTimes(Operation& operation, QObject* parent = nullptr);
    ~ReportTimes() override;

    // The time stamp of the last row naming a deployed vehicle's call sign; nothing when no row
    // names it or the vehicle is not deployed.
    std::optional<QString> lastStamp(const QString& callSign) const;
    // Whole minutes from that row to the last update; nothing for an unreadable stamp.
    std::optional<int> minutesSince(const QString& callSign) const;
    // Milliseconds from the last update until what the list shows changes, or nothing.
    std::optional<qint64> untilNextChange() const;

    // Reads the clock and has the deployment list drawn afresh; then waits for the next change.
    void update();
    // What the deployment list shows for `row` beside its stored rows, as of the last update.
    QVariant data(int row, int column, int role) const;

private:
    struct Entry {
        // Rows of the deployment list with this call sign.
        int deployed = 0;
        // The last log row that names it, its stamp, and when it was made on the monotonic
        // clock.
        int logRow = -1;
        QString stamp;
        std::optional<qint64> madeAt;
    };

    void follow(const QString& callSign);
    void unfollow(const QString& callSign);
    // Takes log rows [first, last] into account.
    void readLogRows(int first, int last);
    // Returns how many call signs it named that no row named before.
    int readLogRow(int row);
    // The deployment list or the log replaced as a whole.
    void rebuild();
    // How long ago `entry`'s row was made, as of the last update.
    std::optional<qint64> ageOf(const Entry& entry) const;

    Operation& m_operation;
    QHash<QString, Entry> m_entries;
    // The call signs followed, by the hash of their text, so a piece of a text is looked up
    // without copying it; and how many of them have each length.
    QMultiHash<size_t, QString> m_byHash;
    QHash<qsizetype, int> m_lengths;
    qint64 m_now = 0;
    QTimer m_next;
};

} // namespace journal

// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/ReportTimes.h"

#include "journal/Columns.h"
#include "journal/Stamps.h"

#include <QBrush>
#include <QColor>
#include <time.h>

namespace journal
{

namespace
{

// Seconds in a day, used to carry a stamp's age across midnight.
constexpr int kDay = 24 * 60 * 60;
constexpr qint64 kMinuteMs = 60 * 1000;

// CLOCK_BOOTTIME keeps counting through a suspend and is not moved when the wall clock is set, so
// ages measured with it stay right across both.
qint64 bootClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Can be replaced with setMonotonicClock(); passing a null clock puts the boot clock back.
MonotonicClock g_monotonic = &bootClockMs;

// Amber under black text: both set, so the row reads the same on a light palette and a dark one.
const QColor kOverdueBackground(255, 193, 7);
const QColor kOverdueText(0, 0, 0);

// Letters and digits count as word characters, so a call sign only matches as a whole word: "12"
// is found in "Fl 12 an" but not in "123".
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

} // namespace

void setMonotonicClock(MonotonicClock clock)
{
    g_monotonic = clock ? clock : &bootClockMs;
}

ReportTimes::ReportTimes(Operation& operation, QObject* parent)
    : QObject(parent), m_operation(operation)
{
    // A single shot, started again by update() for the next whole minute of any vehicle.
    m_next.setSingleShot(true);
    // A whole minute is shown when it is whole, not up to a coarse timer's slack later.
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &ReportTimes::update);
    JournalTable& log = operation.radioLog();
    JournalTable& deployed = operation.deployed();
    connect(&log, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                readLogRows(first, last);
                update();
            });
    // A row built field by field gets its text after it was inserted.
    connect(&log, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Only a change that covers the text column can change which vehicles a row names.
                const int text = static_cast<int>(RadioLogColumn::Text);
                if (topLeft.column() > text || bottomRight.column() < text)
                    return;
                readLogRows(topLeft.row(), bottomRight.row());
                update();
            });
    connect(&log, &QAbstractItemModel::modelReset, this, &ReportTimes::rebuild);

    // A vehicle deployed is followed from its deployment row on, which comes after it.
    connect(&deployed, &JournalTable::captionSet, this,
            [this](int, const QString& caption, const QString& previous) {
                // Unfollowing the old caption before following the new one keeps the reference
                // counts right when a row changes its vehicle.
                if (caption == previous)
                    return;
                unfollow(previous);
                follow(caption);
                update();
            });
    connect(&deployed, &JournalTable::removed, this, [this](int, const Row& row) {
        unfollow(row.caption);
        update();
    });
    // Many captions at once are cheaper to take in with one rebuild than one by one.
    connect(&deployed, &JournalTable::captionsAppended, this, &ReportTimes::rebuild);
    connect(&deployed, &QAbstractItemModel::modelReset, this, &ReportTimes::rebuild);
    connect(&operation, &Operation::fieldChanged, this, [this](Operation::Field field) {
        if (field == Operation::Field::ReportInterval)
            update();
    });

    // The deployed list asks data() for every cell; the destructor clears this again, since the
    // lambda holds this.
    deployed.setAnnotation(
        [this](int row, int column, int role) { return data(row, column, role); });
    rebuild();
}

ReportTimes::~ReportTimes()
{
    m_operation.deployed().setAnnotation({});
}

std::optional<QString> ReportTimes::lastStamp(const QString& callSign) const
{
    const auto found = m_entries.constFind(callSign);
    // An entry exists for every followed vehicle, but logRow stays -1 until a log row names it.
    if (found == m_entries.cend() || found->logRow < 0)
        return std::nullopt;
    return found->stamp;
}

std::optional<qint64> ReportTimes::ageOf(const Entry& entry) const
{
    if (!entry.madeAt)
        return std::nullopt;
    // Clamped at zero for the case where a row was read after m_now was taken, which puts madeAt
    // after m_now.
    return std::max<qint64>(0, m_now - *entry.madeAt);
}

std::optional<int> ReportTimes::minutesSince(const QString& callSign) const
{
    const auto found = m_entries.constFind(callSign);
    if (found == m_entries.cend())
        return std::nullopt;
    const std::optional<qint64> age = ageOf(*found);
    if (!age)
        return std::nullopt;
    // Rounded down: 125 seconds give 2 minutes.
    return int(*age / kMinuteMs);
}

std::optional<qint64> ReportTimes::untilNextChange() const
{
    // Every change is a whole minute of some vehicle: its minutes, or its interval run out.
    std::optional<qint64> next;
    for (const Entry& entry : m_entries) {
        const std::optional<qint64> age = ageOf(entry);
        if (!age || entry.deployed == 0)
            continue;
        // The time to the next whole minute of this age: 125000 ms gives a wait of 55000 ms.
        const qint64 wait = kMinuteMs - *age % kMinuteMs;
        if (!next || wait < *next)
            next = wait;
    }
    return next;
}

void ReportTimes::update()
{
    // One reading of the clock for the whole repaint, so every cell is judged at the same instant.
    m_now = g_monotonic();
    m_operation.deployed().annotationChanged();
    const std::optional<qint64> next = untilNextChange();
    if (next)
        m_next.start(std::chrono::milliseconds(*next));
    else
        m_next.stop();
}

QVariant ReportTimes::data(int row, int column, int role) const
{
    const bool reportColumn = column == static_cast<int>(DeployedColumn::LastReport);
    // For display only the last-report column is answered; the other cells keep their own text.
    if (role == Qt::DisplayRole && !reportColumn)
        return {};
    if (role != Qt::DisplayRole && role != Qt::BackgroundRole && role != Qt::ForegroundRole &&
        role != Qt::AccessibleDescriptionRole)
        return {};
    const std::optional<int> minutes = minutesSince(m_operation.deployed().caption(row));
    const int interval = m_operation.reportInterval();
    // With an interval of 20 minutes, 23 minutes is overdue, and the description says overdue for
    // 3 min.
    const bool overdue = minutes && *minutes >= interval;
    switch (role) {
    case Qt::DisplayRole:
        return minutes ? QStringLiteral("%1 min").arg(*minutes) : QString();
    case Qt::BackgroundRole:
        return overdue ? QVariant(QBrush(kOverdueBackground)) : QVariant();
    case Qt::ForegroundRole:
        return overdue ? QVariant(QBrush(kOverdueText)) : QVariant();
    default:
        return overdue
                   ? QStringLiteral("Rückmeldung überfällig seit %1 min").arg(*minutes - interval)
                   : QString();
    }
}

void ReportTimes::follow(const QString& callSign)
{
    // An empty call sign is in every text and named by none.
    if (callSign.isEmpty())
        return;
    // Counted per call sign, because the same caption may stand in several deployed rows; only the
    // first one indexes it by hash and length.
    Entry& entry = m_entries[callSign];
    if (entry.deployed++ > 0)
        return;
    m_byHash.insert(qHash(callSign), callSign);
    ++m_lengths[callSign.size()];
}

void ReportTimes::unfollow(const QString& callSign)
{
    const auto found = m_entries.find(callSign);
    // Only when the last deployed row with this call sign goes is the vehicle dropped from every
    // index.
    if (found == m_entries.end() || --found->deployed > 0)
        return;
    m_entries.erase(found);
    m_byHash.remove(qHash(callSign), callSign);
    if (--m_lengths[callSign.size()] == 0)
        m_lengths.remove(callSign.size());
}

void ReportTimes::readLogRows(int first, int last)
{
    // With nothing followed, there is no row worth scanning.
    if (m_lengths.isEmpty())
        return;
    for (int row = first; row <= last; ++row)
        readLogRow(row);
}

int ReportTimes::readLogRow(int row)
{
    // The stamp's age on the wall clock, carried over to the monotonic one; both clocks are
    // read only for a row that names a vehicle.
    std::optional<std::pair<int, qint64>> clocks;
    // Example: now at 00:05:00 (300 s) and a stamp of 23:58:00 (86280 s) give -85980, plus a day
    // 420 s, so madeAt is the monotonic time minus 420000 ms; an unreadable stamp gives no time at
    // all.
    const auto madeAt = [&clocks](const QString& stamp) -> std::optional<qint64> {
        const std::optional<int> seconds = parseTime(stamp);
        if (!seconds)
            return std::nullopt;
        if (!clocks)
            clocks.emplace(secondsOfDayNow(), g_monotonic());
        int age = clocks->first - *seconds;
        if (age < 0)
            age += kDay;
        return clocks->second - qint64(age) * 1000;
    };
    const JournalTable& log = m_operation.radioLog();
    const QStringView text = cellView(log, row, RadioLogColumn::Text);
    const qsizetype size = text.size();
    int first = 0;
    for (qsizetype at = 0; at < size; ++at) {
        // Only a position that starts a word can start a call sign.
        if (at > 0 && isWordCharacter(text[at - 1]))
            continue;
        for (auto length = m_lengths.cbegin(); length != m_lengths.cend(); ++length) {
            const qsizetype end = at + length.key();
            // The piece must end at the end of the text or before a character that is not part of
            // a word.
            if (end > size || (end < size && isWordCharacter(text[end])))
                continue;
            const QStringView piece = text.sliced(at, length.key());
            // The hash narrows the followed call signs down; the text comparison below settles the
            // match.
            const auto [begin, last] = m_byHash.equal_range(qHash(piece));
            for (auto it = begin; it != last; ++it) {
                if (*it != piece)
                    continue;
                Entry& entry = m_entries[*it];
                // A later row wins over an earlier one, so reading the log forwards or backwards
                // both leave each vehicle's last row.
                if (row < entry.logRow)
                    continue;
                // Counted only on a vehicle's first row, so a row that names it twice still counts
                // it once.
                if (entry.logRow < 0)
                    ++first;
                entry.logRow = row;
                entry.stamp = cell(log, row, RadioLogColumn::Time);
                entry.madeAt = madeAt(entry.stamp);
            }
        }
    }
    return first;
}

void ReportTimes::rebuild()
{
    // Starts over from the deployed list as it stands, after a reset or a bulk append.
    m_entries.clear();
    m_byHash.clear();
    m_lengths.clear();
    const JournalTable& deployed = m_operation.deployed();
    for (int row = 0; row < deployed.count(); ++row)
        follow(deployed.caption(row));
    // From the end, until every deployed vehicle has its last row.
    auto unfound = m_entries.size();
    // Reads backwards and stops as soon as every followed vehicle has a row, so a long log is not
    // read through when all vehicles reported lately.
    for (int row = m_operation.radioLog().count() - 1; row >= 0 && unfound > 0; --row)
        unfound -= readLogRow(row);
    update();
}

} // namespace journal

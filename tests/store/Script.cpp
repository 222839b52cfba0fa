// SPDX-License-Identifier: GPL-3.0-or-later
#include "Script.h"

#include "journal/Orders.h"
#include "journal/RadioLog.h"
#include "journal/VehicleBoard.h"

namespace store::test
{

namespace
{

// Scrambles seed and step into one 32-bit value by multiplying and xor-shifting, so the same seed
// and step always give the same command and a script replays identically.
quint32 mix(int seed, int k)
{
    quint32 h = static_cast<quint32>(seed) * 0x9E3779B1u ^ static_cast<quint32>(k) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Reads k as seconds and wraps at a day: k = 3725 gives 3725/3600 = 1, (3725/60)%60 = 2, 3725%60 =
// 5, so "01:02:05".
QString stamp(int k)
{
    return QStringLiteral("%1:%2:%3")
        .arg((k / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((k / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(k % 60, 2, 10, QLatin1Char('0'));
}

// Separate bit ranges of h choose the station (h%5) and the three numbers in 1..3, 10..49 and
// 1..2; h = 0 gives "Florian Musterstadt 1/10-1".
QString callSign(quint32 h)
{
    static const QStringList stations = {"Florian Musterstadt", "Florian Überau", "Rotkreuz Adorf",
                                         "Florian Zell", "Äskulap Nord"};
    return QStringLiteral("%1 %2/%3-%4")
        .arg(stations.at(static_cast<qsizetype>(h % 5)))
        .arg(1 + (h >> 3) % 3)
        .arg(10 + (h >> 5) % 40)
        .arg(1 + (h >> 11) % 2);
}

// The vehicle board's move, with a fixed stamp in the radio log.
void moveVehicle(journal::JournalTable& from, journal::JournalTable& to, journal::JournalTable& log,
                 int row, const QString& suffix, int k)
{
    // The caption is read before the row is removed, because the removal would take it away.
    const QString sign = from.caption(row);
    journal::addVehicle(to, sign);
    journal::appendRadioLogRow(log, stamp(k), "Doku", "-", sign + suffix);
    from.remove(row);
}

} // namespace

ScriptState::ScriptState()
{
    wache.setSorted(true);
    einsatz.setSorted(true);
}

// The pointers point into this state and are valid only as long as it lives.
std::vector<std::pair<QString, journal::JournalTable*>> ScriptState::tables()
{
    return {{"lv", &lv}, {"alv", &alv}, {"wache", &wache}, {"einsatz", &einsatz}};
}

// Each step depends only on seed, k and the state it finds, and each one ends by setting "done" to
// k + 1.
void runCommand(ScriptState& state, int seed, int k, const HeaderSetter& setHeader)
{
    const quint32 h = mix(seed, k);
    // The bits from 8 upward feed the row indexes, apart from the low bits that choose the case
    // and flags; after the shift the value is below 2^24, so it stays non-negative and every
    // modulo gives a valid index.
    const int pick = static_cast<int>(h >> 8);
    if (k == 0) {
        // Start-up: the operation start and the master data's vehicles.
        setHeader("dat", QStringLiteral("19.06.20%1").arg(seed % 100, 2, 10, QLatin1Char('0')));
        setHeader("uhr", stamp(seed));
        // Negative step arguments give the six start vehicles hash inputs that no step k ≥ 0 uses.
        for (int i = 0; i < 6; ++i)
            journal::addVehicle(state.wache, callSign(mix(seed, -1 - i)));
    } else if (k % 97 == 0) {
        state.alv.clear();
    } else {
        switch (h % 12) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const QString text =
                QStringLiteral("Lage %1 (Trupp %2): Wasserförderung über „B-Leitung“ steht")
                    .arg(k)
                    .arg(seed);
            journal::appendRadioLogRow(state.lv, stamp(k), h & 16 ? "Spruch" : "Funkgespräch",
                                       h & 32 ? "2m" : "4m", text);
            if (h & 64)
                journal::appendOrderRow(state.alv, stamp(k), "-", text);
            break;
        }
        case 4:
            journal::appendOrderRow(state.alv, stamp(k), QString::number(1 + pick % 3),
                                    QStringLiteral("Auftrag %1: Atemschutz nachführen").arg(k));
            break;
        case 5:
            // Each case that picks a row checks the count first, since pick % 0 would divide by
            // zero.
            if (state.alv.count() > 0)
                state.alv.remove(pick % state.alv.count());
            break;
        case 6:
            if (state.alv.count() > 0) {
                const int row = pick % state.alv.count();
                if (h & 16)
                    state.alv.setSubItem(row, 0, QString::number(1 + pick % 3));
                else
                    state.alv.setSubItem(row, 1, QStringLiteral("geändert in %1").arg(k));
            }
            break;
        case 7:
            journal::addVehicle(state.wache, callSign(h));
            break;
        case 8:
            if (state.wache.count() > 0)
                moveVehicle(state.wache, state.einsatz, state.lv, pick % state.wache.count(),
                            " dem Einsatz zugeteilt", k);
            break;
        case 9:
            if (state.einsatz.count() > 0)
                moveVehicle(state.einsatz, state.wache, state.lv, pick % state.einsatz.count(),
                            " aus dem Einsatz enfernt", k);
            break;
        case 10:
            setHeader(h & 16 ? "eort" : "st", QStringLiteral("Stand %1").arg(k));
            break;
        case 11:
            // A caption set on a row in the middle re-sorts the list.
            if (state.wache.count() > 0)
                state.wache.setCaption(pick % state.wache.count(), callSign(h));
            break;
        }
    }
    setHeader("done", QString::number(k + 1));
}

void runCommands(ScriptState& state, int seed, int from, int to)
{
    // The range is half-open. Because each step depends only on seed, k and state, running [0,50)
    // and then [50,100) gives the same state as running [0,100) at once.
    for (int k = from; k < to; ++k)
        runCommand(state, seed, k, [&state](const QString& name, const QString& text) {
            state.header[name] = text;
        });
}

std::vector<journal::Row> rowsOf(const journal::JournalTable& table)
{
    std::vector<journal::Row> rows;
    // Copies the rows in index order so that two tables can be compared as plain lists.
    for (int i = 0; i < table.count(); ++i)
        rows.push_back(table.row(i));
    return rows;
}

} // namespace store::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Captions.h"
#include "Ext4Disk.h"
#include "FileSystemFaults.h"
#include "LogRows.h"
#include "Script.h"

#include "journal/Applier.h"
#include "journal/Columns.h"
#include "journal/Operation.h"
#include "journal/Orders.h"
#include "journal/RadioLog.h"
#include "journal/Stamps.h"
#include "journal/VehicleBoard.h"
#include "store/AbandonedRecord.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "store/RecordNames.h"
#include "store/StateFolder.h"

#include <csignal>
#include <fcntl.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using journal::JournalTable;
using store::AbandonedRecord;
using store::CommandScope;
using store::Recording;
using store::test::rowsOf;
using store::test::ScriptState;

namespace
{

// Attaches every table of the state under the name tables() gives it, so a Recording sees all four
// tables in one call; rows already in a table at that moment are recorded too, as
// rowsPresentWhenAttachedAreRecorded checks.
void attachAll(Recording& recording, ScriptState& state)
{
    for (const auto& [name, table] : state.tables())
        recording.attach(name, *table);
}

// Runs script commands [from, to), each as one command of the recording.
void drive(Recording& recording, ScriptState& state, int seed, int from, int to)
{
    // Every header change goes both into the state's own map and into the recording, so that
    // differenceFrom can later compare the record's header with state.header.
    const store::test::HeaderSetter setHeader = [&](const QString& name, const QString& text) {
        state.header[name] = text;
        recording.setHeaderField(name, text);
    };
    // Each k gets its own CommandScope for its lifetime, so [from, to) becomes to − from separate
    // commands; drive(r, s, 4, 0, 10) gives ten, and a later drive(r, s, 4, 10, 15) carries the
    // same script on from command 10.
    for (int k = from; k < to; ++k) {
        CommandScope command(recording);
        store::test::runCommand(state, seed, k, setHeader);
    }
}

// Table operations in a few words: "lv +" appends, "lv 2=Text" sets a caption, "lv 2+Text"
// adds a sub-item, "lv 2/1=Text" replaces sub-item 1, "lv -2" deletes, "lv clear" clears.
void run(ScriptState& state, const QStringList& steps)
{
    // Splits what follows the table name into row, optional sub-item index, sign and text:
    // "1/0=5:x" gives 1, 0, "=" and "5:x"; "1+-" gives 1, no index, "+" and "-", which adds a
    // sub-item reading "-" rather than deleting.
    static const QRegularExpression edit(QStringLiteral("^(\\d+)(?:/(\\d+))?([=+])(.*)$"));
    for (const QString& step : steps) {
        // The table name runs to the first blank and everything after it is the operation, so
        // texts may hold blanks, as in "lv 0+Lage ruhig".
        const qsizetype blank = step.indexOf(' ');
        const QString name = step.left(blank);
        const QString what = step.mid(blank + 1);
        JournalTable* table = nullptr;
        // Looks the name up among the state's tables; an unknown name leaves table null, and the
        // QVERIFY2 below fails, printing the whole step.
        for (const auto& [tableName, candidate] : state.tables()) {
            if (tableName == name)
                table = candidate;
        }
        // A failing QVERIFY2 returns from run only; the test is marked failed, but the calling
        // test function goes on with its next statement.
        QVERIFY2(table, qPrintable(step));
        // Whole-word operations are checked before the pattern, and "-" only at the start, so "lv
        // -2" deletes row 2 while "lv 1+-" falls through to the edit pattern.
        if (what == "+") {
            table->append();
        } else if (what == "clear") {
            table->clear();
        } else if (what.startsWith('-')) {
            table->remove(what.mid(1).toInt());
        } else {
            const auto match = edit.match(what);
            QVERIFY2(match.hasMatch(), qPrintable(step));
            const int row = match.captured(1).toInt();
            // "+" always adds a sub-item, with or without an index; an empty or absent second
            // group sends "row=" to setCaption, so only the "row/index=" form reaches setSubItem.
            if (match.captured(3) == "+")
                table->addSubItem(row, match.captured(4));
            else if (match.hasCaptured(2) && !match.captured(2).isEmpty())
                table->setSubItem(row, match.captured(2).toInt(), match.captured(4));
            else
                table->setCaption(row, match.captured(4));
        }
    }
}

// Reports the first table whose recorded rows differ from the live ones, checking tables before
// the header, and returns an empty string when all match, so that callers can hand the result
// straight to QVERIFY2.
QString differenceFrom(const AbandonedRecord& record, ScriptState& state)
{
    for (const auto& [name, table] : state.tables()) {
        if (record.rows(name) != rowsOf(*table))
            return "table " + name + " differs";
    }
    if (record.header() != state.header)
        return QStringLiteral("header differs");
    return {};
}

QString differenceBetween(ScriptState& a, ScriptState& b)
{
    const auto tablesA = a.tables();
    const auto tablesB = b.tables();
    for (std::size_t i = 0; i < tablesA.size(); ++i) {
        if (rowsOf(*tablesA[i].second) != rowsOf(*tablesB[i].second))
            return "table " + tablesA[i].first + " differs";
    }
    return {};
}

// What another connection sees: only committed transactions.
qint64 committed(const QString& path, const char* sql = "SELECT count(*) FROM ops")
{
    // A separate read-only connection: a transaction still open in the Recording's own connection
    // is invisible here, which is how commandIsOneTransaction tells whether a command has been
    // committed yet.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    // Stays -1 when the query yields no row, a value no test expects, so a failed open or prepare
    // shows up as a mismatch against the expected count.
    qint64 value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// Opens read-write and creates the file if absent, so it serves both to alter an existing record
// and to build a database of another layout, as the "foreign" case does; returns whether all
// statements ran.
bool execute(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Lists plain files only, so tests can demand an empty folder after a discard while the folder
// itself remains.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files);
}

// A record left behind by a run that ended without discarding it.
QString leaveRecord(const QString& folder, ScriptState& state, int seed, int commands)
{
    // Returning without discard() leaves the file behind for claimAll to offer as one abandoned
    // record; the path is read while the Recording still exists.
    Recording recording(folder);
    attachAll(recording, state);
    drive(recording, state, seed, 0, commands);
    return recording.filePath();
}

// What a kill leaves of a running record: its file, its log and the log's index, copied while
// it runs, under its own name in `folder`.
QString copyAsKilled(const Recording& recording, const QString& folder)
{
    // The copy keeps the recording's own file name inside the other folder, so claimAll there
    // meets the name as a record, while the source Recording stays open and holds its own files.
    const QString path = QDir(folder).filePath(QFileInfo(recording.filePath()).fileName());
    // The empty suffix copies the database file itself, the other two the log and its index;
    // QFile::copy returns false for a source that does not exist, and that result is ignored here.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::copy(recording.filePath() + suffix, path + suffix);
    return path;
}

// SQLite's write-ahead log, written here byte by byte: a header, then frames of a page each,
// chained by a running checksum over 32-bit little-endian words (magic 0x377f0682).
class WalWriter
{
public:
    // One log frame as framesOf reads it and frame() writes it back: page number, commit size and
    // page bytes; salts and checksums are not kept, since each WalWriter writes its own.
    struct Frame {
        quint32 page = 0;
        // The size of the database in pages after a commit; 0 for the other frames.
        quint32 commitSize = 0;
        QByteArray data;
    };

    // The frames of a log SQLite wrote, as they stand.
    static std::vector<Frame> framesOf(const QByteArray& log, quint32& pageSize)
    {
        std::vector<Frame> frames;
        // The page size is the third big-endian word of the 32-byte log header, at byte 8.
        pageSize = qFromBigEndian<quint32>(log.constData() + 8);
        // Frames follow the header back to back, each 24 header bytes plus one page; with
        // 4096-byte pages they start at 32, 4152, 8272 and so on, and a last frame cut short is
        // left out, because the loop needs all 24 + pageSize bytes.
        for (qsizetype at = 32; at + 24 + qsizetype(pageSize) <= log.size(); at += 24 + pageSize) {
            const char* header = log.constData() + at;
            // Only the first two words of each frame header, page number and commit size, are
            // taken; the source log's salts and checksums are dropped.
            frames.push_back({qFromBigEndian<quint32>(header), qFromBigEndian<quint32>(header + 4),
                              log.mid(at + 24, pageSize)});
        }
        return frames;
    }

    // Writes the 32-byte header at once: eight big-endian words, the last two being the running
    // checksum over the first 24 bytes, which then seeds the chain of every frame.
    WalWriter(quint32 pageSize, quint32 salt1, quint32 salt2)
        : m_pageSize(pageSize), m_salt1(salt1), m_salt2(salt2)
    {
        put(0x377f0682);
        // The format version word of the log header.
        put(3007000);
        put(pageSize);
        put(0); // checkpoint sequence
        put(salt1);
        put(salt2);
        // At this point m_bytes holds exactly the six words written so far, 24 bytes, so the sum
        // makes three 8-byte steps and leaves m_s0 and m_s1 as the header checksum.
        sum(m_bytes);
        put(m_s0);
        put(m_s1);
    }

    // A frame of this generation, its checksum carrying the chain on.
    void frame(const Frame& f)
    {
        // The checksum covers only the first 8 bytes of the frame header, page and commit size,
        // then the page; the salts stand between them in the file but are not summed, so the
        // header is built apart from m_bytes.
        QByteArray header;
        putInto(header, f.page);
        putInto(header, f.commitSize);
        m_bytes += header;
        // Both salts must equal the ones in the log header for SQLite to take the frame as part of
        // this log; the constructor's salts are written into every frame.
        put(m_salt1);
        put(m_salt2);
        sum(header);
        sum(f.data);
        // The updated chain values are stored in the frame and carried on to the next frame(), so
        // frames only check out in the order they were written.
        put(m_s0);
        put(m_s1);
        m_bytes += f.data;
    }
    // Bytes that are no frame of this generation: what the disk held where one never arrived.
    void zeros() { m_bytes += QByteArray(24 + qsizetype(m_pageSize), '\0'); }

    // Returns a copy of everything written so far; the "commit" case edits such a copy and writes
    // it out itself.
    QByteArray bytes() const { return m_bytes; }

private:
    // Words are written big-endian, as the log's headers are laid out, although the checksum reads
    // the same bytes as little-endian words.
    static void putInto(QByteArray& bytes, quint32 value)
    {
        char word[4];
        qToBigEndian(value, word);
        bytes.append(word, 4);
    }
    void put(quint32 value) { putInto(m_bytes, value); }
    void sum(const QByteArray& bytes)
    {
        // Adds two little-endian words per 8-byte step, each step also adding the other running
        // value, so the result depends on the order of every byte summed since the header; the
        // pieces summed here are multiples of 8 bytes as long as the page size is.
        for (qsizetype i = 0; i + 8 <= bytes.size(); i += 8) {
            m_s0 += qFromLittleEndian<quint32>(bytes.constData() + i) + m_s1;
            m_s1 += qFromLittleEndian<quint32>(bytes.constData() + i + 4) + m_s0;
        }
    }

    quint32 m_pageSize;
    quint32 m_salt1;
    quint32 m_salt2;
    // The running checksum pair starts from zero for the header and is never reset, so each
    // frame's checksum depends on every frame written before it by this writer.
    quint32 m_s0 = 0;
    quint32 m_s1 = 0;
    QByteArray m_bytes;
};

// What SQLite itself reads from a copy of the record: its radio log rows and its own check.
QStringList sqliteReads(const QString& path)
{
    // Works on copies in a temporary folder, because opening read-write lets SQLite rewrite the
    // database and log, for instance on close, and the originals must reach claimAll untouched;
    // the index is not copied, so SQLite rebuilds it from the log.
    QTemporaryDir copy;
    const QString file = copy.filePath("kopie.sqlite");
    QFile::copy(path, file);
    QFile::copy(path + "-wal", file + "-wal");
    // Counts the operations recorded for table "lv" that SQLite can read; in
    // unfinishedCommitInTheLog each confirmed message adds one, so three confirmed commits read as
    // "3".
    const qint64 rows =
        committed(file, "SELECT count(*) FROM ops WHERE tbl = (SELECT id FROM tables WHERE "
                        "name = 'lv')");
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    // integrity_check answers "ok" in its first row when it finds nothing wrong; only that first
    // row is read, and if none comes back the placeholder stays.
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    QString check = "<no answer>";
    if (sqlite3_step(statement) == SQLITE_ROW)
        check = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Count first, check second; callers read them as at(0) and at(1).
    return {QString::number(rows), check};
}

} // namespace

// Each test makes its own temporary folders; m_elsewhere alone lives as long as the test object,
// so the "link" case can point at a record that outlasts its own test function and is still
// claimable at the end.
class TestStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_elsewhere;

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("oneCommand");

        // The cases cover appending, editing, deleting and clearing in each of the four tables, a
        // sorted list whose rows move with each caption, twin captions, and rows created, changed
        // and removed again.
        const QList<std::pair<const char*, QStringList>> cases = {
            {"radio log rows",
             {"lv +", "lv 0=1", "lv 0+14:05:33", "lv 0+Spruch", "lv 0+2m", "lv 0+Lage ruhig",
              "lv +", "lv 1=2", "lv 1+14:06:01", "lv 1+Doku", "lv 1+-", "lv 1+Florian 1 frei"}},
            {"new rows changed, removed and left bare in their command",
             {"lv +", "lv 0=1", "lv 0+a", "lv +", "lv 1=2", "lv -1", "lv +", "lv 1=3",
              "lv 1+12:3:4", "lv 1/0=5:x", "lv 1+", "lv -0", "lv +", "lv 1+ohne Nummer", "lv +",
              "lv 2=", "lv 1/0=geändert", "lv +"}},
            {"order edits and deletion",
             {"alv +", "alv 0=10:00:00", "alv 0+-", "alv 0+Text A", "alv +", "alv 1=10:01:00",
              "alv 1+1", "alv 1+Text B", "alv 0/1=Text A neu", "alv 1/0=3", "alv -0", "alv +",
              "alv 1=10:02:00", "alv 1+2", "alv 1+Text C"}},
            {"sorted list re-sorts on every caption",
             {"wache +", "wache 0=Zulu", "wache +", "wache 1=Alpha", "wache +", "wache 2=Mike",
              "wache 0=Yankee", "wache 2=Bravo", "wache 1=Bravo"}},
            {"appended row waits at the end",
             {"wache +", "wache 0=Mike", "wache +", "wache 1=Alpha", "wache +"}},
            {"empty caption and twins in a sorted list",
             {"einsatz +", "einsatz 0=Florian 2", "einsatz +", "einsatz 1=Florian 2", "einsatz +",
              "einsatz 2=", "einsatz -1", "einsatz +", "einsatz 2=Florian 1"}},
            {"cleared and filled again",
             {"alv +", "alv 0=a", "alv +", "alv 1=b", "alv clear", "alv +", "alv 0=c"}},
            {"vehicle moves between the lists",
             {"wache +", "wache 0=Rotkreuz 1", "wache +", "wache 1=Florian 3", "einsatz +",
              "einsatz 0=Florian 3", "lv +", "lv 0=1", "lv 0+Florian 3 dem Einsatz zugeteilt",
              "wache -0", "wache +", "wache 1=Äskulap 2"}},
        };
        // Each case runs twice: with oneCommand false every table change is its own durable step,
        // with true the whole list is one command, so a row made, edited and removed inside a
        // command must come back just as when each step stood alone.
        for (const auto& [name, steps] : cases) {
            QTest::addRow("%s, one transaction each", name) << steps << false;
            QTest::addRow("%s, in one command", name) << steps << true;
        }
    }

    void roundTrip()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, oneCommand);
        QTemporaryDir dir;
        // A nested folder that does not exist yet, so the Recording has to create its parents; the
        // test requires it to be active all the same.
        const QString folder = dir.filePath("state/sprechkladde");
        ScriptState live;
        {
            Recording recording(folder);
            QVERIFY2(recording.isActive(), qPrintable(recording.failureReason()));
            attachAll(recording, live);
            // beginCommand and commitCommand are called directly, not through CommandScope, so the
            // pair is balanced by hand; the inner block ends before claimAll, destroying the
            // Recording and leaving its file behind.
            if (oneCommand)
                recording.beginCommand();
            run(live, steps);
            if (oneCommand)
                recording.commitCommand();
        }

        // Exactly one abandoned record must be offered, holding the live tables and header.
        auto records = AbandonedRecord::claimAll(folder);
        QCOMPARE(records.size(), std::size_t(1));
        const QString wrong = differenceFrom(records.front(), live);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // Replayed into the window's tables, which already hold the start-up's rows.
        ScriptState restored;
        // restored starts with a vehicle and a radio-log row, as a real start-up would have;
        // resume must replace them, since the comparison with live admits nothing extra.
        run(restored, {"wache +", "wache 0=aus den Stammdaten", "lv +"});
        Recording next(folder);
        attachAll(next, restored);
        // A second Recording in the same folder resumes the claimed record into restored's
        // attached tables.
        QVERIFY(next.resume(records.front()));
        const QString differs = differenceBetween(restored, live);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    void textsComeBackExactly_data()
    {
        // Each text is one a conversion could change: characters outside the basic plane, an empty
        // string, blanks at both ends, CR LF, an embedded NUL, a lone surrogate that UTF-8 cannot
        // carry, and 200000 characters.
        QTest::addColumn<QString>("text");
        QTest::addRow("umlauts and quotes")
            << QStringLiteral("Wasserförderung über 300 m – „Süd“ ß");
        QTest::addRow("outside the basic plane") << QStringLiteral("Löschzug 🚒 unterwegs");
        QTest::addRow("empty") << QString();
        QTest::addRow("blanks kept") << QStringLiteral("  vorne und hinten  ");
        QTest::addRow("line breaks") << QStringLiteral("Zeile 1\nZeile 2\r\n");
        QTest::addRow("NUL inside") << QStringLiteral("vor") + QChar(0) + QStringLiteral("nach");
        QTest::addRow("lone surrogate") << QString(QChar(0xD83D)) + QStringLiteral("x");
        QTest::addRow("very long") << QString(200000, QChar(u'ä'));
    }

    void textsComeBackExactly()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        ScriptState live;
        {
            Recording recording(dir.path());
            attachAll(recording, live);
            CommandScope command(recording);
            // The same text goes into every kind of field at once, in one command: four radio-log
            // sub-items, three order fields, a vehicle caption and a header field.
            journal::appendRadioLogRow(live.lv, text, text, text, text);
            journal::appendOrderRow(live.alv, text, text, text);
            journal::addVehicle(live.wache, text);
            recording.setHeaderField("eort", text);
        }
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        const auto& record = records.front();
        // The expected sub-items are built through RadioLogValues, so they come out in whatever
        // column order appendRadioLogRow uses.
        journal::RadioLogValues kept;
        for (auto column : {journal::RadioLogColumn::Time, journal::RadioLogColumn::Type,
                            journal::RadioLogColumn::Channel, journal::RadioLogColumn::Text})
            kept[column] = text;
        QCOMPARE(record.rows("lv").at(0).subItems, kept.subItems());
        QCOMPARE(record.rows("alv").at(0).caption, text);
        QCOMPARE(record.rows("wache").at(0).caption, text);
        QCOMPARE(record.header().value("eort"), text);
        // Checks the length as well, so a text that lost or gained characters also reports a size
        // mismatch.
        QCOMPARE(record.header().value("eort").size(), text.size());
    }

    void headerFieldsKeepTheirLatestText()
    {
        QTemporaryDir dir;
        {
            Recording recording(dir.path());
            // Header fields set outside any command, "eort" twice; only its later text may
            // survive.
            recording.setHeaderField("dat", "19.06.2004");
            recording.setHeaderField("uhr", "14:05:33");
            recording.setHeaderField("eort", "Hauptstr");
            recording.setHeaderField("eort", "Hauptstraße 5");
            {
                CommandScope command(recording);
                // Inside one command "st" is set and then emptied; the expected map keeps it as a
                // field with empty text rather than dropping it.
                recording.setHeaderField("st", "B3");
                recording.setHeaderField("st", "");
            }
        }
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        const QMap<QString, QString> expected = {
            {"dat", "19.06.2004"}, {"uhr", "14:05:33"}, {"eort", "Hauptstraße 5"}, {"st", ""}};
        QCOMPARE(records.front().header(), expected);
    }

    void commandIsOneTransaction()
    {
        QTemporaryDir dir;
        ScriptState live;
        Recording recording(dir.path());
        attachAll(recording, live);
        const QString path = recording.filePath();
        // The count before the command, taken from another connection, so the checks below measure
        // only what this test adds.
        const qint64 before = committed(path);

        recording.beginCommand();
        live.lv.append();
        live.lv.setCaption(0, "1");
        recording.setHeaderField("eort", "Markt");
        // A row, a caption and a header field have changed, yet nothing is visible: the command's
        // transaction is still open.
        QCOMPARE(committed(path), before);
        // A handler calling another handler: the inner pair joins the outer transaction.
        recording.beginCommand();
        live.lv.addSubItem(0, "14:00:00");
        // The inner commit closes only the inner level; the count stays unchanged until the outer
        // commit.
        recording.commitCommand();
        QCOMPARE(committed(path), before);
        QCOMPARE(committed(path, "SELECT count(*) FROM header"), 0);
        // The outer commit publishes append, caption and sub-item as a single operation and the
        // header field as one row: ops goes from before to before + 1.
        recording.commitCommand();
        // The row the command made goes in whole, as one operation.
        QCOMPARE(committed(path), before + 1);
        QCOMPARE(committed(path, "SELECT count(*) FROM header"), 1);

        // Outside a command every change is durable at once.
        live.alv.append();
        // With no command open, an append alone becomes visible at once: before + 2.
        QCOMPARE(committed(path), before + 2);
        // Ending a command that was never begun changes nothing; the next change is durable on its
        // own, reaching before + 3.
        recording.commitCommand(); // unbalanced: nothing to end
        live.alv.setCaption(0, "14:01:00");
        QCOMPARE(committed(path), before + 3);
    }

    // Typing in a header field waits for no disk: it is written within a second, or with the
    // next command if that comes first.
    void headerTypingIsWrittenSoonAfter()
    {
        QTemporaryDir dir;
        ScriptState live;
        Recording recording(dir.path());
        attachAll(recording, live);
        const QString path = recording.filePath();
        const char* haupt = "SELECT count(*) FROM header WHERE name = 'eort' AND text = 'Haupt'";
        // Two keystrokes in quick succession; neither is in the database right away.
        recording.setHeaderField("eort", "Hau");
        recording.setHeaderField("eort", "Haupt");
        QCOMPARE(committed(path, haupt), 0);
        // QTRY_ polls while running the event loop, which lets a delayed header write fire; five
        // times kHeaderDelayMs leaves room for a slow machine. Only the latest text, "Haupt", is
        // looked for.
        QTRY_COMPARE_WITH_TIMEOUT(committed(path, haupt), 1, 5 * Recording::kHeaderDelayMs);

        // A new field waits again, but the commit of the next command writes it along: it is there
        // immediately after the scope ends.
        recording.setHeaderField("st", "B3");
        QCOMPARE(committed(path, "SELECT count(*) FROM header WHERE name = 'st'"), 0);
        {
            CommandScope command(recording);
            live.lv.append();
        }
        QCOMPARE(committed(path, "SELECT count(*) FROM header WHERE name = 'st'"), 1);
    }

    void stationListLoadedInBulkReplays_data()
    {
        QTest::addColumn<QStringList>("captions");
        // A short run with an empty caption and a repeated one.
        QTest::newRow("one run of rows") << QStringList{"Florian 2", "", "Florian 1", "Florian 2"};
        QTest::newRow("a caption with a line break")
            << QStringList{"Florian 2", "Zeile\numbrochen", "", "Florian 1"};
        QTest::newRow("a single row") << QStringList{"Florian 1"};
        // Long runs are stored in another encoding unless a text cannot take it.
        QStringList roster, broken;
        // 3000 captions, each with an umlaut and a character outside the basic plane, long enough
        // to be stored as a long run.
        for (int i = 0; i < 3000; ++i)
            roster.append(QStringLiteral("Florian Überau %1/%2 \U0001F692").arg(i % 7).arg(i));
        // broken is copied before roster[20] gets its NUL, so broken holds only the lone surrogate
        // at 1500 and roster only the NUL at 20.
        broken = roster;
        broken[1500] = QStringLiteral("halbes Zeichen ") + QChar(0xD83D);
        roster[20] = QStringLiteral("mit") + QChar(0) + QStringLiteral("NUL");
        QTest::newRow("a long roster") << roster;
        QTest::newRow("a long roster with half a character") << broken;
    }

    // A station list loaded in one go comes back whole, in the same order, next to rows added
    // one by one before and after it.
    void stationListLoadedInBulkReplays()
    {
        QFETCH(QStringList, captions);
        QTemporaryDir dir;
        ScriptState live;
        {
            Recording recording(dir.path());
            attachAll(recording, live);
            CommandScope command(recording);
            // Single vehicles before and after the bulk load, all in one command, so the bulk run
            // must replay in its place between them.
            journal::addVehicle(live.wache, "Florian 3");
            live.wache.appendCaptions(captions);
            journal::addVehicle(live.wache, "Florian 0");
        }
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        std::vector<journal::Row> expected;
        // The expected rows are read back from the live table after all additions, so whatever
        // order that table keeps is the order required of the record.
        for (int i = 0; i < live.wache.count(); ++i)
            expected.push_back(live.wache.row(i));
        QCOMPARE(records.front().rows("wache"), expected);
    }

    void commandEndedByExceptionKeepsWhatItDid()
    {
        QTemporaryDir dir;
        ScriptState live;
        {
            Recording recording(dir.path());
            attachAll(recording, live);
            // The CommandScope lives inside the try block, so it ends while the exception unwinds
            // through it.
            try {
                CommandScope command(recording);
                live.alv.append();
                live.alv.setCaption(0, "14:00:00");
                // Sub-item 3 does not exist on the new row; the test expects std::out_of_range
                // here, after the append and caption have already happened.
                live.alv.setSubItem(0, 3, "kein solches Feld");
            } catch (const std::out_of_range&) {
            }
            // An exception inside a command does not stop recording; the changes made before the
            // throw stay in the record, and live holds them too, so differenceFrom below must find
            // no difference.
            QVERIFY(recording.isActive());
            // A second command on the same row shows that recording carries on after the
            // exception.
            CommandScope command(recording);
            live.alv.addSubItem(0, "1");
        }
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        const QString wrong = differenceFrom(records.front(), live);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void rowsPresentWhenAttachedAreRecorded()
    {
        QTemporaryDir dir;
        ScriptState live;
        // Four vehicles, "Florian 3" twice, and a radio-log row exist before any Recording;
        // attaching must write them into the record.
        for (const char* sign : {"Florian 3", "Äskulap 1", "Florian 1", "Florian 3"})
            journal::addVehicle(live.wache, sign);
        journal::appendRadioLogRow(live.lv, "12:00:00", "Spruch", "2m", "vorher");
        {
            Recording recording(dir.path());
            attachAll(recording, live);
            // One more vehicle after attaching, recorded the ordinary way.
            journal::addVehicle(live.wache, "Bravo");
        }
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        const QString wrong = differenceFrom(records.front(), live);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void resumeRestoresAndCarriesOn()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        ScriptState before;
        // 120 commands of seed 3 leave an abandoned record whose header and tables stay in before.
        leaveRecord(folder, before, 3, 120);

        // The next run has stamped its header and loaded its vehicles before it asks.
        ScriptState after;
        // Held by pointer so that the Recording can be destroyed mid-test, leaving this run's
        // record behind as a crash would.
        auto recording = std::make_unique<Recording>(folder);
        attachAll(*recording, after);
        {
            // The new run's own header field and vehicle go into its own file before it claims;
            // after resume they must be gone, since the comparison with before admits nothing
            // extra.
            CommandScope command(*recording);
            recording->setHeaderField("dat", "01.01.2030");
            journal::addVehicle(after.wache, "Florian Neu 1");
        }
        const QString ownFile = recording->filePath();
        QSignalSpy failures(recording.get(), &Recording::failed);

        auto records = AbandonedRecord::claimAll(folder);
        QCOMPARE(records.size(), std::size_t(1));
        AbandonedRecord& old = records.front();
        const QString oldFile = old.filePath();
        {
            CommandScope command(*recording);
            // Resume runs inside a command, together with copying the old header back field by
            // field into the Recording, so both land in one transaction.
            QVERIFY(recording->resume(old));
            after.header = old.header();
            for (auto it = after.header.cbegin(); it != after.header.cend(); ++it)
                recording->setHeaderField(it.key(), it.value());
        }
        // After resume the claim no longer holds the old record, the Recording writes into the old
        // file, and the file this run started with is deleted.
        QVERIFY(!old.isHeld());
        QVERIFY(recording->isActive());
        QCOMPARE(recording->filePath(), oldFile);
        QVERIFY(!QFileInfo::exists(ownFile));
        QCOMPARE(after.header, before.header);
        QString wrong = differenceBetween(after, before);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // The running number goes on from the restored rows.
        const int logged = after.lv.count();
        QVERIFY(logged > 0);
        {
            CommandScope command(*recording);
            journal::appendRadioLogRow(after.lv, "Spruch", "2m", "nach dem Neustart");
        }
        // logged is the number of restored rows, and the new row must be captioned logged + 1:
        // after 57 restored rows the new one, at index 57, reads "58".
        QCOMPARE(after.lv.caption(logged), QString::number(logged + 1));
        // Commands 120 to 160 continue the same script on the resumed record, and none may raise
        // failed.
        drive(*recording, after, 3, 120, 160);
        QCOMPARE(failures.count(), 0);

        // Ours is alive, so nobody may claim it; after a crash it holds both runs.
        QVERIFY(AbandonedRecord::claimAll(folder).empty());
        // Destroying the Recording without discard leaves one record holding the restored rows,
        // the row written after restart and the 40 further commands.
        recording.reset();
        records = AbandonedRecord::claimAll(folder);
        QCOMPARE(records.size(), std::size_t(1));
        wrong = differenceFrom(records.front(), after);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void discardLeavesNothing()
    {
        QTemporaryDir dir;
        ScriptState live;
        Recording recording(dir.path());
        attachAll(recording, live);
        drive(recording, live, 4, 0, 10);
        // discard removes every file of the record and leaves the Recording inactive.
        recording.discard();
        QVERIFY(!recording.isActive());
        QCOMPARE(filesIn(dir.path()), QStringList());
        // The run goes on without a record.
        drive(recording, live, 4, 10, 15);
        // The tables went on changing, but no file appears anew and nothing can be claimed.
        QCOMPARE(filesIn(dir.path()), QStringList());
        QVERIFY(AbandonedRecord::claimAll(dir.path()).empty());
    }

    void abandonedRecordIsDiscardedAfterItsProtocol()
    {
        QTemporaryDir dir;
        ScriptState before;
        leaveRecord(dir.path(), before, 6, 30);
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        AbandonedRecord& old = records.front();
        // The protocol path lies in the record's folder, ends in ".rtf" and contains the number
        // pid() returns.
        const QFileInfo protocol(old.protocolPath());
        QCOMPARE(protocol.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QVERIFY(protocol.fileName().endsWith(".rtf"));
        QVERIFY(protocol.fileName().contains(QString::number(old.pid())));
        // discard removes the record's files and releases it, yet header and radio log stay
        // readable in memory, as a protocol written afterwards needs.
        QVERIFY(old.discard());
        QVERIFY(!old.isHeld());
        QCOMPARE(filesIn(dir.path()), QStringList());
        // What the protocol needs stays readable.
        QCOMPARE(old.header(), before.header);
        QVERIFY(old.operation().radioLog().count() > 0);
        QCOMPARE(rowsOf(old.operation().radioLog()), rowsOf(before.lv));
    }

    void unusableFolder_data()
    {
        QTest::addColumn<QString>("kind");
        // Three ways the folder can neither be made nor written.
        QTest::addRow("a file where the folder should be") << "file";
        QTest::addRow("a file where a parent folder should be") << "parent";
        QTest::addRow("a folder without write permission") << "read-only";
    }

    void unusableFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString folder;
        if (kind == "file") {
            folder = dir.filePath("sprechkladde");
            // A plain file where the folder should be, so the folder cannot be created.
            QFile(folder).open(QIODevice::WriteOnly);
        } else if (kind == "parent") {
            QFile(dir.filePath("state")).open(QIODevice::WriteOnly);
            folder = dir.filePath("state/sprechkladde");
        } else {
            // The superuser passes owner permissions, so the read-only case could not fail there
            // and is skipped.
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
            folder = dir.filePath("sprechkladde");
            QVERIFY(QDir().mkpath(folder));
            // Read and enter but no write for the owner, so no file can be created inside.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        }

        ScriptState live;
        ScriptState unrecorded;
        Recording recording(folder);
        QSignalSpy failures(&recording, &Recording::failed);
        // The constructor reports the failure through isActive and failureReason, naming the
        // folder; the failed signal is not raised for it, as the last check shows.
        QVERIFY(!recording.isActive());
        QVERIFY(recording.failureReason().contains(folder));
        attachAll(recording, live);
        // Without a record the same 40 commands must leave the tables exactly as runCommands
        // leaves a state that was never recorded.
        drive(recording, live, 8, 0, 40);
        store::test::runCommands(unrecorded, 8, 0, 40);
        const QString wrong = differenceBetween(live, unrecorded);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(AbandonedRecord::claimAll(folder).empty());
        recording.discard();
        // Lets any queued signal arrive before failures is counted.
        QCoreApplication::processEvents();
        QCOMPARE(failures.count(), 0); // told once, by the caller, at start
    }

    // A folder that cannot be made at the start is tried again, and used once it can be.
    void folderUsableLaterIsUsed()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath("state");
        // A file named "state" blocks making "state/sprechkladde" until it is removed.
        QVERIFY(QFile(blocker).open(QIODevice::WriteOnly));
        const QString folder = blocker + "/sprechkladde";
        ScriptState live;
        auto recording = std::make_unique<Recording>(folder);
        // Interval 0 here; the shown tests set a positive interval only where they want the try
        // while idle, so in this test only commands try again.
        recording->setRetryInterval(0);
        QSignalSpy recoveries(recording.get(), &Recording::recovered);
        QVERIFY(!recording->isActive());
        attachAll(*recording, live);
        // Twenty commands while the folder cannot be made; each finds it still blocked.
        drive(*recording, live, 14, 0, 20);
        QVERIFY(!recording->isActive());
        QVERIFY(QFile::remove(blocker));
        // The first command after the blocker is gone creates the folder and a record; recovered
        // arrives through the event loop, hence QTRY.
        drive(*recording, live, 14, 20, 21);
        QVERIFY2(recording->isActive(), qPrintable(recording->failureReason()));
        QTRY_COMPARE(recoveries.count(), 1);
        drive(*recording, live, 14, 21, 25);
        recording.reset();
        // The one record left must equal the live tables, rows from the twenty unrecorded commands
        // included, so the fresh record is written from the tables as they stand.
        auto records = AbandonedRecord::claimAll(folder);
        QCOMPARE(records.size(), std::size_t(1));
        const QString wrong = differenceFrom(records.front(), live);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A full disk, filled and emptied while the program records. While it stays full no command
    // and no look while idle tries a fresh record, however long it lasts; once there is room,
    // the next command or look writes it.
    void fullDiskEmptiedAgain_data()
    {
        QTest::addColumn<bool>("byCommand");
        QTest::addRow("the next command writes it afresh") << true;
        QTest::addRow("the retry while idle writes it afresh") << false;
    }

    void fullDiskEmptiedAgain()
    {
        QFETCH(bool, byCommand);
        // A 3 MiB file system; where it cannot be mounted the test is skipped with the reason.
        const testing::SmallDisk disk(3 * 1024 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString folder = disk.filePath("state");
        ScriptState live;
        auto recording = std::make_unique<Recording>(folder);
        recording->setRetryInterval(0);
        // An injected clock: now stands still unless the test moves it, so every wait the
        // Recording measures is driven by the test alone.
        qint64 now = 0;
        recording->setClock([&now] { return now; });
        attachAll(*recording, live);
        QSignalSpy failures(recording.get(), &Recording::failed);
        QSignalSpy recoveries(recording.get(), &Recording::recovered);
        drive(*recording, live, 9, 0, 20);
        QVERIFY(recording->isActive());
        const QString firstFile = recording->filePath();

        disk.fill();
        int entries = 0;
        // One command per entry of 2000 'ü' plus a number, until writing fails; 2000 entries is
        // only a bound so the loop cannot run forever.
        for (; entries < 2000 && recording->isActive(); ++entries) {
            CommandScope command(*recording);
            journal::appendRadioLogRow(live.lv, "Spruch", "2m",
                                       QString(2000, QChar(u'ü')) + QString::number(entries));
        }
        QVERIFY(!recording->isActive());
        // wait returns true if failed arrives within a second; if it was raised before the wait
        // began, the count is already one, hence the alternative.
        QVERIFY(failures.wait(1000) || failures.count() == 1);
        QCOMPARE(failures.count(), 1);
        const QString reason = failures.at(0).at(0).toString();
        // The reason must contain "voll", trouble() must say DiskFull, and keepsEarlierPart must
        // hold.
        QVERIFY2(reason.contains("voll"), qPrintable(reason));
        QCOMPARE(recording->trouble(), Recording::Trouble::DiskFull);
        QVERIFY(recording->keepsEarlierPart());

        // The window goes on and it is said once; nothing tries what cannot fit, an hour on.
        QCOMPARE(recording->freshTries(), 0);
        // An hour on by the injected clock and ten more commands: with the disk still full there
        // is no fresh try and failed is not raised again.
        now += 3600 * 1000;
        drive(*recording, live, 9, 20, 30);
        QVERIFY(!recording->isActive());
        QCoreApplication::processEvents();
        QCOMPARE(failures.count(), 1);
        QCOMPARE(recoveries.count(), 0);
        QCOMPARE(recording->freshTries(), 0);

        // Removing the filler file gives the disk its room back.
        QVERIFY(QFile::remove(disk.filePath(".füllung")));
        if (byCommand) {
            // By command: a single command must write the record afresh.
            drive(*recording, live, 9, 30, 31);
            QVERIFY2(recording->isActive(), qPrintable(recording->failureReason()));
        } else {
            // Otherwise a 10 ms interval lets the look while idle do it; QTRY waits up to 20 s.
            recording->setRetryInterval(10);
            QTRY_VERIFY2_WITH_TIMEOUT(recording->isActive(), qPrintable(recording->failureReason()),
                                      20000);
        }
        // Either way there is one recovery and one fresh try, and the failure reason and trouble
        // are cleared.
        QVERIFY(recoveries.wait(1000) || recoveries.count() == 1);
        QCOMPARE(recoveries.count(), 1);
        QCOMPARE(recording->freshTries(), 1);
        QCOMPARE(recording->failureReason(), QString());
        QCOMPARE(recording->trouble(), Recording::Trouble::None);
        drive(*recording, live, 9, 31, 40);
        QVERIFY(recording->isActive());
        // The record the fault left behind is gone: one record, under a name of this run.
        QVERIFY(!QFileInfo::exists(firstFile));
        // firstFile is gone and exactly one ".sqlite" file remains in the folder.
        QCOMPARE(QDir(folder).entryList({"*.sqlite"}, QDir::Files).size(), 1);

        recording.reset();
        auto records = AbandonedRecord::claimAll(folder);
        QCOMPARE(records.size(), std::size_t(1));
        // The fresh record holds everything live holds, including rows added during the outage.
        const QString wrong = differenceFrom(records.front(), live);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Room for less than the record needs: a try that did not fit waits until more is free
    // than it had, and goes at once when there is.
    void tooLittleRoomIsLearnt()
    {
        // An 8 MiB file system, large enough for 300 entries before it is filled.
        const testing::SmallDisk disk(8 * 1024 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        ScriptState live;
        Recording recording(disk.filePath("state"));
        recording.setRetryInterval(0);
        qint64 now = 0;
        recording.setClock([&now] { return now; });
        attachAll(recording, live);
        // Each entry is one command adding a radio-log row of 1000 'ö' plus its number, 2000 bytes
        // of that text in UTF-8.
        const auto enter = [&](int n) {
            CommandScope command(recording);
            journal::appendRadioLogRow(live.lv, "Spruch", "2m",
                                       QString(1000, QChar(u'ö')) + QString::number(n));
        };
        for (int i = 0; i < 300; ++i)
            enter(i);
        QVERIFY(recording.isActive());
        disk.fill();
        // Entry 300 meets the full disk; no fresh record has been tried yet.
        enter(300);
        QVERIFY(!recording.isActive());
        QCOMPARE(recording.freshTries(), 0);

        // More than the text alone, less than its record: one try, then none, an hour on.
        const QString filler = disk.filePath(".füllung");
        // Shrinking the filler frees 450 KiB; entry 301 makes one fresh try, which fails.
        QVERIFY(QFile(filler).resize(QFileInfo(filler).size() - 450 * 1024));
        enter(301);
        QCOMPARE(recording.freshTries(), 1);
        QVERIFY(!recording.isActive());
        // An hour later, with no more room than that try had, entries 302 and 303 do not try
        // again: elapsed time alone does not trigger a try here.
        now += 3600 * 1000;
        enter(302);
        enter(303);
        QCOMPARE(recording.freshTries(), 1);
        // Still less than that try needed beyond what it had: nothing.
        QFile(filler).resize(QFileInfo(filler).size() - 32 * 1024);
        // After 32 KiB more are freed there is still no try: the gain stays under what the failed
        // try needed beyond what it had.
        enter(304);
        QCOMPARE(recording.freshTries(), 1);

        // With the filler gone, entry 305 writes a fresh record at once as the second try.
        QVERIFY(QFile::remove(filler));
        enter(305);
        QVERIFY2(recording.isActive(), qPrintable(recording.failureReason()));
        QCOMPARE(recording.freshTries(), 2);
        // All 306 rows, 0 to 305, reach the table whatever happened to the record.
        QCOMPARE(rowsOf(live.lv).size(), std::size_t(306));
    }

    // A try that wrote and failed for a cause that free space does not tell (here a write the
    // kernel refuses at a limit) is repeated only after a wait that doubles, by a command or
    // a look while idle, never before.
    void failedTriesWaitLongerEachTime()
    {
        QTemporaryDir dir;
        ScriptState live;
        Recording recording(dir.path());
        recording.setRetryInterval(0);
        qint64 now = 0;
        recording.setClock([&now] { return now; });
        attachAll(recording, live);
        const auto enter = [&](int n) {
            CommandScope command(recording);
            journal::appendRadioLogRow(live.lv, "Spruch", "2m",
                                       QString(1000, QChar(u'ä')) + QString::number(n));
        };
        // 100 entries of about 2000 bytes each before the limit is set.
        for (int i = 0; i < 100; ++i)
            enter(i);
        QVERIFY(recording.isActive());
        int n = 100;
        {
            // At a frame's start in the log, so that SQLite meets a refused write, not a short one.
            const testing::FileSizeLimit limit(32 + 10 * (24 + 4096));
            // The limit is 32 bytes of log header plus ten frames of 24 + 4096 bytes, 41232 in
            // all, which assumes 4096-byte pages; the next entry fails and the first fresh try is
            // made at once.
            enter(n++);
            QVERIFY(!recording.isActive());
            // Not a full disk, so the reason must not contain "voll".
            QVERIFY2(!recording.failureReason().contains("voll"),
                     qPrintable(recording.failureReason()));
            QCOMPARE(recording.freshTries(), 1);
            // Each step sets the clock and enters one row: waits of 5000, 10000 and 20000 ms after
            // the try at 0 put tries at 5000, 15000 and 35000, while at 4999, 14999 and 34999 the
            // count stays.
            const struct {
                qint64 at;
                int tries;
            } steps[] = {{4999, 1}, {5000, 2}, {14999, 2}, {15000, 3}, {34999, 3}, {35000, 4}};
            for (const auto& step : steps) {
                now = step.at;
                enter(n++);
                QCOMPARE(recording.freshTries(), step.tries);
            }
            // A look while idle tries when it is due, as a command does.
            now = 75000;
            // A 5 ms interval lets the look while idle make the fifth try, due at 35000 + 40000 =
            // 75000, without any command.
            recording.setRetryInterval(5);
            QTRY_COMPARE(recording.freshTries(), 5);
            recording.setRetryInterval(0);
        }
        // The cause is gone, but the wait holds.
        now = 75000 + 79999;
        // The limit ends with its block, but the next wait of 80000 ms still holds: at 154999
        // nothing happens, at 155000 the sixth try succeeds.
        enter(n++);
        QCOMPARE(recording.freshTries(), 5);
        QVERIFY(!recording.isActive());
        now = 75000 + 80000;
        enter(n++);
        QVERIFY2(recording.isActive(), qPrintable(recording.failureReason()));
        QCOMPARE(recording.freshTries(), 6);
        // Discarded so the test leaves no record in its folder.
        recording.discard();
    }

    // What the next start reads is gone from under the running program: it notices at the
    // commit, makes the folder again and writes the record afresh there and then.
    void recordDeletedWhileRunning_data()
    {
        QTest::addColumn<QString>("gone");
        QTest::addRow("the whole state folder") << "folder";
        QTest::addRow("the record file") << "file";
        QTest::addRow("its write-ahead log") << "wal";
        QTest::addRow("its lock file") << "lock";
        QTest::addRow("the file replaced by another") << "replaced";
    }

    void recordDeletedWhileRunning()
    {
        QFETCH(QString, gone);
        QTemporaryDir dir;
        const QString folder = dir.filePath("state/sprechkladde");
        ScriptState live;
        auto recording = std::make_unique<Recording>(folder);
        attachAll(*recording, live);
        QSignalSpy failures(recording.get(), &Recording::failed);
        QSignalSpy recoveries(recording.get(), &Recording::recovered);
        // 30 commands, so record and log hold data before anything is removed.
        drive(*recording, live, 12, 0, 30);
        const QString path = recording->filePath();
        if (gone == "folder") {
            QVERIFY(QDir(dir.filePath("state")).removeRecursively());
        } else if (gone == "file") {
            QVERIFY(QFile::remove(path));
        } else if (gone == "wal") {
            QVERIFY(QFile::remove(path + "-wal"));
        } else if (gone == "lock") {
            // The lock file sits beside the record, with ".lock" in place of ".sqlite".
            QVERIFY(QFile::remove(QString(path).replace(".sqlite", ".lock")));
        } else {
            // A copy renamed over the record: the name stays, but it is now a different file from
            // the one the open connection writes to.
            QVERIFY(QFile::copy(path, path + ".kopie"));
            QVERIFY(::rename(QFile::encodeName(path + ".kopie").constData(),
                             QFile::encodeName(path).constData()) == 0);
        }

        // One command: the loss is noticed at its commit and a fresh record is written in the same
        // call, so the recording is active right after, with exactly one failed and one recovered.
        drive(*recording, live, 12, 30, 31);
        QVERIFY2(recording->isActive(), qPrintable(recording->failureReason()));
        QTRY_COMPARE(recoveries.count(), 1);
        QCOMPARE(failures.count(), 1);
        QVERIFY(QFileInfo(recording->filePath()).isFile());
        drive(*recording, live, 12, 31, 40);
        // While alive nothing can be claimed; after destruction exactly one record, with no
        // problems, must equal live.
        QVERIFY(AbandonedRecord::claimAll(folder).empty());

        recording.reset();
        QStringList problems;
        auto records = AbandonedRecord::claimAll(folder, &problems);
        QCOMPARE(problems, QStringList());
        QCOMPARE(records.size(), std::size_t(1));
        const QString wrong = differenceFrom(records.front(), live);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A disk that fails and remounts itself read-only, later checked and mounted again.
    void readOnlyFileSystemMountedAgain()
    {
        testing::Ext4Disk disk;
        if (!disk.isReady())
            QSKIP(qPrintable(disk.whyNot()));
        const QString folder = disk.filePath("state");
        ScriptState live;
        auto recording = std::make_unique<Recording>(folder);
        recording->setRetryInterval(0);
        attachAll(*recording, live);
        QSignalSpy failures(recording.get(), &Recording::failed);
        QSignalSpy recoveries(recording.get(), &Recording::recovered);
        drive(*recording, live, 13, 0, 25);
        QVERIFY(recording->isActive());

        // The file system turns read-only; the next command fails with trouble ReadOnly, and
        // further commands stay inactive without raising failed again.
        QVERIFY(disk.failReadOnly());
        drive(*recording, live, 13, 25, 26);
        QVERIFY(!recording->isActive());
        QVERIFY(failures.wait(1000) || failures.count() == 1);
        QCOMPARE(recording->trouble(), Recording::Trouble::ReadOnly);
        drive(*recording, live, 13, 26, 35);
        QVERIFY(!recording->isActive());

        // Once the disk is checked and mounted again, one command writes a fresh record and
        // recovers.
        QVERIFY2(disk.bringBack(), qPrintable(disk.whyNot()));
        drive(*recording, live, 13, 35, 36);
        QVERIFY2(recording->isActive(), qPrintable(recording->failureReason()));
        QTRY_COMPARE(recoveries.count(), 1);
        drive(*recording, live, 13, 36, 45);
        QCOMPARE(failures.count(), 1);
        // Of the record the fault left, nothing stays: only the fresh one and its lock.
        QCOMPARE(QDir(folder).entryList({"*.sqlite", "*.lock"}, QDir::Files).size(), 2);

        // Exactly one record remains, with no problems reported, and it holds all live rows.
        recording.reset();
        QStringList problems;
        auto records = AbandonedRecord::claimAll(folder, &problems);
        QCOMPARE(problems, QStringList());
        QCOMPARE(records.size(), std::size_t(1));
        const QString wrong = differenceFrom(records.front(), live);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void unreadableRecordIsSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addRow("not a database") << "garbage";
        QTest::addRow("cut short") << "truncated";
        QTest::addRow("another program's database") << "foreign";
        QTest::addRow("a damaged page") << "page";
        QTest::addRow("operations that do not fit the rows") << "misfit";
        QTest::addRow("a whole row that is cut short") << "garbled";
        QTest::addRow("its write-ahead log damaged in the middle") << "wal";
        QTest::addRow("a link to a record elsewhere") << "link";
        QTest::addRow("a link to itself") << "loop";
    }

    void unreadableRecordIsSetAside()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QString folder = dir.path();
        // A fixed record name in this folder; each case puts its damaged record under it.
        QString path = QDir(folder).filePath("sitzung-20000101-000000-000-1.sqlite");
        if (damage == "garbage" || damage == "foreign") {
            if (damage == "garbage") {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                // Seeded, so the garbage is the same on every run.
                QRandomGenerator random(7);
                for (int i = 0; i < 8192; ++i)
                    file.putChar(static_cast<char>(random.bounded(256)));
            } else {
                // A real database of another layout: an ops table with one column, x.
                QVERIFY(execute(path, "CREATE TABLE ops(x); INSERT INTO ops VALUES(1)"));
            }
        } else if (damage == "wal") {
            // A run killed while its data sat in the log: the files as the kill left them.
            QTemporaryDir elsewhere;
            ScriptState state;
            Recording recording(elsewhere.path());
            attachAll(recording, state);
            // 300 commands, so the log exceeds 8000 bytes and the 3000 random bytes written from
            // offset 5000, ending at 8000, fall inside it with frames on either side.
            drive(recording, state, 10, 0, 300);
            QVERIFY(QFileInfo(recording.filePath() + "-wal").size() > 8000);
            QVERIFY(QFile::copy(recording.filePath(), path));
            QVERIFY(QFile::copy(recording.filePath() + "-wal", path + "-wal"));
            QFile wal(path + "-wal");
            QVERIFY(wal.open(QIODevice::ReadWrite));
            wal.seek(5000);
            QRandomGenerator random(11);
            for (int i = 0; i < 3000; ++i)
                wal.putChar(static_cast<char>(random.bounded(256)));
        } else if (damage == "loop") {
            // A relative link whose target is its own name, so resolving it loops.
            QVERIFY(::symlink(QFile::encodeName(QFileInfo(path).fileName()).constData(),
                              QFile::encodeName(path).constData()) == 0);
        } else if (damage == "link") {
            ScriptState state;
            // A valid record in m_elsewhere, linked here under the record name; only the link may
            // be set aside.
            const QString target = leaveRecord(m_elsewhere.path(), state, 10, 30);
            QVERIFY(QFile::link(target, path));
        } else {
            ScriptState state;
            // The remaining cases damage a real record of 300 commands left in this folder, so
            // path takes that record's name.
            path = leaveRecord(folder, state, 10, 300);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (damage == "truncated") {
                QVERIFY(file.resize(1000));
            } else if (damage == "page") {
                // Half the file's size in 4096-byte pages, e.g. page 10 of a 20-page file; page >
                // 2 keeps the damage off the first pages.
                const qint64 page = file.size() / 4096 / 2;
                QVERIFY(page > 2);
                file.seek(page * 4096);
                file.write(QByteArray(4096, '\x55'));
            } else if (damage == "garbled") {
                file.close();
                // Appends an operation through plain SQL whose text is not what a Recording
                // writes, for the case of a whole row cut short.
                QVERIFY(execute(path, "INSERT INTO ops(tbl, kind, row, idx, text) "
                                      "VALUES((SELECT id FROM tables WHERE name = 'lv'), 9, "
                                      "-1, -1, char(0, 1, 0, 99) || 'kurz')"));
            } else {
                file.close();
                // An operation on row 99999, far beyond the rows the record holds.
                QVERIFY(execute(path, "INSERT INTO ops(tbl, kind, row, idx) "
                                      "VALUES((SELECT id FROM tables WHERE name = 'lv'), 4, "
                                      "99999, -1)"));
            }
        }

        QStringList problems;
        // The damaged record yields nothing, and exactly one problem names its file.
        QVERIFY(AbandonedRecord::claimAll(folder, &problems).empty());
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.front().contains(QFileInfo(path).fileName()),
                 qPrintable(problems.front()));
        // The name is freed, neither a file nor a dangling link stays, and the record moves to the
        // name plus ".defekt", which in the link cases is itself a link and so is tested with
        // isSymLink.
        QVERIFY2(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink(),
                 qPrintable(problems.front()));
        QVERIFY(QFileInfo::exists(path + ".defekt") || QFileInfo(path + ".defekt").isSymLink());
        if (damage == "link") {
            // The file it pointed to is untouched.
            QVERIFY(QFileInfo(path + ".defekt").isSymLink());
            // The linked record in m_elsewhere remains claimable there.
            QCOMPARE(AbandonedRecord::claimAll(m_elsewhere.path()).size(), std::size_t(1));
        }

        // Met once only, and recording goes on beside it.
        problems.clear();
        // The set-aside file is not met again: the next claim reports nothing, and a new Recording
        // starts in the folder.
        QVERIFY(AbandonedRecord::claimAll(folder, &problems).empty());
        QCOMPARE(problems, QStringList());
        Recording recording(folder);
        QVERIFY(recording.isActive());
    }

    void recordInItsLogIsRead_data()
    {
        QTest::addColumn<bool>("tornTail");
        QTest::addRow("log whole") << false;
        QTest::addRow("last write cut short by the crash") << true;
    }

    // What a kill leaves: the data in the write-ahead log, perhaps its last frame half written.
    void recordInItsLogIsRead()
    {
        QFETCH(bool, tornTail);
        QTemporaryDir elsewhere;
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("sitzung-20000101-000000-000-1.sqlite");
        ScriptState state;
        Recording recording(elsewhere.path());
        attachAll(recording, state);
        // The Recording is still open, so the copies taken next are what a kill at this moment
        // would leave, data still in the log.
        drive(recording, state, 10, 0, 300);
        QVERIFY(QFile::copy(recording.filePath(), path));
        QVERIFY(QFile::copy(recording.filePath() + "-wal", path + "-wal"));
        if (tornTail) {
            QFile wal(path + "-wal");
            // Cutting 100 bytes leaves the last frame incomplete.
            QVERIFY(wal.resize(wal.size() - 100));
        }
        QStringList problems;
        auto records = AbandonedRecord::claimAll(dir.path(), &problems);
        QCOMPARE(problems, QStringList());
        QCOMPARE(records.size(), std::size_t(1));
        // A torn last transaction is lost as SQLite loses it; everything before it is there.
        QVERIFY(records.front().rows("lv").size() > 0);
        // With a torn tail only the presence of rows is checked, since the last transaction may be
        // lost.
        if (!tornTail)
            QCOMPARE(differenceFrom(records.front(), state), QString());
    }

    // A record whose files show that it held more than it reads is never deleted: all its
    // files are set aside as they are, and it is reported once.
    void recordsThatHeldMoreAreSetAside_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addRow("record file emptied, its log whole") << "file-empty";
        QTest::addRow("log emptied") << "log-0";
        QTest::addRow("log cut to its header") << "log-32";
        QTest::addRow("log cut in the middle") << "log-half";
        QTest::addRow("log emptied, its index gone, written later") << "log-0-late";
        QTest::addRow("record file gone, its log left") << "file-gone";
    }

    void recordsThatHeldMoreAreSetAside()
    {
        QFETCH(QString, fault);
        QTemporaryDir elsewhere;
        QTemporaryDir dir;
        ScriptState state;
        Recording recording(elsewhere.path());
        attachAll(recording, state);
        // Ten commands; copyAsKilled then takes the three files while the Recording is still open.
        for (int i = 0; i < 10; ++i) {
            CommandScope command(recording);
            journal::appendRadioLogRow(state.lv, "Spruch", "2m", QString("Meldung %1").arg(i));
        }
        const QString path = copyAsKilled(recording, dir.path());
        QFile log(path + "-wal");
        if (fault == "file-empty") {
            // Each fault leaves files that show more was held than can be read.
            QVERIFY(QFile(path).resize(0));
        } else if (fault == "log-0" || fault == "log-0-late") {
            QVERIFY(log.resize(0));
        } else if (fault == "log-32") {
            QVERIFY(log.resize(32));
        } else if (fault == "log-half") {
            QVERIFY(log.resize(log.size() / 2));
        } else {
            QVERIFY(QFile::remove(path));
            // With the record file gone, an empty lock file stands beside the log.
            QVERIFY(QFile(QString(path).replace(".sqlite", ".lock")).open(QIODevice::WriteOnly));
        }
        if (fault == "log-0-late") {
            // The index goes, and the log's modification time is set 600 s ahead; UTIME_OMIT
            // leaves its access time as it is.
            QVERIFY(QFile::remove(path + "-shm"));
            const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 600, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(log.fileName()).constData(), later,
                                0) == 0);
        }
        // The bytes of every file present, to prove the set-aside copies are unchanged.
        QMap<QString, QByteArray> before;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            if (QFileInfo::exists(path + suffix))
                before.insert(QString(suffix), testing::fileBytes(path + suffix));
        }

        QStringList problems;
        QVERIFY(AbandonedRecord::claimAll(dir.path(), &problems).empty());
        QCOMPARE(problems.size(), 1);
        // The single problem names the file and contains "beiseitegelegt".
        QVERIFY2(problems.front().contains(QFileInfo(path).fileName()) &&
                     problems.front().contains("beiseitegelegt"),
                 qPrintable(problems.front()));
        // Each file that existed is gone under its name and stands byte for byte under the name
        // plus ".defekt" plus its suffix.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QVERIFY2(!QFileInfo::exists(path + it.key()), qPrintable(it.key()));
            QCOMPARE(testing::fileBytes(path + ".defekt" + it.key()), it.value());
        }

        problems.clear();
        // Reported once: a second claim finds no problem.
        QVERIFY(AbandonedRecord::claimAll(dir.path(), &problems).empty());
        QCOMPARE(problems, QStringList());
    }

    // What a kill leaves of a run that held nothing yet goes without a word.
    void killedWithNothingVanishesQuietly_data()
    {
        QTest::addColumn<bool>("startingUp");
        QTest::addRow("nothing written") << false;
        QTest::addRow("killed while starting up") << true;
    }

    void killedWithNothingVanishesQuietly()
    {
        QFETCH(bool, startingUp);
        QTemporaryDir elsewhere;
        QTemporaryDir dir;
        ScriptState state;
        Recording recording(elsewhere.path());
        // With startingUp true a header field and a vehicle are written, but only while flagged as
        // starting up; otherwise nothing is written at all.
        if (startingUp) {
            recording.setStartingUp(true);
            attachAll(recording, state);
            CommandScope command(recording);
            recording.setHeaderField("dat", "19.06.2004");
            journal::addVehicle(state.wache, "Florian 1");
        }
        // Copied while the Recording is open, as a kill would leave it.
        copyAsKilled(recording, dir.path());
        QStringList problems;
        QVERIFY(AbandonedRecord::claimAll(dir.path(), &problems).empty());
        QCOMPARE(problems, QStringList());
        // claimAll removes these files without reporting a problem, leaving the folder empty.
        QCOMPARE(filesIn(dir.path()), QStringList());
    }

    // A newer version may keep more than this one knows: it is told, and the record stays as it
    // is, where that version looks for it.
    void recordOfNewerVersionIsLeftAlone()
    {
        QTemporaryDir dir;
        ScriptState state;
        const QString path = leaveRecord(dir.path(), state, 4, 20);
        // A user_version this code does not take as its own.
        QVERIFY(execute(path, "PRAGMA user_version = 99"));
        const QByteArray bytes = testing::fileBytes(path);
        // Two starts in a row: each reports the record again, unlike a record set aside, and
        // neither changes its bytes nor sets it aside.
        for (int start = 0; start < 2; ++start) {
            QStringList problems;
            QVERIFY(AbandonedRecord::claimAll(dir.path(), &problems).empty());
            QCOMPARE(problems.size(), 1);
            QVERIFY2(problems.front().contains("neueren Version") &&
                         problems.front().contains(QFileInfo(path).fileName()) &&
                         !problems.front().contains("keine Aufzeichnung"),
                     qPrintable(problems.front()));
            QCOMPARE(testing::fileBytes(path), bytes);
            QCOMPARE(filesIn(dir.path()).filter(".defekt"), QStringList());
        }
    }

    void unfinishedCommitInTheLog_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("damaged");
        QTest::addRow("a frame of zeros, then one of the current salts") << "zeros+frame" << false;
        QTest::addRow("a commit frame out of place, its chain broken") << "commit" << false;
        QTest::addRow("a commit frame behind a frame of zeros") << "zeros+commit" << false;
        QTest::addRow("a confirmed commit behind a broken frame") << "broken-middle" << true;
    }

    // The log of a record with three confirmed messages, written frame by frame, and behind it
    // what a power cut leaves of a commit that never finished.
    void unfinishedCommitInTheLog()
    {
        QFETCH(QString, tail);
        QFETCH(bool, damaged);
        QTemporaryDir elsewhere;
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("sitzung-20000101-000000-000-1.sqlite");
        ScriptState live;
        Recording recording(elsewhere.path());
        attachAll(recording, live);
        // Three messages, each its own commit, so the log ends in a commit frame and holds more
        // than four frames.
        for (int i = 1; i <= 3; ++i) {
            CommandScope command(recording);
            journal::appendRadioLogRow(live.lv, "Spruch", "2m", QString("Meldung %1").arg(i));
        }
        QVERIFY(QFile::copy(recording.filePath(), path));
        quint32 pageSize = 0;
        const auto frames =
            WalWriter::framesOf(testing::fileBytes(recording.filePath() + "-wal"), pageSize);
        QVERIFY(frames.size() > 4);
        QVERIFY(frames.back().commitSize > 0);

        // The log is rewritten with salts and a chain of its own; the database file copied above
        // stays as the source had it.
        WalWriter wal(pageSize, 0x1a2b3c4d, 0x5e6f7081);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // In "broken-middle" frame 1 becomes zeros, so no frame behind it continues the chain,
            // confirmed commits included.
            if (tail == "broken-middle" && i == 1)
                wal.zeros();
            else
                wal.frame(frames[i]);
        }
        // The next commit's frames, as far as they got: the last page again, a fourth message
        // that never was confirmed.
        WalWriter::Frame next = frames.back();
        // Changing the last byte makes this page differ from the committed one, so reading it
        // would show.
        next.data[next.data.size() - 1] = '\x7f';
        if (tail == "zeros+frame") {
            wal.zeros();
            // A frame that is no commit, behind zeros that break the chain.
            next.commitSize = 0;
            wal.frame(next);
        } else if (tail == "commit") {
            // Its chain starts from a frame that is not there.
            WalWriter::Frame missing = frames.back();
            // A frame of 0x11 bytes, chained straight after the header of a separate writer with
            // the same salts.
            missing.commitSize = 0;
            missing.data.fill('\x11');
            WalWriter lost(pageSize, 0x1a2b3c4d, 0x5e6f7081);
            lost.frame(missing);
            wal.frame(next);
            // A frame's checksum words sit just before its page, pageSize + 8 bytes from the end;
            // they are swapped for those of lost's frame, so they do not follow from this log's
            // chain.
            QByteArray bytes = wal.bytes();
            // Checksum of the frame as if another one had stood before it.
            bytes.replace(bytes.size() - pageSize - 8, 8,
                          lost.bytes().mid(lost.bytes().size() - pageSize - 8, 8));
            testing::writeFile(path + "-wal", bytes);
        } else if (tail == "zeros+commit") {
            wal.zeros();
            wal.frame(next);
        }
        // The "commit" case has already written its own bytes.
        if (tail != "commit")
            testing::writeFile(path + "-wal", wal.bytes());

        // SQLite reads the three confirmed messages and finds nothing wrong, except where a
        // confirmed commit is cut off behind a broken frame: then it reads less.
        const QStringList read = sqliteReads(path);
        // SQLite's own check passes in every case.
        QCOMPARE(read.at(1), QString("ok"));
        if (!damaged)
            QCOMPARE(read.at(0), QString("3"));
        else
            QVERIFY(read.at(0) != QString("3"));

        QStringList problems;
        auto records = AbandonedRecord::claimAll(dir.path(), &problems);
        // When a confirmed commit cannot be read, claimAll sets the record aside with a problem
        // naming the log.
        if (damaged) {
            QVERIFY(records.empty());
            QCOMPARE(problems.size(), 1);
            QVERIFY2(problems.front().contains("-wal"), qPrintable(problems.front()));
            QVERIFY(QFileInfo::exists(path + ".defekt"));
            return;
        }
        QCOMPARE(problems, QStringList());
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records.front().rows("lv"), rowsOf(live.lv));
        // Otherwise exactly the three confirmed messages come back, nothing of the unfinished
        // fourth.
        QCOMPARE(records.front().rows("lv").size(), std::size_t(3));
    }

    void recoveryDoesNotDependOnCollation_data()
    {
        QTest::addColumn<QString>("recordedUnder");
        QTest::addColumn<QString>("recoveredUnder");
        QTest::addColumn<QStringList>("station");
        QTest::addColumn<QStringList>("deployed");
        // German collation puts "a" first, the C locale "B".
        QTest::addRow("de_DE, then C") << "de_DE"
                                       << "C" << QStringList{"B", "c"} << QStringList{"a"};
        QTest::addRow("C, then de_DE") << "C"
                                       << "de_DE" << QStringList{"a", "c"} << QStringList{"B"};
    }

    void recoveryDoesNotDependOnCollation()
    {
        QFETCH(QString, recordedUnder);
        QFETCH(QString, recoveredUnder);
        QFETCH(QStringList, station);
        QFETCH(QStringList, deployed);
        // Resets the default locale when the function returns, including an early return from a
        // failed QCOMPARE.
        const struct RestoreLocale {
            ~RestoreLocale() { QLocale::setDefault(QLocale::system()); }
        } restoreLocale;
        QTemporaryDir dir;
        QLocale::setDefault(QLocale(recordedUnder));
        {
            journal::Operation operation;
            Recording recording(dir.path());
            recording.attach(operation);
            // a, B and c are added to the station list while the recording locale is the default.
            for (const char* callSign : {"a", "B", "c"}) {
                CommandScope command(recording);
                journal::addVehicle(operation.station(), callSign);
            }
            CommandScope command(recording);
            // The first station row, "a" under de_DE and "B" under C, is deployed, which also logs
            // a radio row naming it.
            journal::Applier(operation).apply(
                "a", journal::command::Deploy{operation.station().caption(0), "10:00:00", 0});
        }

        // Recovery under the other locale must bring back the lists as recorded and the same
        // vehicle deployed, not the one this locale would put first.
        QLocale::setDefault(QLocale(recoveredUnder));
        journal::Operation operation;
        Recording recording(dir.path());
        recording.attach(operation);
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        QVERIFY(recording.resume(records.front(), operation));
        QCOMPARE(testing::captions(operation.station()), station);
        QCOMPARE(testing::captions(operation.deployed()), deployed);
        QCOMPARE(operation.radioLog().row(0).subItems.value(3),
                 deployed.first() + " dem Einsatz zugeteilt");
    }

    // Who holds the desk is in the record: after a crash the rows come back with their
    // initials, desk and instant, the next row carries the initials in force, and a row an
    // older version wrote (the first five fields alone) reads with none of them.
    void handOverSurvivesACrash()
    {
        using Column = journal::RadioLogColumn;
        QTemporaryDir dir;
        QString instant;
        {
            journal::Operation operation;
            Recording recording(dir.path());
            recording.attach(operation);
            {
                CommandScope command(recording);
                // A row of caption and four sub-items only, with none of the later columns.
                operation.radioLog().appendRow("1", {"10:00:00", "Spruch", "2m", "Alt"});
            }
            journal::Applier apply(operation);
            CommandScope command(recording);
            // The hand-over adds row "2" with initials "AB"; its instant is read back to compare
            // the recovered row against it.
            apply.apply("hier:1", journal::command::HandOver{"10:01:00", "AB"});
            instant = journal::cell(operation.radioLog(), 1, Column::Instant);
        }
        journal::Operation operation;
        Recording recording(dir.path());
        recording.attach(operation);
        auto records = AbandonedRecord::claimAll(dir.path());
        QCOMPARE(records.size(), std::size_t(1));
        QVERIFY(recording.resume(records.front(), operation));
        QCOMPARE(testing::differences(
                     operation.radioLog(),
                     {testing::logRow("1", "10:00:00", "Spruch", "2m", "Alt")
                          .with(Column::Initials, "")
                          .with(Column::Instant, ""),
                      testing::logRow("2", "10:01:00", "Ablösung", "-", "Ablösung: AB übernimmt")
                          .with(Column::Initials, "AB")
                          .with(Column::Desk, "")
                          .with(Column::Instant, instant)}),
                 QString());
        // The recovered instant must parse.
        QVERIFY(journal::readInstant(instant));
        journal::Applier apply(operation);
        CommandScope command(recording);
        // The next message after recovery takes "AB" from the restored hand-over.
        apply.apply("hier:1", journal::command::RadioMessage{"10:02:00", "Spruch", "2m", "Neu"});
        QCOMPARE(journal::cell(operation.radioLog(), 2, Column::Initials), "AB");
    }

    void recordsWithNothingInThemVanishQuietly()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        {
            // A Recording destroyed at once with nothing written.
            Recording unused(folder);
            QVERIFY(unused.isActive());
        }
        // Killed before its layout was written, and killed between lock and record.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // An empty file under a record name of another run, and a lock file without its record.
        QFile(store::recordPath(folder, 2, now)).open(QIODevice::WriteOnly);
        QFile(store::lockPathOf(store::recordPath(folder, 3, now))).open(QIODevice::WriteOnly);
        Recording alive(folder);
        // Only the files carrying alive's base name may remain.
        const QStringList aliveFiles =
            filesIn(folder).filter(QFileInfo(alive.filePath()).baseName());

        QStringList problems;
        QVERIFY(AbandonedRecord::claimAll(folder, &problems).empty());
        QCOMPARE(problems, QStringList());
        QCOMPARE(filesIn(folder), aliveFiles);
        QVERIFY(alive.isActive());
    }

    void startUpAloneIsNotOffered()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // The start-up's writes: the date field and a vehicle, in one command.
        const auto startUp = [](Recording& recording, ScriptState& state) {
            attachAll(recording, state);
            CommandScope command(recording);
            state.header["dat"] = "19.06.2004";
            recording.setHeaderField("dat", state.header["dat"]);
            journal::addVehicle(state.wache, "Florian 1");
        };
        {
            // Died during the info dialog: nothing of the operator's in it.
            ScriptState state;
            // A start that dies while still starting up leaves nothing to claim and no file.
            Recording recording(folder);
            recording.setStartingUp(true);
            startUp(recording, state);
        }
        QStringList problems;
        QVERIFY(AbandonedRecord::claimAll(folder, &problems).empty());
        QCOMPARE(problems, QStringList());
        QCOMPARE(filesIn(folder), QStringList());

        ScriptState operated;
        {
            Recording recording(folder);
            recording.setStartingUp(true);
            startUp(recording, operated);
            recording.setStartingUp(false);
            // setStartingUp(false) comes first, so the commands from 1 on count as the operator's
            // work.
            drive(recording, operated, 12, 1, 20);
        }
        {
            // Died while asking about that record: the record stays, the new start goes.
            ScriptState state;
            Recording recording(folder);
            recording.setStartingUp(true);
            startUp(recording, state);
            // The operated record is offered, the new start-up-only one is not; the claim ends
            // with the scope and the record stays.
            QCOMPARE(AbandonedRecord::claimAll(folder).size(), std::size_t(1));
        }
        {
            // Died right after taking it over, still starting up.
            ScriptState state;
            Recording recording(folder);
            recording.setStartingUp(true);
            startUp(recording, state);
            auto records = AbandonedRecord::claimAll(folder);
            QCOMPARE(records.size(), std::size_t(1));
            // Resumed by a start that then dies still starting up; afterwards the record must
            // still be claimable and hold operated's content, not this start's.
            QVERIFY(recording.resume(records.front()));
        }
        auto records = AbandonedRecord::claimAll(folder);
        QCOMPARE(records.size(), std::size_t(1));
        const QString wrong = differenceFrom(records.front(), operated);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void eachRecordingHasItsOwnRecord()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        ScriptState first, second;
        auto older = std::make_unique<Recording>(folder);
        // The newer one must start at a later moment, which names and orders the records.
        const QDateTime olderStarted = QDateTime::currentDateTimeUtc();
        // Spins until the clock has moved past olderStarted, so the two records get different
        // names.
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > olderStarted);
        auto newer = std::make_unique<Recording>(folder);
        QVERIFY(older->filePath() != newer->filePath());
        attachAll(*older, first);
        attachAll(*newer, second);
        drive(*older, first, 1, 0, 20);
        drive(*newer, second, 2, 0, 25);
        // While both live, neither can be claimed.
        QVERIFY(AbandonedRecord::claimAll(folder).empty());

        const QString olderFile = older->filePath();
        older.reset();
        {
            auto records = AbandonedRecord::claimAll(folder);
            QCOMPARE(records.size(), std::size_t(1));
            // With older gone only its file is offered, and newer keeps recording.
            QCOMPARE(records.front().filePath(), olderFile);
            QVERIFY(newer->isActive());
        }
        newer.reset();
        auto records = AbandonedRecord::claimAll(folder);
        QCOMPARE(records.size(), std::size_t(2));
        // Both records are offered, newest first.
        QString wrong = differenceFrom(records.at(0), second); // newest first
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = differenceFrom(records.at(1), first);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void defaultStateFolder_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("expected");
        QTest::addRow("XDG_STATE_HOME set")
            << QByteArray("/var/tmp/zustand") << "/var/tmp/zustand/sprechkladde";
        QTest::addRow("with a trailing slash")
            << QByteArray("/var/tmp/zustand/") << "/var/tmp/zustand/sprechkladde";
        QTest::addRow("unset") << QByteArray() << "/home/disponent/.local/state/sprechkladde";
        QTest::addRow("relative, so ignored")
            << QByteArray("zustand") << "/home/disponent/.local/state/sprechkladde";
    }

    void defaultStateFolder()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, expected);
        // Saves HOME and whether XDG_STATE_HOME was set at all, since an empty value and an unset
        // variable differ.
        const QByteArray savedHome = qgetenv("HOME");
        const bool hadStateHome = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        const QByteArray savedStateHome = qgetenv("XDG_STATE_HOME");
        qputenv("HOME", "/home/disponent");
        // A null QByteArray stands for unset.
        if (stateHome.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome);
        const QString folder = store::defaultStateFolder();
        // The environment is restored before QCOMPARE, which returns on failure and would skip a
        // restore placed after it.
        qputenv("HOME", savedHome);
        if (hadStateHome)
            qputenv("XDG_STATE_HOME", savedStateHome);
        else
            qunsetenv("XDG_STATE_HOME");
        QCOMPARE(folder, expected);
    }
};

// Creates a QCoreApplication without a GUI, so queued signals and timers can run in processEvents,
// QSignalSpy::wait and QTRY_.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"

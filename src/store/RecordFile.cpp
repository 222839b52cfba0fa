// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/RecordFile.h"

#include <limits>

#include "journal/Error.h"

#include <fcntl.h>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{

namespace
{

// Marks the file as ours ("SPKL"), so a foreign database is never taken for a record.
constexpr int kApplicationId = 0x53504b4c;
// 2 records sorted tables by value; a record of version 1 replays the same way, by position.
// 3 adds runs of new rows in one operation, 4 whole rows of unsorted tables in one.
constexpr int kFormatVersion = 4;

// A long run of new rows (a station list) is stored as UTF-8, half the bytes of UTF-16 to write
// and sync, when its text is valid Unicode; it reads back as the AddRows it is. Only the file
// knows this kind.
constexpr int kAddRowsUtf8 = 100;
// Kind 100 has to lie above every kind TableOp knows, or a UTF-8 run would read back as an
// ordinary change of that kind.
static_assert(kAddRowsUtf8 > TableOp::kLastKind);

const char* const kLayout = R"(
    CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE tables(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
                        sorted INTEGER NOT NULL);
    CREATE TABLE header(name TEXT PRIMARY KEY, text TEXT NOT NULL);
    CREATE TABLE ops(seq INTEGER PRIMARY KEY, tbl INTEGER NOT NULL, kind INTEGER NOT NULL,
                     row INTEGER NOT NULL, idx INTEGER NOT NULL, text TEXT);
    PRAGMA application_id = 1397771084;
    PRAGMA user_version = 4;
)";
// The numbers written into kLayout cannot use the constants, so these asserts keep the layout's
// application_id and user_version equal to what readLayout() checks.
static_assert(kApplicationId == 1397771084);
static_assert(kFormatVersion == 4, "the layout sets the version");

// Turns an SQLite result code into the German reason that fail() puts at the end of its message.
QString why(int code)
{
    // Extended result codes are switched on for every connection, so the low byte is masked to
    // reach the primary code: SQLITE_IOERR_WRITE (778) & 0xff gives SQLITE_IOERR (10).
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("Der Datenträger ist voll");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("Die Datei ist schreibgeschützt");
    case SQLITE_CANTOPEN:
        return QStringLiteral("Die Datei kann nicht geöffnet werden");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return QStringLiteral("Die Datei ist beschädigt");
    case SQLITE_IOERR:
        return QStringLiteral("Lese- oder Schreibfehler auf dem Datenträger");
    case SQLITE_NOMEM:
        return QStringLiteral("Nicht genügend Arbeitsspeicher");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Die Datei wird von einem anderen Programm benutzt");
    case SQLITE_TOOBIG:
        return QStringLiteral("Ein Text ist zu lang");
    default:
        return QStringLiteral("SQLite-Fehler %1 (%2)")
            .arg(code)
            .arg(QString::fromUtf8(sqlite3_errstr(code)));
    }
}

// The length is given in bytes, two per UTF-16 unit: "abc" is bound as 6 bytes. SQLITE_TRANSIENT
// makes SQLite copy the text, so the QString may go away before the step.
void bindText(sqlite3_stmt* statement, int column, const QString& text)
{
    // UTF-16 both ways, as QString holds it: any text comes back exactly, even one that is
    // not valid Unicode.
    sqlite3_bind_text16(statement, column, text.utf16(),
                        static_cast<int>(text.size() * qsizetype(sizeof(char16_t))),
                        SQLITE_TRANSIENT);
}

// The text is fetched before its byte count, as SQLite requires for a conversion to take effect. A
// NULL column gives a null pointer and so an empty QString.
QString columnText(sqlite3_stmt* statement, int column)
{
    const void* data = sqlite3_column_text16(statement, column);
    const int bytes = sqlite3_column_bytes16(statement, column);
    if (!data)
        return {};
    // The byte count is halved into UTF-16 units: 10 bytes become a QString of 5 characters.
    return QString(static_cast<const QChar*>(data), bytes / int(sizeof(char16_t)));
}

// Finalizes a statement whatever way the reading ends.
struct Finalizer {
    // Scoped to each read or lookup, so an exception thrown by fail() in the middle of a loop
    // still releases the statement.
    sqlite3_stmt* statement;
    ~Finalizer() { sqlite3_finalize(statement); }
};

// Whether the name leads to the file behind the descriptor.
bool leadsTo(const QString& path, int fd)
{
    // Both structs are zeroed so that nothing is compared uninitialised when a call fails; the &&
    // chain stops first anyway.
    struct stat held {
    };
    struct stat named {
    };
    // lstat looks at the name itself, not at a link's target: a symbolic link put in the file's
    // place has another inode and counts as replaced. A negative descriptor is never a match.
    return fd >= 0 && ::fstat(fd, &held) == 0 &&
           ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The participles that fail() inserts as "kann nicht %2 werden" in its message.
QString reading()
{
    return QStringLiteral("gelesen");
}
QString writing()
{
    return QStringLiteral("geschrieben");
}

} // namespace

std::unique_ptr<RecordFile> RecordFile::create(const QString& path, qint64 pid,
                                               const QDateTime& started)
{
    // When any step below throws, the unique_ptr destroys the half-made object, and its destructor
    // closes whatever handle sqlite3_open_v2 left.
    std::unique_ptr<RecordFile> file(new RecordFile(path));
    const QString creating = QStringLiteral("angelegt");
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &file->m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    if (rc != SQLITE_OK)
        file->fail(rc, creating);
    sqlite3_extended_result_codes(file->m_db, 1);
    // The encoding only takes hold before the first table exists, so it comes before the layout.
    // UTF-16 matches how bindText() and columnText() pass text.
    file->exec("PRAGMA encoding = 'UTF-16le'", creating);
    // The log mode is stored in the file, so a later open() sets it again only for records that
    // are not blank.
    file->exec("PRAGMA journal_mode = WAL", creating);
    file->exec("PRAGMA synchronous = FULL", creating);

    // The layout and the facts of the run in one transaction: a file killed before it commits
    // is blank and known as such.
    file->exec("BEGIN", creating);
    file->exec(kLayout, creating);
    sqlite3_stmt* meta = file->prepare("INSERT INTO meta(key, value) VALUES(?, ?)");
    Finalizer finalizeMeta{meta};
    // The start moment is stored in UTC with milliseconds, the form readLayout() parses back with
    // Qt::ISODateWithMs.
    const QList<std::pair<QString, QString>> facts = {
        {QStringLiteral("pid"), QString::number(pid)},
        {QStringLiteral("started"), started.toUTC().toString(Qt::ISODateWithMs)},
    };
    for (const auto& [key, value] : facts) {
        bindText(meta, 1, key);
        bindText(meta, 2, value);
        const int step = sqlite3_step(meta);
        if (step != SQLITE_DONE)
            file->fail(step, creating);
        // Reset lets the one prepared insert serve both facts; the bindings are replaced on the
        // next pass.
        sqlite3_reset(meta);
    }
    file->exec("COMMIT", creating);
    // SQLite syncs the folder for the journal files it creates, not for a new database: without
    // this, a power cut soon after the start could lose the record's name and with it the
    // record.
    syncFolderOf(path);
    // The identity is taken after the commit, from the name that now surely leads to the finished
    // file.
    file->holdIdentity();
    file->m_pid = pid;
    file->m_started = started.toUTC();
    file->prepareStatements();
    return file;
}

std::unique_ptr<RecordFile> RecordFile::open(const QString& path)
{
    std::unique_ptr<RecordFile> file(new RecordFile(path));
    const int rc = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &file->m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    // fail() always throws, so no step below runs on a handle that did not open.
    if (rc != SQLITE_OK)
        file->fail(rc, reading());
    sqlite3_extended_result_codes(file->m_db, 1);
    // Closing would fold the log into the file and delete it: a record set aside or left for
    // another version keeps its files as they were.
    sqlite3_db_config(file->m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The sync level is not stored in the file, so each connection sets it; it applies to whatever
    // this connection later writes.
    file->exec("PRAGMA synchronous = FULL", reading());
    file->readLayout();
    // A blank file (a create() killed before its commit) has no ops or header tables. Preparing
    // the inserts would fail, so it gets neither the log mode nor the statements.
    if (!file->m_blank) {
        file->exec("PRAGMA journal_mode = WAL", reading());
        file->prepareStatements();
    }
    file->holdIdentity();
    return file;
}

QStringList RecordFile::filesOf(const QString& path)
{
    // The database, its write-ahead log and its shared-memory index, in that order; the suffixes
    // are SQLite's own for WAL mode.
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

RecordFile::~RecordFile()
{
    // Every statement is finalized before the close, since SQLite will not close a connection that
    // still has statements. Null entries are harmless here.
    for (sqlite3_stmt* statement : {m_insertOp, m_setHeader, m_begin, m_commit})
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
    for (const int fd : {m_fileFd, m_logFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void RecordFile::syncFolderOf(const QString& path)
{
    // A folder that cannot be opened is passed over without an error.
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void RecordFile::holdIdentity()
{
    // O_PATH gives a handle to the inode without reading rights. It is used only to compare
    // identity in checkStillNamed().
    m_fileFd = ::open(QFile::encodeName(m_path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Without it every commit would look like one into a file that has lost its name.
    if (m_fileFd < 0)
        fail(SQLITE_CANTOPEN, reading());
}

void RecordFile::checkStillNamed()
{
    // Checks that the name still leads to the same inode that was held at opening, so rows
    // committed after a delete or a replacement are not taken as stored.
    if (!leadsTo(m_path, m_fileFd))
        throw journal::Error(
            QStringLiteral("Die Aufzeichnung „%1“ ist nicht mehr unter ihrem Namen da: Sie wurde "
                           "gelöscht oder ersetzt.")
                .arg(m_path));
    // SQLite makes the log with the first write and keeps it while the file is open; after a
    // commit it is there.
    const QString log = m_path + QStringLiteral("-wal");
    // The log's descriptor is taken on the first check and then kept, so a log that is deleted or
    // replaced later no longer matches it. A log that cannot be opened at all fails the check just
    // the same.
    if (m_logFd < 0)
        m_logFd = ::open(QFile::encodeName(log).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (!leadsTo(log, m_logFd))
        throw journal::Error(QStringLiteral("Das Protokoll der letzten Änderungen (-wal) der "
                                            "Aufzeichnung „%1“ wurde gelöscht oder ersetzt.")
                                 .arg(m_path));
}

void RecordFile::readLayout()
{
    // Reads the single integer a query returns. Any other outcome than a row is turned into an
    // error through fail().
    auto number = [this](const char* sql) {
        sqlite3_stmt* statement = prepare(sql);
        Finalizer finalize{statement};
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW)
            fail(rc, reading());
        return sqlite3_column_int64(statement, 0);
    };
    const qint64 applicationId = number("PRAGMA application_id");
    const qint64 version = number("PRAGMA user_version");
    const qint64 objects = number("SELECT count(*) FROM sqlite_master");
    // All three at zero means nothing of create()'s transaction ever committed. Such a file is
    // blank, not damaged.
    if (applicationId == 0 && version == 0 && objects == 0) {
        m_blank = true;
        return;
    }
    // Only a file marked as this program's with a higher version gets NewerRecord, so the caller
    // can leave it unchanged.
    if (applicationId == kApplicationId && version > kFormatVersion)
        throw NewerRecord(QStringLiteral("Die Aufzeichnung „%1“ stammt von einer neueren Version "
                                         "dieses Programms und kann hier nicht gelesen werden. "
                                         "Sie bleibt unverändert liegen, damit jene Version sie "
                                         "beim Start anbietet.")
                              .arg(m_path));
    // The true marks the error as damage: a foreign database, or one of ours with a version below
    // 1, can never be read. Versions 1 to 4 pass.
    if (applicationId != kApplicationId || version < 1)
        throw journal::Error(
            QStringLiteral("Die Datei „%1“ ist keine Aufzeichnung dieses Programms.").arg(m_path),
            true);

    sqlite3_stmt* meta = prepare("SELECT key, value FROM meta");
    Finalizer finalize{meta};
    int rc;
    // Unknown keys are skipped. A pid that does not parse reads as 0 and a moment that does not
    // parse as an invalid QDateTime; neither is an error here.
    while ((rc = sqlite3_step(meta)) == SQLITE_ROW) {
        const QString key = columnText(meta, 0);
        const QString value = columnText(meta, 1);
        if (key == QLatin1String("pid"))
            m_pid = value.toLongLong();
        else if (key == QLatin1String("started"))
            m_started = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (key == QLatin1String("written"))
            m_written = QDateTime::fromString(value, Qt::ISODateWithMs);
    }
    if (rc != SQLITE_DONE)
        fail(rc, reading());
}

void RecordFile::prepareStatements()
{
    m_insertOp = prepare("INSERT INTO ops(tbl, kind, row, idx, text) VALUES(?, ?, ?, ?, ?)");
    m_setHeader = prepare("INSERT OR REPLACE INTO header(name, text) VALUES(?, ?)");
    m_begin = prepare("BEGIN");
    m_commit = prepare("COMMIT");
}

// Finds a table's id by name or adds the table. The sorted flag is stored only when the table is
// added; a later call with another flag returns the existing id unchanged.
int RecordFile::tableId(const QString& name, bool sorted)
{
    sqlite3_stmt* find = prepare("SELECT id FROM tables WHERE name = ?");
    Finalizer finalizeFind{find};
    bindText(find, 1, name);
    int rc = sqlite3_step(find);
    if (rc == SQLITE_ROW)
        return sqlite3_column_int(find, 0);
    if (rc != SQLITE_DONE)
        fail(rc, reading());

    sqlite3_stmt* add = prepare("INSERT INTO tables(name, sorted) VALUES(?, ?)");
    Finalizer finalizeAdd{add};
    bindText(add, 1, name);
    sqlite3_bind_int(add, 2, sorted ? 1 : 0);
    rc = sqlite3_step(add);
    if (rc != SQLITE_DONE)
        fail(rc, writing());
    // The new id is the rowid SQLite gave the inserted row, because id is the INTEGER PRIMARY KEY.
    return static_cast<int>(sqlite3_last_insert_rowid(m_db));
}

QHash<int, RecordFile::TableInfo> RecordFile::tables() const
{
    QHash<int, TableInfo> result;
    sqlite3_stmt* statement = prepare("SELECT id, name, sorted FROM tables");
    Finalizer finalize{statement};
    int rc;
    // Keyed by the id the ops rows refer to in their tbl column.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        result.insert(sqlite3_column_int(statement, 0),
                      {columnText(statement, 1), sqlite3_column_int(statement, 2) != 0});
    if (rc != SQLITE_DONE)
        fail(rc, reading());
    return result;
}

void RecordFile::append(int table, const TableOp& op)
{
    // Only an AddRows whose text is longer than 4096 UTF-16 units and has no lone surrogate is
    // stored as UTF-8, since UTF-8 could not give such a surrogate back. A 5000-character ASCII
    // list takes 5000 bytes instead of 10000.
    const bool utf8 = op.kind == TableOp::Kind::AddRows && op.text.size() > 4096 &&
                      QStringView(op.text).isValidUtf16();
    sqlite3_bind_int(m_insertOp, 1, table);
    sqlite3_bind_int(m_insertOp, 2, utf8 ? kAddRowsUtf8 : static_cast<int>(op.kind));
    sqlite3_bind_int(m_insertOp, 3, op.row);
    sqlite3_bind_int(m_insertOp, 4, op.index);
    if (utf8) {
        const QByteArray bytes = op.text.toUtf8();
        // SQLITE_STATIC spares a copy of the bytes, which live only until this block ends. Column
        // 5 is unbound again right after the step, so the statement keeps no pointer into them.
        sqlite3_bind_blob64(m_insertOp, 5, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_STATIC);
        const int rc = sqlite3_step(m_insertOp);
        // The reset comes before the result is checked, so the shared statement stays usable for
        // the next append even after a failure.
        sqlite3_reset(m_insertOp);
        sqlite3_bind_null(m_insertOp, 5);
        if (rc != SQLITE_DONE)
            fail(rc, writing());
        return;
    }
    // Only these seven kinds carry text; every other kind stores NULL and reads back with an empty
    // text.
    const bool hasText =
        op.kind == TableOp::Kind::SetCaption || op.kind == TableOp::Kind::AddSubItem ||
        op.kind == TableOp::Kind::SetSubItem || op.kind == TableOp::Kind::AddRow ||
        op.kind == TableOp::Kind::AddRows || op.kind == TableOp::Kind::RemoveCaption ||
        op.kind == TableOp::Kind::AppendRow;
    if (hasText)
        bindText(m_insertOp, 5, op.text);
    else
        sqlite3_bind_null(m_insertOp, 5);
    const int rc = sqlite3_step(m_insertOp);
    sqlite3_reset(m_insertOp);
    if (rc != SQLITE_DONE)
        fail(rc, writing());
}

void RecordFile::setHeader(const QString& name, const QString& text)
{
    bindText(m_setHeader, 1, name);
    bindText(m_setHeader, 2, text);
    const int rc = sqlite3_step(m_setHeader);
    sqlite3_reset(m_setHeader);
    if (rc != SQLITE_DONE)
        fail(rc, writing());
}

QMap<QString, QString> RecordFile::header() const
{
    QMap<QString, QString> result;
    sqlite3_stmt* statement = prepare("SELECT name, text FROM header");
    Finalizer finalize{statement};
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        result.insert(columnText(statement, 0), columnText(statement, 1));
    if (rc != SQLITE_DONE)
        fail(rc, reading());
    return result;
}

bool RecordFile::hasOperations() const
{
    sqlite3_stmt* statement = prepare("SELECT EXISTS(SELECT 1 FROM ops)");
    Finalizer finalize{statement};
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW)
        fail(rc, reading());
    return sqlite3_column_int(statement, 0) != 0;
}

void RecordFile::setStartingUp(bool startingUp, const QDateTime& now)
{
    const QString moment = now.toUTC().toString(Qt::ISODateWithMs);
    // The starting-up mark and the written moment change in one transaction through
    // execTogether(), so the file never shows one without the other. The moment is an ISO string
    // without quotes, so it can sit in the SQL text.
    const QString mark =
        startingUp
            ? QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('starting-up', '1');")
            : QStringLiteral("DELETE FROM meta WHERE key = 'starting-up';");
    execTogether(mark + QStringLiteral("INSERT OR REPLACE INTO meta(key, value) "
                                       "VALUES('written', '%1');")
                            .arg(moment),
                 writing());
    // The cached moment changes only after the write succeeded, since fail() throws before this
    // line.
    m_written = now.toUTC();
}

void RecordFile::stampWritten(const QDateTime& now)
{
    execTogether(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('written', '%1');")
                     .arg(now.toUTC().toString(Qt::ISODateWithMs)),
                 writing());
    m_written = now.toUTC();
}

QDateTime RecordFile::lastStamped() const
{
    // The later of the two moments. An invalid or earlier written moment gives the start: started
    // 10:00 and written 09:59 yield 10:00.
    return m_written.isValid() && m_written > m_started ? m_written : m_started;
}

bool RecordFile::isStartingUp() const
{
    sqlite3_stmt* statement =
        prepare("SELECT EXISTS(SELECT 1 FROM meta WHERE key = 'starting-up')");
    Finalizer finalize{statement};
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW)
        fail(rc, reading());
    return sqlite3_column_int(statement, 0) != 0;
}

void RecordFile::forEachOperation(
    const std::function<void(int table, const TableOp& op)>& visit) const
{
    sqlite3_stmt* statement =
        prepare("SELECT tbl, kind, row, idx, text, seq FROM ops ORDER BY seq");
    Finalizer finalize{statement};
    int rc;
    // Starting at the smallest value lets the first row pass any sequence number; after that, each
    // number must be greater than the one before.
    sqlite3_int64 previous = std::numeric_limits<sqlite3_int64>::min();
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // SQLite reports a page it cannot parse; one that parses but sits in the wrong place of
        // the tree shows as numbers out of order.
        const sqlite3_int64 seq = sqlite3_column_int64(statement, 5);
        if (seq <= previous)
            fail(SQLITE_CORRUPT, reading());
        previous = seq;
        const int kind = sqlite3_column_int(statement, 1);
        // Kind 100 marks a UTF-8 run made by append(). It is handed to visit as the ordinary
        // AddRows, so callers never see the file's own kind.
        if (kind == kAddRowsUtf8) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 4));
            const TableOp op{TableOp::Kind::AddRows, sqlite3_column_int(statement, 2),
                             sqlite3_column_int(statement, 3),
                             QString::fromUtf8(bytes, sqlite3_column_bytes(statement, 4))};
            visit(sqlite3_column_int(statement, 0), op);
            continue;
        }
        // Any other kind outside TableOp's range is flagged as damage, not passed on as a cast
        // value.
        if (kind < 0 || kind > TableOp::kLastKind)
            throw journal::Error(
                QStringLiteral("Die Aufzeichnung „%1“ enthält eine unbekannte Änderung.")
                    .arg(m_path),
                true);
        const TableOp op{static_cast<TableOp::Kind>(kind), sqlite3_column_int(statement, 2),
                         sqlite3_column_int(statement, 3), columnText(statement, 4)};
        visit(sqlite3_column_int(statement, 0), op);
    }
    if (rc != SQLITE_DONE)
        fail(rc, reading());
}

void RecordFile::begin()
{
    // BEGIN and COMMIT are prepared once and reset after each use, so they can run again.
    const int rc = sqlite3_step(m_begin);
    sqlite3_reset(m_begin);
    if (rc != SQLITE_DONE)
        fail(rc, writing());
}

void RecordFile::commit()
{
    const int rc = sqlite3_step(m_commit);
    sqlite3_reset(m_commit);
    if (rc != SQLITE_DONE)
        fail(rc, writing());
}

void RecordFile::setFullSync(bool full)
{
    // In WAL mode FULL syncs the log at each commit, while NORMAL leaves the sync to checkpoints
    // and so may lose the last commits on a power cut.
    exec(full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL", writing());
}

void RecordFile::rollback() noexcept
{
    // Only acts when a transaction is open, that is, when SQLite is out of autocommit mode. The
    // result is ignored so that it can run while an exception is already in flight.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void RecordFile::fail(int code, const QString& doing) const
{
    // Corruption, a non-database and a bad format are marked as damage; a full disk throws its own
    // type, StorageFull, so callers can treat it apart. It always throws. Example: "Die
    // Aufzeichnung „x“ kann nicht gelesen werden: Die Datei ist beschädigt."
    const int primary = code & 0xff;
    const bool damage =
        primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
    const QString message = QStringLiteral("Die Aufzeichnung „%1“ kann nicht %2 werden: %3.")
                                .arg(m_path, doing, why(code));
    if (primary == SQLITE_FULL)
        throw StorageFull(message);
    throw journal::Error(message, damage);
}

void RecordFile::execTogether(const QString& sql, const QString& doing)
{
    // Outside a transaction the statements get their own BEGIN and COMMIT and are rolled back as a
    // whole on failure. Inside one begun with begin(), they simply join it.
    const bool own = sqlite3_get_autocommit(m_db) != 0;
    const QByteArray statements =
        (own ? QStringLiteral("BEGIN;%1COMMIT;") : QStringLiteral("%1")).arg(sql).toUtf8();
    const int rc = sqlite3_exec(m_db, statements.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (own)
            rollback();
        fail(rc, doing);
    }
}

void RecordFile::exec(const char* sql, const QString& doing) const
{
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, doing);
}

sqlite3_stmt* RecordFile::prepare(const char* sql) const
{
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement may be kept long, as the four in
    // prepareStatements() are. A failure here is reported as reading, whatever the statement is
    // for.
    const int rc =
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, reading());
    return statement;
}

} // namespace store

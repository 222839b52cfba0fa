// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Error.h"
#include "store/TableOp.h"

#include <functional>
#include <memory>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

namespace store
{

// A record that a newer version of this program wrote: this one can read it only in part, if at
// all, and leaves it where it is for that version.
class NewerRecord : public journal::Error
{
public:
    using journal::Error::Error;
};

// No room on the disk for what was to be written: worth trying again once there is.
class StorageFull : public journal::Error
{
public:
    using journal::Error::Error;
};

// One record on disk: an SQLite file in WAL mode with full synchronisation, holding the header
// fields, the tables and the log of their operations. Every method throws journal::Error.
class RecordFile
{
public:
    struct TableInfo {
        QString name;
        bool sorted = false;
    };

    // A new file; it must not exist yet.
    static std::unique_ptr<RecordFile> create(const QString& path, qint64 pid,
                                              const QDateTime& started);
    // An existing file, which may be blank: created, but killed before its layout was written.
    // Closing it leaves the log and its index beside it.
    static std::unique_ptr<RecordFile> open(const QString& path);
    // The file and the companions SQLite keeps beside it.
    static QStringList filesOf(const QString& path);

    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    QString path() const { return m_path; }
    bool isBlank() const { return m_blank; }
    qint64 pid() const { return m_pid; }
    QDateTime started() const { return m_started; }

    // Finds the table of that name or adds it.
    int tableId(const QString& name, bool sorted);
    QHash<int, TableInfo> tables() const;

    void append(int table, const TableOp& op);
    void setHeader(const QString& name, const QString& text);
    QMap<QString, QString> header() const;
    bool hasOperations() const;
    // Marks a record whose run has not finished starting up, see Recording::setStartingUp; the
    // moment goes with it, as by stampWritten().
    void setStartingUp(bool startingUp, const QDateTime& now);
    bool isStartingUp() const;
    // Notes in the record the moment of the write it is part of, so that the next start can tell
    // later writes to its files from those it holds. Needed only while the record holds nothing
    // worth offering: what an operator writes is its own trace.
    void stampWritten(const QDateTime& now);
    // The latest moment the record holds: its start, or a later one stamped.
    QDateTime lastStamped() const;
    void forEachOperation(const std::function<void(int table, const TableOp& op)>& visit) const;

    void begin();
    void commit();
    // Off, a commit does not wait for the disk: it survives a crash of the program, and a
    // power cut once the log is synced, by the next commit with it on at the latest.
    void setFullSync(bool full);
    // Never throws: used on the way out of a failure.
    void rollback() noexcept;
    // Throws unless the file and its log are still the ones SQLite writes, under their names:
    // what the next start would read.
    void checkStillNamed();

    // Syncs the folder that holds `path`, so that a new entry of it survives a power cut.
    static void syncFolderOf(const QString& path);

private:
    explicit RecordFile(const QString& path) : m_path(path) {}

    [[noreturn]] void fail(int code, const QString& doing) const;
    // Runs the statements as one transaction, or as part of the one open.
    void execTogether(const QString& sql, const QString& doing);
    void exec(const char* sql, const QString& doing) const;
    sqlite3_stmt* prepare(const char* sql) const;
    void prepareStatements();
    void readLayout();
    // Holds on to the file by a descriptor that takes no part in SQLite's locks (O_PATH): its
    // identity tells whether the name still leads to it.
    void holdIdentity();

    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_blank = false;
    qint64 m_pid = 0;
    QDateTime m_started;
    QDateTime m_written;
    sqlite3_stmt* m_insertOp = nullptr;
    sqlite3_stmt* m_setHeader = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    int m_fileFd = -1;
    int m_logFd = -1;
};

} // namespace store

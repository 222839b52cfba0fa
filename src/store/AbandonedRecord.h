// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"
#include "journal/Operation.h"

#include <functional>
#include <map>
#include <memory>
#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <vector>

namespace store
{

class RecordFile;
class SessionLock;

// The record of an earlier run that ended without discarding it, claimed by this process: no
// other process can claim it while this object lives. Letting it go without discard() keeps the
// file for a later start.
class AbandonedRecord
{
public:
    // Claims every record in `folder` whose program is gone, newest first; a record whose
    // program still runs is never touched. Each is read once, here. A record that is not a
    // clean, readable record (damaged, its write-ahead log broken in the middle or shorter than
    // its index remembers, a log beside a file without a database header, not a regular file of
    // the folder) is renamed to "….defekt" with all its files so it is not met again, and a
    // German sentence about it is added to `problems`. Records that hold nothing, or only what a
    // start-up filled in (Recording::setStartingUp), are deleted without a word, unless their
    // files were written long after the last moment they hold: those are set aside too. A
    // record of a newer version of this program is reported and left as it is.
    //
    // With Reading::HeaderOnly the rows of a record worth offering are not read yet: all of the
    // above is decided from the files, the header and the layout, and readRows() and settle()
    // finish the claim, so that the operator can be asked at once. What can only be found by
    // reading the rows (damage in them) is decided by settle(), as here.
    enum class Reading { Whole, HeaderOnly };
    static std::vector<AbandonedRecord> claimAll(const QString& folder,
                                                 QStringList* problems = nullptr,
                                                 Reading reading = Reading::Whole);

    AbandonedRecord(AbandonedRecord&&) noexcept;
    AbandonedRecord& operator=(AbandonedRecord&&) noexcept;
    ~AbandonedRecord();

    QString filePath() const { return m_path; }
    qint64 pid() const { return m_pid; }
    QDateTime started() const { return m_started; }

    // The operation as it stood when the run ended, read at claim time; resume() takes its
    // rows over.
    const journal::Operation& operation() const { return *m_operation; }
    // Every header field of the record, by name.
    QMap<QString, QString> header() const { return m_header; }
    std::vector<journal::Row> rows(const QString& table) const;

    // Reads the rows of a record claimed by its header only, replaying every operation. Uses
    // nothing but this object and never throws: another thread may run it while the claiming
    // one leaves this object alone until it has returned. Once they are read whole, `read` is
    // called on this thread with each table's name and rows, for work on them that need not
    // wait for the claiming thread.
    using ReadTable = std::function<void(const QString& name, const journal::JournalTable& rows)>;
    void readRows(const ReadTable& read = {});
    // On the claiming thread, after readRows(): whether the rows are whole; operation() then
    // holds them. Otherwise the record was set aside, or left for a later start when it could
    // not be read for now, with the sentence about it in `problems`, as claimAll() does; this
    // object then no longer holds it.
    bool settle(QStringList* problems = nullptr);
    // Whether operation() holds the rows.
    bool rowsRead() const { return m_rowsRead; }

    // Where to write this record's protocol before discarding it: beside it in the folder.
    QString protocolPath() const;

    // Deletes the record. Returns false when it could not be deleted.
    bool discard();
    // Whether this object still holds the record (false after discard() or a resume).
    bool isHeld() const { return m_file != nullptr; }

private:
    // What a step of reading met: nothing, or a sentence and whether it is damage.
    struct Outcome {
        QString trouble;
        bool damaged = true;
    };
    // Checks the files and reads the header and the layout; throws journal::Error, as damage for
    // what cannot be read ever, and std::exception for a content that contradicts itself.
    void readHeader();
    // Replays every operation into the tables readHeader() set up; throws as readHeader().
    void replayRows();
    Outcome attempt(void (AbandonedRecord::*step)());
    // Lets go of a record whose reading met trouble: kept for a later start or set aside, and
    // told. Returns false then.
    bool letGoOnTrouble(const Outcome& outcome, const std::function<void(const QString&)>& report);
    // Whether the record holds nothing worth offering, as readHeader() found.
    bool holdsNothingToOffer() const { return m_nothingToOffer; }
    AbandonedRecord();
    friend class Recording;

    std::unique_ptr<SessionLock> m_lock;
    std::unique_ptr<RecordFile> m_file;
    QString m_path;
    qint64 m_pid = 0;
    QDateTime m_started;
    QMap<QString, QString> m_header;
    std::unique_ptr<journal::Operation> m_operation;
    // The tables the rows are read into, by their id in the record: plain tables that nothing
    // follows, so that another thread can fill them; settle() hands their rows to m_operation.
    struct TableRows {
        QString name;
        std::unique_ptr<journal::JournalTable> rows;
    };
    std::map<int, TableRows> m_reading;
    bool m_nothingToOffer = false;
    Outcome m_readOutcome;
    bool m_rowsRead = false;
    // What the files show of their own before SQLite opens them, which changes them.
    struct Traces {
        // The latest moment any of them was written.
        QDateTime lastWritten;
        bool fileHasHeader = false;
        qint64 logSize = 0;
    };
    static Traces tracesOf(const QString& path);
    Traces m_traces;
};

} // namespace store

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <future>
#include <map>
#include <memory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

namespace journal
{
class JournalTable;
class Operation;
struct Row;
} // namespace journal

namespace store
{

class AbandonedRecord;
class RecordFile;
class SessionLock;
struct TableOp;

// The durable record of this run: every operation on the attached tables and every header
// field, written as it happens to a file of its own in the state folder, one transaction per
// command. A crash keeps the file for the next start (AbandonedRecord); only discard() deletes
// it. Never throws: when the folder cannot be used or a write fails, recording stops for good
// and failureReason() says why, while the tables go on working as before.
class Recording : public QObject
{
    Q_OBJECT

public:
    explicit Recording(const QString& folder, QObject* parent = nullptr);
    // Keeps the file: a run that ends without discard() is offered again at the next start.
    ~Recording() override;

    bool isActive() const;
    // A German sentence for the operator; empty while recording works.
    QString failureReason() const { return m_failure; }
    QString filePath() const;

    // Records every operation on the table under this name from now on, with its sorted flag.
    // Attach each table once, before the first change; rows it already holds are recorded as if
    // appended now.
    void attach(const QString& name, journal::JournalTable& table);
    // Attaches the four tables under their names and records every header field from now on,
    // starting with what the fields hold now.
    void attach(journal::Operation& operation);
    // The latest text of a header field wins. Inside a command it is part of the command's
    // transaction. Outside one it is typing: kept back and written within a second
    // (kHeaderDelayMs), or with the next command, whichever comes first, so that a keystroke
    // never waits for the disk; a crash loses at most that last second of typing.
    void setHeaderField(const QString& name, const QString& text);
    static constexpr int kHeaderDelayMs = 1000;

    // While starting up the window records what it fills in by itself (the start stamps, the
    // master data), before the operator can enter anything. A record whose run dies in that
    // phase holds nothing worth offering, so the next start deletes it without asking. Off
    // unless set; end it once the start-up, recovery question included, is over.
    void setStartingUp(bool startingUp);

    // Everything between the outermost begin and commit is one transaction, so a crash keeps
    // either all of a command or nothing of it. Nested pairs join the outer one.
    void beginCommand();
    void commitCommand();

    // Replaces the rows of the attached tables by those of the old record, and records into
    // that record from now on; this run's own record is deleted. The old record was read when
    // it was claimed: nothing is read again. Returns whether recording goes on.
    bool resume(AbandonedRecord& old);
    // Same for an attached operation, its header fields included.
    bool resume(AbandonedRecord& old, journal::Operation& operation);

    // The operator confirmed the end: deletes the record and stops recording.
    void discard();

signals:
    // Recording stopped because of `reason`. Delivered through the event loop, after the command
    // that failed has finished; once each time recording stops, not for a failure at start.
    void failed(const QString& reason);

private:
    struct Attached {
        QString name;
        journal::JournalTable* table = nullptr;
        int id = -1;
        // A row appended to a sorted table and not yet given its caption: recorded by value
        // once it has one.
        int pendingRow = -1;
        // A row appended to an unsorted table within the command: recorded whole, in one
        // operation, before anything else happens to the table or when the command ends.
        int heldRow = -1;
    };

    void record(std::size_t attached, const TableOp& op);
    // Writes the header fields kept back; inside a command into its transaction, outside as a
    // transaction of their own.
    void flushHeader();
    void writePendingHeader();
    void recordSorted(std::size_t attached, const TableOp& op, const QString& previous = {});
    void flushPending(std::size_t attached);
    void flushHeld(std::size_t attached);
    void recordNewRows(std::size_t attached, const QStringList& captions);
    void stop(const QString& reason);
    void deleteOwnFiles();

    std::unique_ptr<SessionLock> m_lock;
    std::unique_ptr<RecordFile> m_file;
    std::vector<Attached> m_attached;
    QString m_path;
    QString m_failure;
    int m_depth = 0;
    std::map<QString, QString> m_pendingHeader;
    QTimer m_headerTimer;
    // The sync to disk of header fields written without one, done off the GUI thread.
    std::future<void> m_logSync;
};

} // namespace store

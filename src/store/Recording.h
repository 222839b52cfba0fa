// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <QDateTime>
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
// it. Never throws. Every commit checks that the file is still where the next start looks for
// it; when a write, a sync or that check fails (a full disk, a disk gone read-only, the folder
// deleted), failureReason() says why and the tables go on working as before. Once it can
// write it writes the whole of the attached tables and the header as a fresh record, in one
// transaction, and deletes the record the failure left behind.
//
// Such a fresh record costs as much as the record is long, so it is tried only when it can
// succeed as far as the folder's file system tells: not while the free space is less than the
// record needs (its size as estimated, or as a try on a full disk learnt), and after a try that
// failed for another reason only once a waiting time has passed that doubles with each such
// try. Commands and a look every retry interval while idle both try when a try is due, and at
// once when the free space has become enough. A try that fails before it could make a file
// costs nothing and waits for nothing.
class Recording : public QObject
{
    Q_OBJECT

public:
    explicit Recording(const QString& folder, QObject* parent = nullptr);
    // Keeps the file: a run that ends without discard() is offered again at the next start.
    ~Recording() override;

    // Whether the record on disk holds everything so far.
    bool isActive() const;
    // A German sentence for the operator; empty while recording works.
    QString failureReason() const { return m_failure; }
    QString filePath() const;
    QString folder() const { return m_folder; }

    // What stands in the way while recording fails, as far as the folder's file system tells.
    enum class Trouble { None, DiskFull, ReadOnly, FolderGone, Other };
    Trouble trouble() const;
    // While recording fails: whether the record written before the failure is still there, so
    // that a crash would lose only what came after it.
    bool keepsEarlierPart() const;

    // How often to look whether a try is due while no command comes; 0 looks only with
    // commands.
    void setRetryInterval(int milliseconds);
    static constexpr int kRetryIntervalMs = 1000;
    // The wait after the first try that failed although it could have succeeded, and the
    // longest.
    static constexpr qint64 kFirstWaitMs = 5000;
    static constexpr qint64 kLongestWaitMs = 5 * 60 * 1000;
    // The monotonic clock in milliseconds that the waits are measured on; a steady clock
    // unless set.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // How many times a fresh record was tried since this object began.
    int freshTries() const { return m_freshTries; }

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
    // The next command holds only what is kept elsewhere already (commands that the shared
    // operation's server holds): its commit does not wait for the disk. The log is synced on
    // another thread at once, and by the next command's commit at the latest. A command that is
    // part of another waits as that one does.
    void commitWithoutWaiting();

    // Replaces the rows of the attached tables by those of the old record, and records into
    // that record from now on; this run's own record is deleted. The old record was read when
    // it was claimed: nothing is read again. Returns whether recording goes on.
    bool resume(AbandonedRecord& old);
    // Same for an attached operation, its header fields included.
    bool resume(AbandonedRecord& old, journal::Operation& operation);

    // The operator confirmed the end: deletes the record and stops recording.
    void discard();

signals:
    // Recording fails because of `reason`; failureReason() follows what the latest try met.
    // Delivered through the event loop, after the command that failed has finished; once each
    // time recording goes from working to failing, not for a failure at start, which the caller
    // reads from failureReason().
    void failed(const QString& reason);
    // The record is whole again after a failure (also one at start): written afresh.
    void recovered();

private:
    struct Attached {
        QString name;
        journal::JournalTable* table = nullptr;
        // Its rows go in by value: their positions depend on this run's collation.
        bool sorted = false;
        int id = -1;
        // A row appended to a sorted table and not yet given its caption: recorded by value
        // once it has one.
        int pendingRow = -1;
        // A row appended to an unsorted table within the command: recorded whole, in one
        // operation, before anything else happens to the table or when the command ends.
        int heldRow = -1;
    };

    // A new record file in the folder under this run's name, with its lock. Throws
    // journal::Error and leaves nothing behind then.
    struct NewFile {
        std::unique_ptr<SessionLock> lock;
        std::unique_ptr<RecordFile> file;
        QString path;
    };
    // `wrote` tells whether it got as far as writing into a new file.
    NewFile createFile(bool* wrote = nullptr) const;
    // Throws journal::Error when the file or its lock no longer has its name in the folder.
    void checkStillNamed() const;
    void commitAndCheck();
    // Writes everything the tables and the header hold as a fresh record; on success it is the
    // record from now on.
    void writeAfresh();
    void retry();
    // Whether a fresh record may succeed now, and the last look found it could not.
    bool tryIsDue();
    // What a fresh record of everything held now needs on the disk, roughly.
    qint64 neededBytes() const;
    // Free bytes for this program where the record goes; -1 when the folder cannot tell.
    qint64 freeBytes() const;
    // A record that reads as holding nothing but a start-up names the moment it was last
    // written, so that the next start can tell its files were not written later.
    void stampStartUp();
    void fail(const QString& reason);
    void noteFailure(const QString& reason);
    // Deletes the record a failure left behind, now that a fresh one holds all of it.
    void dropLostRecord(const QString& freshPath);

    void follow(std::size_t attached);
    void onAppended(std::size_t attached);
    void onCaptionSet(std::size_t attached, int row, const QString& text, const QString& previous);
    void onSubItemAdded(std::size_t attached, int row, const QString& text);
    void onSubItemSet(std::size_t attached, int row, int item, const QString& text);
    void onRemoved(std::size_t attached, int row, const journal::Row& gone);
    void onCaptionsAppended(std::size_t attached, const QStringList& captions);
    void onCleared(std::size_t attached);
    void onReplaced(std::size_t attached);
    void onRowsAppended(std::size_t attached, int first, int last);

    void record(std::size_t attached, const TableOp& op);
    // Writes the header fields kept back; inside a command into its transaction, outside as a
    // transaction of their own.
    void flushHeader();
    void writePendingHeader();
    void recordSorted(std::size_t attached, const TableOp& op, const QString& previous = {});
    void flushPending(std::size_t attached);
    void flushHeld(std::size_t attached);
    void recordNewRows(std::size_t attached, const QStringList& captions);
    void deleteOwnFiles();

    std::unique_ptr<SessionLock> m_lock;
    std::unique_ptr<RecordFile> m_file;
    std::vector<Attached> m_attached;
    QString m_folder;
    // Who the record belongs to: a fresh record keeps the run's process and start, also those
    // of a record taken over.
    qint64 m_pid = 0;
    QDateTime m_started;
    QString m_path;
    QString m_failure;
    bool m_discarded = false;
    bool m_startingUp = false;
    int m_depth = 0;
    // Every header field as it stands, for a fresh record; and those not written yet.
    std::map<QString, QString> m_header;
    std::map<QString, QString> m_pendingHeader;
    QTimer m_headerTimer;
    QTimer m_retryTimer;
    // The record as a failure left it, kept locked until a fresh one holds all of it.
    QString m_lostPath;
    std::unique_ptr<SessionLock> m_lostLock;
    // The sync to disk of what was committed without one, done off the GUI thread.
    void syncLogLater();
    std::future<void> m_logSync;
    bool m_nextWithoutWaiting = false;
    bool m_waitsForDisk = true;
    std::function<qint64()> m_clock;
    // When the next try is due, how long the last wait was, and what a fresh record needs.
    qint64 m_nextTry = 0;
    qint64 m_waitMs = 0;
    qint64 m_needBytes = 0;
    // The last look found too little free space.
    bool m_wasShort = false;
    int m_freshTries = 0;
};

} // namespace store

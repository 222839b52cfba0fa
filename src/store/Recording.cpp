// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Recording.h"

#include "journal/Error.h"
#include "journal/JournalTable.h"
#include "journal/Operation.h"
#include "store/AbandonedRecord.h"
#include "store/RecordFile.h"
#include "store/RecordNames.h"
#include "store/SessionLock.h"
#include "store/TableOp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace store
{

using journal::JournalTable;
using Kind = TableOp::Kind;

namespace
{

// Pages, the log's frames and its index beyond the text itself.
constexpr qint64 kMarginBytes = 64 * 1024;

TableOp makeOp(Kind kind, int row = -1, int index = -1, const QString& text = {})
{
    return {kind, row, index, text};
}

// Every row of the table, as attaching it records the rows it holds already.
void writeRows(RecordFile& file, int id, const JournalTable& table)
{
    if (!table.isSorted()) {
        for (int row = 0; row < table.count(); ++row)
            file.append(id, makeOp(Kind::AppendRow, -1, -1, table.packedRow(row)));
        return;
    }
    bool plain = true;
    QStringList captions;
    captions.reserve(table.count());
    for (int row = 0; row < table.count() && plain; ++row) {
        plain = table.row(row).subItems.empty() && !table.caption(row).contains(QLatin1Char('\n'));
        captions.append(table.caption(row));
    }
    // A long station list goes in as one value, as its loading does.
    if (plain && captions.size() > 1) {
        QString text;
        for (const QString& caption : std::as_const(captions)) {
            text += caption;
            text += QLatin1Char('\n');
        }
        file.append(id, makeOp(Kind::AddRows, -1, -1, text));
        return;
    }
    for (int row = 0; row < table.count(); ++row) {
        file.append(id, makeOp(Kind::AddRow, -1, -1, table.caption(row)));
        for (const QString& text : table.row(row).subItems)
            file.append(id, makeOp(Kind::AddSubItem, row, -1, text));
    }
}

void removeRecordFiles(const QString& path)
{
    for (const QString& file : RecordFile::filesOf(path))
        ::unlink(QFile::encodeName(file).constData());
}

} // namespace

Recording::Recording(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_pid(QCoreApplication::applicationPid()),
      m_started(QDateTime::currentDateTimeUtc()), m_clock([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
    m_headerTimer.setSingleShot(true);
    m_headerTimer.setInterval(kHeaderDelayMs);
    connect(&m_headerTimer, &QTimer::timeout, this, &Recording::flushHeader);
    m_retryTimer.setInterval(kRetryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        // Not in the midst of a command that waits in a dialog: its commit tries.
        if (m_depth == 0)
            retry();
    });
    try {
        NewFile created = createFile();
        m_lock = std::move(created.lock);
        m_file = std::move(created.file);
        m_path = created.path;
    } catch (const journal::Error& e) {
        // The folder may come later: it is tried again as after any failure.
        m_failure = e.message();
        m_retryTimer.start();
    }
}

Recording::~Recording()
{
    flushHeader();
    if (m_logSync.valid())
        m_logSync.wait();
    // Closing folds the log into the file, a write of its own.
    if (m_file && m_startingUp) {
        try {
            m_file->stampWritten(QDateTime::currentDateTimeUtc());
        } catch (const journal::Error&) {
            // The next start sees a late write and sets the record aside: nothing is lost.
        }
    }
    // The file goes before the lock, so nobody claims it while it is still open here.
    m_file.reset();
    m_lock.reset();
}

bool Recording::isActive() const
{
    return m_file != nullptr;
}

QString Recording::filePath() const
{
    return m_path;
}

Recording::NewFile Recording::createFile(bool* wrote) const
{
    const QByteArray folder = QFile::encodeName(m_folder);
    const bool folderWasThere = QFileInfo(m_folder).isDir();
    if (!QDir().mkpath(m_folder))
        throw journal::Error(
            QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden.").arg(m_folder));
    if (!folderWasThere)
        RecordFile::syncFolderOf(m_folder);

    // The lock comes first: whoever sees the record file can tell at once that its run is alive.
    // The process and the moment name the record; a number tells apart two of one process.
    NewFile created;
    SessionLock::Outcome outcome = SessionLock::Outcome::Failed;
    int error = 0;
    for (int n = 0; n < 100 && !created.lock; ++n) {
        created.path = recordPath(m_folder, m_pid, m_started, n);
        created.lock = SessionLock::acquire(lockPathOf(created.path), outcome, error);
        if (created.lock && entryExists(created.path))
            created.lock.reset();
        else if (!created.lock && outcome == SessionLock::Outcome::Failed)
            break;
    }
    if (!created.lock)
        throw journal::Error(
            QStringLiteral("Im Ordner „%1“ kann keine Aufzeichnung angelegt werden: %2.")
                .arg(m_folder, describeSystemError(error)));
    if (wrote)
        *wrote = true;
    try {
        created.file = RecordFile::create(created.path, m_pid, m_started);
    } catch (const journal::Error&) {
        removeRecordFiles(created.path);
        created.lock->removeFile();
        throw;
    }
    return created;
}

void Recording::checkStillNamed() const
{
    if (!QFileInfo(m_folder).isDir())
        throw journal::Error(
            QStringLiteral("Der Ordner „%1“ der Aufzeichnung ist nicht mehr da.").arg(m_folder));
    m_file->checkStillNamed();
    if (!m_lock->isStillNamed())
        throw journal::Error(QStringLiteral("Die Sperrdatei der Aufzeichnung „%1“ wurde gelöscht "
                                            "oder ersetzt.")
                                 .arg(m_path));
}

void Recording::commitAndCheck()
{
    m_file->commit();
    checkStillNamed();
}

void Recording::writeAfresh()
{
    ++m_freshTries;
    const qint64 freeBefore = freeBytes();
    bool wrote = false;
    NewFile fresh;
    try {
        fresh = createFile(&wrote);
        RecordFile& file = *fresh.file;
        file.begin();
        for (Attached& attached : m_attached) {
            attached.pendingRow = -1;
            attached.heldRow = -1;
            attached.id = file.tableId(attached.name, attached.sorted);
            writeRows(file, attached.id, *attached.table);
        }
        for (const auto& [name, text] : m_header)
            file.setHeader(name, text);
        if (m_startingUp)
            file.setStartingUp(true, QDateTime::currentDateTimeUtc());
        file.commit();
        if (!fresh.lock->isStillNamed())
            throw journal::Error(QStringLiteral("Die Sperrdatei der Aufzeichnung „%1“ wurde "
                                                "gelöscht oder ersetzt.")
                                     .arg(fresh.path));
        fresh.file->checkStillNamed();
    } catch (const journal::Error& e) {
        if (fresh.file) {
            fresh.file->rollback();
            fresh.file.reset();
            removeRecordFiles(fresh.path);
            fresh.lock->removeFile();
        }
        // Only a try that wrote costs enough to be worth waiting for the next one.
        if (wrote) {
            m_waitMs = m_waitMs == 0 ? kFirstWaitMs : std::min(2 * m_waitMs, kLongestWaitMs);
            m_nextTry = m_clock() + m_waitMs;
            // It did not fit into what was free: more must be free for the next.
            if (dynamic_cast<const StorageFull*>(&e) && freeBefore >= 0)
                m_needBytes = std::max(m_needBytes, freeBefore + kMarginBytes);
            const qint64 free = freeBytes();
            m_wasShort = free >= 0 && free < m_needBytes;
        }
        noteFailure(e.message());
        return;
    }
    m_waitMs = 0;
    m_nextTry = 0;
    m_needBytes = 0;
    m_wasShort = false;
    dropLostRecord(fresh.path);
    m_lock = std::move(fresh.lock);
    m_file = std::move(fresh.file);
    m_path = fresh.path;
    m_failure.clear();
    m_pendingHeader.clear();
    m_retryTimer.stop();
    QMetaObject::invokeMethod(this, &Recording::recovered, Qt::QueuedConnection);
}

void Recording::retry()
{
    if (!m_file && !m_discarded && tryIsDue())
        writeAfresh();
}

bool Recording::tryIsDue()
{
    const qint64 free = freeBytes();
    const bool room = free < 0 || free >= m_needBytes;
    const bool roomCame = room && m_wasShort;
    m_wasShort = !room;
    return room && (roomCame || m_clock() >= m_nextTry);
}

qint64 Recording::neededBytes() const
{
    // At least a byte a character, as UTF-8 holds the plainest text.
    qint64 characters = 0;
    for (const Attached& attached : m_attached) {
        for (int row = 0; row < attached.table->count(); ++row)
            characters += attached.table->packedRow(row).size();
    }
    for (const auto& [name, text] : m_header)
        characters += name.size() + text.size();
    return characters + kMarginBytes;
}

qint64 Recording::freeBytes() const
{
    // The folder may be gone: where it would be made again tells.
    QString probe = QFileInfo(m_folder).absoluteFilePath();
    struct statvfs info {
    };
    while (::statvfs(QFile::encodeName(probe).constData(), &info) != 0) {
        const QString parent = QFileInfo(probe).path();
        if (errno != ENOENT || parent == probe)
            return -1;
        probe = parent;
    }
    // Root may fill the blocks kept back for it, and SQLite running as root does.
    const auto blocks = ::geteuid() == 0 ? info.f_bfree : info.f_bavail;
    return qint64(blocks) * qint64(info.f_frsize);
}

void Recording::stampStartUp()
{
    if (m_startingUp && m_file)
        m_file->stampWritten(QDateTime::currentDateTimeUtc());
}

void Recording::setRetryInterval(int milliseconds)
{
    m_retryTimer.setInterval(std::max(milliseconds, 0));
    if (milliseconds <= 0)
        m_retryTimer.stop();
    else if (!m_file && !m_discarded)
        m_retryTimer.start();
}

void Recording::dropLostRecord(const QString& freshPath)
{
    if (!m_lostLock)
        return;
    // Made again under the same name, the fresh record is the only one there is.
    if (m_lostPath != freshPath)
        removeRecordFiles(m_lostPath);
    if (m_lostLock->isStillNamed()) {
        m_lostLock->removeFile();
    } else if (m_lostPath != freshPath) {
        // A lock file under the old name that is not ours (the disk mounted again) goes too,
        // unless somebody holds it.
        SessionLock::Outcome outcome;
        int error = 0;
        if (auto stale = SessionLock::acquire(lockPathOf(m_lostPath), outcome, error))
            stale->removeFile();
    }
    m_lostLock.reset();
    m_lostPath.clear();
}

Recording::Trouble Recording::trouble() const
{
    if (m_failure.isEmpty())
        return Trouble::None;
    // The nearest folder that is there tells about the file system.
    QString probe = QFileInfo(m_folder).absoluteFilePath();
    bool gone = false;
    while (!QFileInfo(probe).isDir()) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return Trouble::FolderGone;
        probe = parent;
        gone = true;
    }
    const QByteArray native = QFile::encodeName(probe);
    struct statvfs info {
    };
    if (::statvfs(native.constData(), &info) != 0)
        return Trouble::Other;
    if (info.f_flag & ST_RDONLY)
        return Trouble::ReadOnly;
    // Newer kernels keep an ext4 that stopped writing after an error mounted as it was: only a
    // new file tells.
    const QByteArray test = native + "/.sprechkladde-probe-" + QByteArray::number(m_pid);
    const int fd = ::open(test.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(test.constData());
    } else if (errno == EROFS) {
        return Trouble::ReadOnly;
    }
    // A record needs a few pages at least to go on.
    if (qint64(info.f_bavail) * qint64(info.f_frsize) < 256 * 1024)
        return Trouble::DiskFull;
    return gone ? Trouble::FolderGone : Trouble::Other;
}

bool Recording::keepsEarlierPart() const
{
    return !m_lostPath.isEmpty() && entryExists(m_lostPath);
}

void Recording::attach(const QString& name, JournalTable& table)
{
    const std::size_t index = m_attached.size();
    m_attached.push_back({name, &table, table.isSorted(), -1, -1, -1});
    if (m_file) {
        try {
            m_attached.back().id = m_file->tableId(name, table.isSorted());
        } catch (const journal::Error& e) {
            fail(e.message());
        }
    }
    follow(index);
    if (table.count() == 0 || !m_file)
        return;
    beginCommand();
    if (m_file) {
        try {
            writeRows(*m_file, m_attached[index].id, table);
        } catch (const journal::Error& e) {
            fail(e.message());
        }
    }
    commitCommand();
}

void Recording::follow(std::size_t index)
{
    JournalTable* table = m_attached[index].table;
    connect(table, &JournalTable::appended, this, [this, index] { onAppended(index); });
    connect(table, &JournalTable::captionSet, this,
            [this, index](int row, const QString& text, const QString& previous) {
                onCaptionSet(index, row, text, previous);
            });
    connect(table, &JournalTable::subItemAdded, this,
            [this, index](int row, const QString& text) { onSubItemAdded(index, row, text); });
    connect(table, &JournalTable::subItemSet, this,
            [this, index](int row, int item, const QString& text) {
                onSubItemSet(index, row, item, text);
            });
    connect(table, &JournalTable::removed, this,
            [this, index](int row, const journal::Row& gone) { onRemoved(index, row, gone); });
    connect(table, &JournalTable::captionsAppended, this,
            [this, index](const QStringList& captions) { onCaptionsAppended(index, captions); });
    connect(table, &JournalTable::cleared, this, [this, index] { onCleared(index); });
    connect(table, &JournalTable::replaced, this, [this, index] { onReplaced(index); });
    connect(table, &JournalTable::rowsAppended, this,
            [this, index](int first, int last) { onRowsAppended(index, first, last); });
}

void Recording::onAppended(std::size_t index)
{
    if (m_attached[index].sorted) {
        recordSorted(index, makeOp(Kind::Append));
        return;
    }
    flushHeld(index);
    // Outside a command every operation is a transaction of its own.
    if (m_depth == 0)
        record(index, makeOp(Kind::Append));
    else
        m_attached[index].heldRow = m_attached[index].table->count() - 1;
}

void Recording::onCaptionSet(std::size_t index, int row, const QString& text,
                             const QString& previous)
{
    if (m_attached[index].sorted) {
        recordSorted(index, makeOp(Kind::SetCaption, row, -1, text), previous);
    } else if (row != m_attached[index].heldRow) {
        flushHeld(index);
        record(index, makeOp(Kind::SetCaption, row, -1, text));
    }
}

void Recording::onSubItemAdded(std::size_t index, int row, const QString& text)
{
    if (m_attached[index].sorted)
        flushPending(index);
    else if (row == m_attached[index].heldRow)
        return;
    flushHeld(index);
    record(index, makeOp(Kind::AddSubItem, row, -1, text));
}

void Recording::onSubItemSet(std::size_t index, int row, int item, const QString& text)
{
    if (m_attached[index].sorted)
        flushPending(index);
    else if (row == m_attached[index].heldRow)
        return;
    flushHeld(index);
    record(index, makeOp(Kind::SetSubItem, row, item, text));
}

void Recording::onRemoved(std::size_t index, int row, const journal::Row& gone)
{
    if (m_attached[index].sorted) {
        recordSorted(index, makeOp(Kind::Remove, row, -1, gone.caption));
    } else if (row == m_attached[index].heldRow) {
        // Gone within the command that made it: the record never sees it.
        m_attached[index].heldRow = -1;
    } else {
        // The held row was the last one and has moved up; recorded first, it is where it was
        // when the row above went.
        int& held = m_attached[index].heldRow;
        if (held > row)
            --held;
        flushHeld(index);
        record(index, makeOp(Kind::Remove, row));
    }
}

void Recording::onCaptionsAppended(std::size_t index, const QStringList& captions)
{
    if (m_attached[index].sorted) {
        flushPending(index);
        recordNewRows(index, captions);
        return;
    }
    flushHeld(index);
    for (int row = 0; row < captions.size(); ++row)
        record(index, makeOp(Kind::Append));
    const int first = m_attached[index].table->count() - int(captions.size());
    for (int row = 0; row < captions.size(); ++row)
        record(index, makeOp(Kind::SetCaption, first + row, -1, captions.at(row)));
}

void Recording::onCleared(std::size_t index)
{
    m_attached[index].pendingRow = -1;
    m_attached[index].heldRow = -1;
    record(index, makeOp(Kind::Clear));
}

void Recording::onReplaced(std::size_t index)
{
    // One transaction, also outside a command.
    beginCommand();
    onCleared(index);
    if (m_file) {
        try {
            writeRows(*m_file, m_attached[index].id, *m_attached[index].table);
        } catch (const journal::Error& e) {
            fail(e.message());
        }
    }
    commitCommand();
}

void Recording::onRowsAppended(std::size_t index, int first, int last)
{
    beginCommand();
    flushHeld(index);
    for (int row = first; row <= last && m_file; ++row)
        record(index, makeOp(Kind::AppendRow, -1, -1, m_attached[index].table->packedRow(row)));
    commitCommand();
}

void Recording::attach(journal::Operation& operation)
{
    for (const char* name : journal::Operation::kTableNames)
        attach(QString::fromLatin1(name), *operation.table(QString::fromLatin1(name)));
    connect(&operation, &journal::Operation::fieldChanged, this,
            [this](journal::Operation::Field field, const QString& text) {
                setHeaderField(journal::Operation::fieldName(field), text);
            });
    beginCommand();
    for (const auto field : journal::Operation::kFields)
        setHeaderField(journal::Operation::fieldName(field), operation.field(field));
    commitCommand();
}

void Recording::recordSorted(std::size_t attached, const TableOp& op, const QString& previous)
{
    int& pending = m_attached[attached].pendingRow;
    switch (op.kind) {
    case Kind::Append:
        flushPending(attached);
        // Outside a command every operation is a transaction of its own.
        if (m_depth == 0)
            record(attached, op);
        else
            pending = m_attached[attached].table->count() - 1;
        return;
    case Kind::SetCaption:
        if (op.row == pending) {
            pending = -1;
        } else {
            flushPending(attached);
            record(attached, makeOp(Kind::RemoveCaption, -1, -1, previous));
        }
        record(attached, makeOp(Kind::AddRow, -1, -1, op.text));
        return;
    case Kind::Remove:
        if (op.row == pending) {
            pending = -1;
            return;
        }
        flushPending(attached);
        record(attached, makeOp(Kind::RemoveCaption, -1, -1, op.text));
        return;
    default:
        record(attached, op);
        return;
    }
}

void Recording::recordNewRows(std::size_t attached, const QStringList& captions)
{
    const bool joinable = std::none_of(captions.cbegin(), captions.cend(), [](const QString& c) {
        return c.contains(QLatin1Char('\n'));
    });
    if (!joinable || captions.size() < 2) {
        for (const QString& caption : captions)
            record(attached, makeOp(Kind::AddRow, -1, -1, caption));
        return;
    }
    QString text;
    qsizetype size = 0;
    for (const QString& caption : captions)
        size += caption.size() + 1;
    text.reserve(size);
    for (const QString& caption : captions) {
        text += caption;
        text += QLatin1Char('\n');
    }
    record(attached, makeOp(Kind::AddRows, -1, -1, text));
}

void Recording::flushHeld(std::size_t attached)
{
    int& held = m_attached[attached].heldRow;
    if (held < 0)
        return;
    const int row = held;
    held = -1;
    record(attached, makeOp(Kind::AppendRow, -1, -1, m_attached[attached].table->packedRow(row)));
}

void Recording::flushPending(std::size_t attached)
{
    int& pending = m_attached[attached].pendingRow;
    if (pending < 0)
        return;
    pending = -1;
    // Still without a caption, it waits at the end as it does here.
    record(attached, makeOp(Kind::Append));
}

void Recording::setHeaderField(const QString& name, const QString& text)
{
    m_header[name] = text;
    if (!m_file)
        return;
    m_pendingHeader[name] = text;
    if (m_depth > 0)
        writePendingHeader();
    else if (!m_headerTimer.isActive())
        m_headerTimer.start();
}

void Recording::writePendingHeader()
{
    try {
        for (const auto& [name, text] : m_pendingHeader)
            m_file->setHeader(name, text);
        m_pendingHeader.clear();
    } catch (const journal::Error& e) {
        fail(e.message());
    }
}

void Recording::flushHeader()
{
    m_headerTimer.stop();
    if (!m_file || m_pendingHeader.empty())
        return;
    if (m_depth > 0) {
        writePendingHeader();
        return;
    }
    // Committed without waiting for the disk; the log is synced on another thread at once,
    // and by the next command's commit at the latest.
    try {
        m_file->setFullSync(false);
        m_file->begin();
        writePendingHeader();
        stampStartUp();
        if (m_file)
            commitAndCheck();
        if (m_file)
            m_file->setFullSync(true);
    } catch (const journal::Error& e) {
        fail(e.message());
    }
    if (!m_file) {
        retry();
        return;
    }
    syncLogLater();
}

void Recording::syncLogLater()
{
    if (m_logSync.valid())
        m_logSync.wait();
    try {
        m_logSync = std::async(std::launch::async,
                               [log = QFile::encodeName(m_path + QStringLiteral("-wal"))] {
                                   const int fd = ::open(log.constData(), O_RDONLY | O_CLOEXEC);
                                   if (fd >= 0) {
                                       ::fdatasync(fd);
                                       ::close(fd);
                                   }
                               });
    } catch (const std::system_error&) {
        // Without a thread the next command's commit syncs it.
    }
}

void Recording::setStartingUp(bool startingUp)
{
    m_startingUp = startingUp;
    if (!m_file)
        return;
    try {
        m_file->setStartingUp(startingUp, QDateTime::currentDateTimeUtc());
    } catch (const journal::Error& e) {
        fail(e.message());
    }
}

void Recording::beginCommand()
{
    const bool wait = !std::exchange(m_nextWithoutWaiting, false);
    if (m_depth++ > 0 || !m_file)
        return;
    try {
        // Only outside a transaction.
        if (wait != m_waitsForDisk)
            m_file->setFullSync(wait);
        m_waitsForDisk = wait;
        m_file->begin();
    } catch (const journal::Error& e) {
        fail(e.message());
        return;
    }
    // Typing kept back goes with the command, and with its sync.
    flushHeader();
}

void Recording::commitWithoutWaiting()
{
    m_nextWithoutWaiting = true;
}

void Recording::commitCommand()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    for (std::size_t i = 0; i < m_attached.size(); ++i) {
        flushPending(i);
        flushHeld(i);
    }
    if (m_file) {
        try {
            stampStartUp();
            commitAndCheck();
            if (!m_waitsForDisk) {
                m_file->setFullSync(true);
                m_waitsForDisk = true;
                syncLogLater();
            }
        } catch (const journal::Error& e) {
            fail(e.message());
        }
    }
    // Every command tries again when a try is due, the one that failed first.
    retry();
}

bool Recording::resume(AbandonedRecord& old, journal::Operation& operation)
{
    {
        // Recorded already.
        const QSignalBlocker quiet(operation);
        for (const auto field : journal::Operation::kFields)
            operation.setField(field, old.operation().field(field));
    }
    return resume(old);
}

bool Recording::resume(AbandonedRecord& old)
{
    // Half-read rows are never carried on: the record would lose the rest with the next write.
    if (!old.m_file || !old.rowsRead())
        return false;
    for (Attached& attached : m_attached) {
        attached.pendingRow = -1;
        attached.heldRow = -1;
        if (JournalTable* from = old.m_operation->table(attached.name))
            attached.table->takeRowsFrom(*from);
    }

    // Whatever this run's own record kept back goes with it.
    m_pendingHeader.clear();
    m_headerTimer.stop();
    if (m_file) {
        m_file->rollback();
        m_file.reset();
    }
    deleteOwnFiles();
    if (m_lock)
        m_lock->removeFile();
    dropLostRecord(QString());
    m_lock = std::move(old.m_lock);
    m_file = std::move(old.m_file);
    m_path = old.m_path;
    m_pid = old.m_pid;
    m_started = old.m_started;
    m_header.clear();
    for (auto it = old.m_header.cbegin(); it != old.m_header.cend(); ++it)
        m_header[it.key()] = it.value();
    m_failure.clear();
    m_retryTimer.stop();
    m_waitMs = 0;
    m_nextTry = 0;
    m_needBytes = 0;
    m_wasShort = false;
    // A record taken over is worth offering however the start-up ends, also when written afresh.
    m_startingUp = false;
    try {
        for (Attached& attached : m_attached)
            attached.id = m_file->tableId(attached.name, attached.sorted);
        if (m_depth > 0)
            m_file->begin();
    } catch (const journal::Error& e) {
        fail(e.message());
    }
    return isActive();
}

void Recording::discard()
{
    m_discarded = true;
    m_pendingHeader.clear();
    m_headerTimer.stop();
    m_retryTimer.stop();
    if (m_file) {
        m_file->rollback();
        m_file.reset();
    }
    deleteOwnFiles();
    if (m_lock) {
        m_lock->removeFile();
        m_lock.reset();
    }
    dropLostRecord(QString());
    m_failure.clear();
}

void Recording::record(std::size_t attached, const TableOp& op)
{
    if (!m_file)
        return;
    try {
        m_file->append(m_attached[attached].id, op);
    } catch (const journal::Error& e) {
        fail(e.message());
    }
}

void Recording::fail(const QString& reason)
{
    m_pendingHeader.clear();
    m_headerTimer.stop();
    if (m_file) {
        m_file->rollback();
        m_file.reset();
        // The lock stays: this run is alive, and what was recorded so far must not be claimed
        // by another program while it runs, nor the file deleted until a fresh one holds it all.
        m_lostPath = m_path;
        m_lostLock = std::move(m_lock);
        // A fresh record cannot fit into less.
        m_needBytes = std::max(m_needBytes, neededBytes());
    }
    noteFailure(reason);
}

void Recording::noteFailure(const QString& reason)
{
    if (!m_discarded && m_retryTimer.interval() > 0 && !m_retryTimer.isActive())
        m_retryTimer.start();
    const bool wasWorking = m_failure.isEmpty();
    m_failure = reason;
    if (!wasWorking)
        return;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
}

void Recording::deleteOwnFiles()
{
    if (m_path.isEmpty())
        return;
    for (const QString& file : RecordFile::filesOf(m_path))
        QFile::remove(file);
}

} // namespace store

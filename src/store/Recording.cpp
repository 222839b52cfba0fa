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
#include <fcntl.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <unistd.h>

namespace store
{

using journal::JournalTable;
using Kind = TableOp::Kind;

namespace
{

TableOp makeOp(Kind kind, int row = -1, int index = -1, const QString& text = {})
{
    return {kind, row, index, text};
}

} // namespace

Recording::Recording(const QString& folder, QObject* parent) : QObject(parent)
{
    m_headerTimer.setSingleShot(true);
    m_headerTimer.setInterval(kHeaderDelayMs);
    connect(&m_headerTimer, &QTimer::timeout, this, &Recording::flushHeader);
    if (!QDir().mkpath(folder)) {
        m_failure = QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden.").arg(folder);
        return;
    }
    const qint64 pid = QCoreApplication::applicationPid();
    const QDateTime started = QDateTime::currentDateTimeUtc();

    // The lock comes first: whoever sees the record file can tell at once that its run is alive.
    // The process and the moment name the record; a number tells apart two of one process.
    SessionLock::Outcome outcome = SessionLock::Outcome::Failed;
    int error = 0;
    for (int n = 0; n < 100 && !m_lock; ++n) {
        m_path = recordPath(folder, pid, started, n);
        m_lock = SessionLock::acquire(lockPathOf(m_path), outcome, error);
        if (m_lock && QFileInfo::exists(m_path))
            m_lock.reset();
        else if (!m_lock && outcome == SessionLock::Outcome::Failed)
            break;
    }
    if (!m_lock) {
        m_failure = QStringLiteral("Im Ordner „%1“ kann keine Aufzeichnung angelegt werden: %2.")
                        .arg(folder, describeSystemError(error));
        m_path.clear();
        return;
    }
    try {
        m_file = RecordFile::create(m_path, pid, started);
    } catch (const journal::Error& e) {
        m_failure = e.message();
        deleteOwnFiles();
        m_lock->removeFile();
        m_lock.reset();
        m_path.clear();
    }
}

Recording::~Recording()
{
    flushHeader();
    if (m_logSync.valid())
        m_logSync.wait();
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

void Recording::attach(const QString& name, JournalTable& table)
{
    const std::size_t index = m_attached.size();
    m_attached.push_back({name, &table, -1, -1, -1});
    if (m_file) {
        try {
            m_attached.back().id = m_file->tableId(name, table.isSorted());
        } catch (const journal::Error& e) {
            stop(e.message());
        }
    }

    // A sorted table's positions depend on this run's collation: its rows go in by value.
    const bool byValue = table.isSorted();
    connect(&table, &JournalTable::appended, this, [this, index, byValue] {
        if (byValue) {
            recordSorted(index, makeOp(Kind::Append));
            return;
        }
        flushHeld(index);
        // Outside a command every operation is a transaction of its own.
        if (m_depth == 0)
            record(index, makeOp(Kind::Append));
        else
            m_attached[index].heldRow = m_attached[index].table->count() - 1;
    });
    connect(&table, &JournalTable::captionSet, this,
            [this, index, byValue](int row, const QString& text, const QString& previous) {
                if (byValue) {
                    recordSorted(index, makeOp(Kind::SetCaption, row, -1, text), previous);
                } else if (row != m_attached[index].heldRow) {
                    flushHeld(index);
                    record(index, makeOp(Kind::SetCaption, row, -1, text));
                }
            });
    connect(&table, &JournalTable::subItemAdded, this,
            [this, index, byValue](int row, const QString& text) {
                if (byValue)
                    flushPending(index);
                else if (row == m_attached[index].heldRow)
                    return;
                flushHeld(index);
                record(index, makeOp(Kind::AddSubItem, row, -1, text));
            });
    connect(&table, &JournalTable::subItemSet, this,
            [this, index, byValue](int row, int item, const QString& text) {
                if (byValue)
                    flushPending(index);
                else if (row == m_attached[index].heldRow)
                    return;
                flushHeld(index);
                record(index, makeOp(Kind::SetSubItem, row, item, text));
            });
    connect(&table, &JournalTable::removed, this,
            [this, index, byValue](int row, const journal::Row& gone) {
                if (byValue) {
                    recordSorted(index, makeOp(Kind::Remove, row, -1, gone.caption));
                } else if (row == m_attached[index].heldRow) {
                    // Gone within the command that made it: the record never sees it.
                    m_attached[index].heldRow = -1;
                } else {
                    // The held row was the last one and has moved up; recorded first, it is
                    // where it was when the row above went.
                    int& held = m_attached[index].heldRow;
                    if (held > row)
                        --held;
                    flushHeld(index);
                    record(index, makeOp(Kind::Remove, row));
                }
            });
    connect(&table, &JournalTable::captionsAppended, this,
            [this, index, byValue](const QStringList& captions) {
                if (byValue) {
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
            });
    connect(&table, &JournalTable::cleared, this, [this, index] {
        m_attached[index].pendingRow = -1;
        m_attached[index].heldRow = -1;
        record(index, makeOp(Kind::Clear));
    });

    if (table.count() == 0)
        return;
    beginCommand();
    for (int row = 0; row < table.count(); ++row) {
        if (!byValue) {
            record(index, makeOp(Kind::AppendRow, -1, -1, table.packedRow(row)));
            continue;
        }
        record(index, makeOp(Kind::AddRow, -1, -1, table.caption(row)));
        for (const QString& text : table.row(row).subItems)
            record(index, makeOp(Kind::AddSubItem, row, -1, text));
    }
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
        stop(e.message());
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
        if (m_file)
            m_file->commit();
        if (m_file)
            m_file->setFullSync(true);
    } catch (const journal::Error& e) {
        stop(e.message());
        return;
    }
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
    if (!m_file)
        return;
    try {
        m_file->setStartingUp(startingUp);
    } catch (const journal::Error& e) {
        stop(e.message());
    }
}

void Recording::beginCommand()
{
    if (m_depth++ > 0 || !m_file)
        return;
    try {
        m_file->begin();
    } catch (const journal::Error& e) {
        stop(e.message());
        return;
    }
    // Typing kept back goes with the command, and with its sync.
    flushHeader();
}

void Recording::commitCommand()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    for (std::size_t i = 0; i < m_attached.size(); ++i) {
        flushPending(i);
        flushHeld(i);
    }
    if (!m_file)
        return;
    try {
        m_file->commit();
    } catch (const journal::Error& e) {
        stop(e.message());
    }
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
    if (!old.m_file)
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
    m_lock = std::move(old.m_lock);
    m_file = std::move(old.m_file);
    m_path = old.m_path;
    m_failure.clear();
    try {
        for (Attached& attached : m_attached)
            attached.id = m_file->tableId(attached.name, attached.table->isSorted());
        if (m_depth > 0)
            m_file->begin();
    } catch (const journal::Error& e) {
        stop(e.message());
    }
    return isActive();
}

void Recording::discard()
{
    m_pendingHeader.clear();
    m_headerTimer.stop();
    if (m_file) {
        m_file->rollback();
        m_file.reset();
    }
    deleteOwnFiles();
    if (m_lock) {
        m_lock->removeFile();
        m_lock.reset();
    }
    m_failure.clear();
}

void Recording::record(std::size_t attached, const TableOp& op)
{
    if (!m_file)
        return;
    try {
        m_file->append(m_attached[attached].id, op);
    } catch (const journal::Error& e) {
        stop(e.message());
    }
}

void Recording::stop(const QString& reason)
{
    m_pendingHeader.clear();
    m_headerTimer.stop();
    if (m_file) {
        m_file->rollback();
        m_file.reset();
    }
    // The lock stays: this run is alive, and what was recorded so far must not be claimed by
    // another program while it runs.
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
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

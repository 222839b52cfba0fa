#include "store/Recording.h"

#include "journal/JournalTable.h"
#include "store/AbandonedRecord.h"
#include "store/RecordFile.h"
#include "store/RecordNames.h"
#include "store/SessionLock.h"
#include "store/StoreError.h"
#include "store/TableOp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    } catch (const StoreError& e) {
        m_failure = e.message();
        deleteOwnFiles();
        m_lock->removeFile();
        m_lock.reset();
        m_path.clear();
    }
}

Recording::~Recording()
{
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
    m_attached.push_back({name, &table, -1});
    if (m_file) {
        try {
            m_attached.back().id = m_file->tableId(name, table.isSorted());
        } catch (const StoreError& e) {
            stop(e.message());
        }
    }

    connect(&table, &JournalTable::appended, this,
            [this, index] { record(index, makeOp(Kind::Append)); });
    connect(&table, &JournalTable::captionSet, this, [this, index](int row, const QString& text) {
        record(index, makeOp(Kind::SetCaption, row, -1, text));
    });
    connect(&table, &JournalTable::subItemAdded, this, [this, index](int row, const QString& text) {
        record(index, makeOp(Kind::AddSubItem, row, -1, text));
    });
    connect(&table, &JournalTable::subItemSet, this,
            [this, index](int row, int item, const QString& text) {
                record(index, makeOp(Kind::SetSubItem, row, item, text));
            });
    connect(&table, &JournalTable::removed, this,
            [this, index](int row) { record(index, makeOp(Kind::Remove, row)); });
    connect(&table, &JournalTable::cleared, this,
            [this, index] { record(index, makeOp(Kind::Clear)); });

    if (table.count() == 0)
        return;
    beginCommand();
    for (int row = 0; row < table.count(); ++row) {
        record(index, makeOp(Kind::Append));
        record(index, makeOp(Kind::SetCaption, row, -1, table.caption(row)));
        for (const QString& text : table.row(row).subItems)
            record(index, makeOp(Kind::AddSubItem, row, -1, text));
    }
    commitCommand();
}

void Recording::setHeaderField(const QString& name, const QString& text)
{
    if (!m_file || m_replaying)
        return;
    try {
        m_file->setHeader(name, text);
    } catch (const StoreError& e) {
        stop(e.message());
    }
}

void Recording::setStartingUp(bool startingUp)
{
    if (!m_file)
        return;
    try {
        m_file->setStartingUp(startingUp);
    } catch (const StoreError& e) {
        stop(e.message());
    }
}

void Recording::beginCommand()
{
    if (m_depth++ > 0 || !m_file)
        return;
    try {
        m_file->begin();
    } catch (const StoreError& e) {
        stop(e.message());
    }
}

void Recording::commitCommand()
{
    if (m_depth == 0 || --m_depth > 0 || !m_file)
        return;
    try {
        m_file->commit();
    } catch (const StoreError& e) {
        stop(e.message());
    }
}

bool Recording::resume(AbandonedRecord& old)
{
    if (!old.m_file)
        return false;

    QString reason;
    m_replaying = true;
    try {
        QHash<int, JournalTable*> targets;
        const auto tables = old.m_file->tables();
        for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
            for (const Attached& attached : m_attached) {
                if (attached.name == it->name)
                    targets.insert(it.key(), attached.table);
            }
        }
        for (const Attached& attached : m_attached)
            attached.table->clear();
        old.m_file->forEachOperation([&targets](int table, const TableOp& op) {
            if (JournalTable* target = targets.value(table))
                apply(*target, op);
        });
    } catch (const StoreError& e) {
        reason = e.message();
    } catch (const std::exception&) {
        reason = QStringLiteral("Die Aufzeichnung „%1“ kann nicht gelesen werden: Ihr Inhalt "
                                "ist widersprüchlich.")
                     .arg(old.m_path);
    }
    m_replaying = false;
    if (!reason.isEmpty()) {
        // The tables no longer match this run's own record either.
        stop(reason);
        return false;
    }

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
    } catch (const StoreError& e) {
        stop(e.message());
    }
    return true;
}

void Recording::discard()
{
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
    if (!m_file || m_replaying)
        return;
    try {
        m_file->append(m_attached[attached].id, op);
    } catch (const StoreError& e) {
        stop(e.message());
    }
}

void Recording::stop(const QString& reason)
{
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

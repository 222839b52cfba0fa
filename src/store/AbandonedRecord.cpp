#include "store/AbandonedRecord.h"

#include "store/RecordFile.h"
#include "store/RecordNames.h"
#include "store/SessionLock.h"
#include "store/StoreError.h"
#include "store/TableOp.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace store
{

namespace
{

void removeFiles(const QString& path)
{
    for (const QString& file : RecordFile::filesOf(path))
        QFile::remove(file);
}

// Renames the record with its companions, keeping SQLite's pairing of the names. Returns the
// new name of the record.
QString setAside(const QString& path)
{
    QString target = setAsidePathOf(path);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = setAsidePathOf(path) + QString::number(n);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    return target;
}

bool holdsNothing(const RecordFile& file, const QMap<QString, QString>& header)
{
    return !file.hasOperations() && std::all_of(header.cbegin(), header.cend(),
                                                [](const QString& t) { return t.isEmpty(); });
}

} // namespace

AbandonedRecord::AbandonedRecord() = default;
AbandonedRecord::AbandonedRecord(AbandonedRecord&&) noexcept = default;
AbandonedRecord& AbandonedRecord::operator=(AbandonedRecord&&) noexcept = default;

AbandonedRecord::~AbandonedRecord()
{
    // The file goes before the lock, so nobody claims it while it is still open here.
    m_file.reset();
    m_lock.reset();
}

std::vector<AbandonedRecord> AbandonedRecord::claimAll(const QString& folder, QStringList* problems)
{
    std::vector<AbandonedRecord> found;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return found;
    auto report = [problems](const QString& sentence) {
        if (problems)
            problems->append(sentence);
    };

    for (const QString& name : dir.entryList({recordFilter()}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        SessionLock::Outcome outcome;
        int error = 0;
        auto lock = SessionLock::acquire(lockPathOf(path), outcome, error);
        if (outcome == SessionLock::Outcome::HeldElsewhere)
            continue;
        if (!lock) {
            report(QStringLiteral("Die Aufzeichnung „%1“ kann nicht geprüft werden: %2.")
                       .arg(path, describeSystemError(error)));
            continue;
        }
        // Its program may have discarded it between the listing and the lock.
        if (!QFileInfo::exists(path)) {
            lock->removeFile();
            continue;
        }

        AbandonedRecord record;
        record.m_path = path;
        QString trouble;
        try {
            record.m_file = RecordFile::open(path);
            if (!record.m_file->isBlank()) {
                record.m_file->checkIntegrity();
                record.m_header = record.m_file->header();
                // Replaying here proves the whole log applies, before anyone relies on it.
                std::map<int, std::unique_ptr<journal::JournalTable>> scratch;
                const auto tables = record.m_file->tables();
                for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
                    auto table = std::make_unique<journal::JournalTable>();
                    table->setSorted(it->sorted);
                    scratch[it.key()] = std::move(table);
                }
                record.m_file->forEachOperation([&](int table, const TableOp& op) {
                    const auto target = scratch.find(table);
                    if (target == scratch.end())
                        throw std::out_of_range("operation on an unknown table");
                    apply(*target->second, op);
                });
                for (const auto& [id, table] : scratch) {
                    std::vector<journal::Row> rows;
                    rows.reserve(static_cast<std::size_t>(table->count()));
                    for (int i = 0; i < table->count(); ++i)
                        rows.push_back(table->row(i));
                    record.m_rows.insert(tables.value(id).name, std::move(rows));
                }
            }
        } catch (const StoreError& e) {
            trouble = e.message();
        } catch (const std::exception&) {
            trouble = QStringLiteral("Die Aufzeichnung „%1“ kann nicht gelesen werden: Ihr "
                                     "Inhalt ist widersprüchlich.")
                          .arg(path);
        }

        if (!trouble.isEmpty()) {
            record.m_file.reset();
            const QString target = setAside(path);
            report(trouble + QStringLiteral(" Sie wurde als „%1“ beiseitegelegt.").arg(target));
            lock->removeFile();
            continue;
        }
        if (record.m_file->isBlank() || record.m_file->isStartingUp() ||
            holdsNothing(*record.m_file, record.m_header)) {
            record.m_file.reset();
            removeFiles(path);
            lock->removeFile();
            continue;
        }
        record.m_pid = record.m_file->pid();
        record.m_started = record.m_file->started();
        record.m_lock = std::move(lock);
        found.push_back(std::move(record));
    }

    // Leftovers of runs killed while they created or deleted their record.
    for (const QString& name : dir.entryList({lockFilter()}, QDir::Files)) {
        const QString lockPath = dir.filePath(name);
        const QString path = recordPathOfLock(lockPath);
        if (QFileInfo::exists(path))
            continue;
        SessionLock::Outcome outcome;
        int error = 0;
        if (auto lock = SessionLock::acquire(lockPath, outcome, error)) {
            if (!QFileInfo::exists(path)) {
                removeFiles(path);
                lock->removeFile();
            }
        }
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const AbandonedRecord& a, const AbandonedRecord& b) {
                         return a.m_started > b.m_started;
                     });
    return found;
}

void AbandonedRecord::appendRowsTo(const QString& table, journal::JournalTable& target) const
{
    for (const journal::Row& row : m_rows.value(table)) {
        const int at = target.append();
        const int sortedAt = target.setCaption(at, row.caption);
        for (const QString& text : row.subItems)
            target.addSubItem(sortedAt, text);
    }
}

QString AbandonedRecord::protocolPath() const
{
    const QFileInfo record(m_path);
    return record.dir().filePath(QStringLiteral("Protokoll-%1-%2.rtf")
                                     .arg(m_started.toLocalTime().toString(u"yyyy-MM-dd-HHmmss"))
                                     .arg(m_pid));
}

bool AbandonedRecord::discard()
{
    if (!m_file)
        return false;
    m_file.reset();
    removeFiles(m_path);
    const bool gone = !QFileInfo::exists(m_path);
    m_lock->removeFile();
    m_lock.reset();
    return gone;
}

} // namespace store

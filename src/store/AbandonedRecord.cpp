// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/AbandonedRecord.h"

#include "journal/Error.h"
#include "store/RecordFile.h"
#include "store/RecordNames.h"
#include "store/SessionLock.h"
#include "store/TableOp.h"
#include "store/WalCheck.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace store
{

namespace
{

void removeFiles(const QString& path)
{
    for (const QString& file : RecordFile::filesOf(path))
        QFile::remove(file);
}

// Only a regular file that is itself an entry of the folder is a record: a link could make this
// program read or write a file elsewhere.
bool isPlainFileOfFolder(const QString& path)
{
    for (const QString& file : RecordFile::filesOf(path)) {
        const QFileInfo info(file);
        if (info.isSymLink() || (info.exists() && !info.isFile()))
            return false;
    }
    return QFileInfo(path).isFile();
}

// A record that reads as holding nothing was last written, as it says itself, at its start or
// at a moment it stamped; its files written long after that held more than it reads.
constexpr qint64 kLateWriteMs = 2 * 60 * 1000;

QString lateWriteTrouble(const QString& path, const QDateTime& stamped, const QDateTime& written)
{
    if (!written.isValid() || (stamped.isValid() && written.toMSecsSinceEpoch() <=
                                                        stamped.toMSecsSinceEpoch() + kLateWriteMs))
        return {};
    const auto when = [](const QDateTime& moment) {
        return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm:ss"));
    };
    const QString since = stamped.isValid()
                              ? QStringLiteral("lange nach dem letzten Zeitpunkt, den sie selbst "
                                               "nennt (%1)")
                                    .arg(when(stamped))
                              : QStringLiteral("und sie nennt keinen Zeitpunkt");
    return QStringLiteral("Die Aufzeichnung „%1“ liest sich leer, ihre Dateien wurden aber noch am "
                          "%2 geschrieben, %3: Sie hielt wohl mehr.")
        .arg(path, when(written), since);
}

bool holdsNothing(const RecordFile& file, const QMap<QString, QString>& header)
{
    return !file.hasOperations() && std::all_of(header.cbegin(), header.cend(),
                                                [](const QString& t) { return t.isEmpty(); });
}

// Leftovers of runs killed while they created or deleted their record. A log whose record file
// is gone is not explained by that, and is set aside.
void removeLeftoverLocks(const QDir& dir, const std::function<void(const QString&)>& report)
{
    for (const QString& name : dir.entryList({lockFilter()}, QDir::Files)) {
        const QString lockPath = dir.filePath(name);
        const QString path = recordPathOfLock(lockPath);
        if (entryExists(path))
            continue;
        SessionLock::Outcome outcome;
        int error = 0;
        if (auto lock = SessionLock::acquire(lockPath, outcome, error)) {
            if (entryExists(path))
                continue;
            const QString log = path + QStringLiteral("-wal");
            if (QFileInfo(log).size() > 0) {
                const QString trouble =
                    QStringLiteral("Von der Aufzeichnung „%1“ ist nur ihr Protokoll der letzten "
                                   "Änderungen (-wal) da.")
                        .arg(path);
                const QString target = setAside(path);
                if (target.isEmpty() || entryExists(log)) {
                    report(trouble + QStringLiteral(" Es kann nicht beiseitegelegt werden: %1.")
                                         .arg(describeSystemError(errno)));
                    continue;
                }
                report(trouble +
                       QStringLiteral(" Es wurde als „%1-wal“ beiseitegelegt.").arg(target));
            } else {
                removeFiles(path);
            }
            lock->removeFile();
        }
    }
}

} // namespace

AbandonedRecord::Traces AbandonedRecord::tracesOf(const QString& path)
{
    Traces traces;
    for (const QString& file : RecordFile::filesOf(path)) {
        struct stat info {
        };
        if (::lstat(QFile::encodeName(file).constData(), &info) != 0)
            continue;
        const QDateTime written = QDateTime::fromMSecsSinceEpoch(
            qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
        if (!traces.lastWritten.isValid() || written > traces.lastWritten)
            traces.lastWritten = written;
        if (file.endsWith(QLatin1String("-wal")))
            traces.logSize = info.st_size;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        traces.fileHasHeader = file.read(16) == QByteArray("SQLite format 3", 16);
    return traces;
}

AbandonedRecord::AbandonedRecord() = default;
AbandonedRecord::AbandonedRecord(AbandonedRecord&&) noexcept = default;
AbandonedRecord& AbandonedRecord::operator=(AbandonedRecord&&) noexcept = default;

AbandonedRecord::~AbandonedRecord()
{
    // The file goes before the lock, so nobody claims it while it is still open here.
    m_file.reset();
    m_lock.reset();
}

void AbandonedRecord::readHeader()
{
    if (!isPlainFileOfFolder(m_path))
        throw journal::Error(QStringLiteral("Die Aufzeichnung „%1“ ist keine gewöhnliche "
                                            "Datei des Ordners.")
                                 .arg(m_path),
                             true);
    // Before SQLite opens it: SQLite takes a broken log as shorter, and a file without its
    // header as empty whatever the log holds; opening it writes the log's index anew.
    m_traces = tracesOf(m_path);
    const auto unreadable = [this](const QString& why) {
        return journal::Error(
            QStringLiteral("Die Aufzeichnung „%1“ kann nicht gelesen werden: %2.").arg(m_path, why),
            true);
    };
    // SQLite reads a file without its header as an empty database and ignores the log.
    if (!m_traces.fileHasHeader && m_traces.logSize > 0)
        throw unreadable(QStringLiteral("Der Datei fehlt der Datenbankkopf, neben ihr liegt aber "
                                        "ein Protokoll der letzten Änderungen (-wal)"));
    if (!isWalWhole(m_path + QStringLiteral("-wal")))
        throw unreadable(QStringLiteral("Ihr Protokoll der letzten Änderungen (-wal) ist "
                                        "beschädigt"));
    if (isWalShorterThanItWas(m_path + QStringLiteral("-wal"), m_path + QStringLiteral("-shm")))
        throw unreadable(QStringLiteral("Ihr Protokoll der letzten Änderungen (-wal) ist kürzer, "
                                        "als es war: Es fehlt, was zuletzt eingetragen wurde"));
    m_file = RecordFile::open(m_path);
    m_nothingToOffer = true;
    if (m_file->isBlank())
        return;
    m_header = m_file->header();
    m_nothingToOffer = m_file->isStartingUp() || holdsNothing(*m_file, m_header);
    for (const auto field : journal::Operation::kFields)
        m_operation->setField(field, m_header.value(journal::Operation::fieldName(field)));
    const auto tables = m_file->tables();
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        const journal::JournalTable* table = m_operation->table(it->name);
        if (!table || table->isSorted() != it->sorted)
            throw std::out_of_range("a table this program does not keep");
        auto plain = std::make_unique<journal::JournalTable>();
        plain->setSorted(it->sorted);
        m_reading[it.key()] = {it->name, std::move(plain)};
    }
}

void AbandonedRecord::replayRows()
{
    if (!m_file || m_file->isBlank())
        return;
    // Replaying here proves the whole log applies, before anyone relies on it, and reads every
    // page that holds part of it: damage there is found.
    Replay replay;
    m_file->forEachOperation([&](int table, const TableOp& op) {
        const auto target = m_reading.find(table);
        if (target == m_reading.end())
            throw std::out_of_range("operation on an unknown table");
        replay.apply(*target->second.rows, op);
    });
    replay.finish();
}

AbandonedRecord::Outcome AbandonedRecord::attempt(void (AbandonedRecord::*step)())
{
    try {
        (this->*step)();
        return {QString(), false};
    } catch (const NewerRecord&) {
        throw;
    } catch (const journal::Error& e) {
        return {e.message(), e.isDamage()};
    } catch (const std::exception&) {
        return {QStringLiteral("Die Aufzeichnung „%1“ kann nicht gelesen werden: Ihr "
                               "Inhalt ist widersprüchlich.")
                    .arg(m_path),
                true};
    }
}

void AbandonedRecord::readRows(const ReadTable& read)
{
    if (m_rowsRead)
        return;
    // A newer record never gets this far: claimAll() leaves it.
    try {
        m_readOutcome = attempt(&AbandonedRecord::replayRows);
    } catch (const NewerRecord& e) {
        m_readOutcome = {e.message(), false};
    }
    if (!m_readOutcome.trouble.isEmpty() || !read)
        return;
    for (const auto& [id, table] : m_reading)
        read(table.name, *table.rows);
}

bool AbandonedRecord::letGoOnTrouble(const Outcome& outcome,
                                     const std::function<void(const QString&)>& report)
{
    m_reading.clear();
    m_file.reset();
    // A record that cannot be read now (a full disk, say) stays for a later start.
    if (!outcome.damaged) {
        m_lock.reset();
        report(outcome.trouble + QStringLiteral(" Sie wird beim nächsten Start wieder angeboten."));
        return false;
    }
    const QString target = setAside(m_path);
    if (target.isEmpty()) {
        // Kept under its name, the lock file tells the next start to look again.
        report(outcome.trouble + QStringLiteral(" Sie kann nicht beiseitegelegt werden: %1.")
                                     .arg(describeSystemError(errno)));
        m_lock.reset();
        return false;
    }
    report(outcome.trouble + QStringLiteral(" Sie wurde als „%1“ beiseitegelegt.").arg(target));
    m_lock->removeFile();
    m_lock.reset();
    return false;
}

bool AbandonedRecord::settle(QStringList* problems)
{
    if (!m_file)
        return false;
    if (m_rowsRead)
        return true;
    if (!m_readOutcome.trouble.isEmpty()) {
        return letGoOnTrouble(m_readOutcome, [problems](const QString& sentence) {
            if (problems)
                problems->append(sentence);
        });
    }
    for (auto& [id, reading] : m_reading)
        m_operation->table(reading.name)->takeRowsFrom(*reading.rows);
    m_reading.clear();
    m_rowsRead = true;
    return true;
}

std::vector<AbandonedRecord> AbandonedRecord::claimAll(const QString& folder, QStringList* problems,
                                                       Reading reading)
{
    std::vector<AbandonedRecord> found;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return found;
    auto report = [problems](const QString& sentence) {
        if (problems)
            problems->append(sentence);
    };

    // Links and other odd entries too, so that they are set aside and reported.
    const auto entries =
        QDir::Files | QDir::System | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot;
    for (const QString& name : dir.entryList({recordFilter()}, entries, QDir::Name)) {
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
        if (!entryExists(path)) {
            lock->removeFile();
            continue;
        }

        AbandonedRecord record;
        record.m_path = path;
        record.m_operation = std::make_unique<journal::Operation>();
        record.m_lock = std::move(lock);
        Outcome read;
        try {
            read = record.attempt(&AbandonedRecord::readHeader);
            // What is deleted without a word is read whole first, as what is offered at once:
            // damage found in it sets it aside.
            if (read.trouble.isEmpty() &&
                (reading == Reading::Whole || record.holdsNothingToOffer()))
                read = record.attempt(&AbandonedRecord::replayRows);
        } catch (const NewerRecord& e) {
            record.m_file.reset();
            report(e.message());
            continue;
        }
        if (!read.trouble.isEmpty() && !read.damaged) {
            record.letGoOnTrouble(read, report);
            continue;
        }
        // Deleted without a word only when nothing shows that it held more than it reads.
        if (read.trouble.isEmpty() && record.holdsNothingToOffer()) {
            const QDateTime stamped =
                record.m_file->isBlank() ? startedOfRecordPath(path) : record.m_file->lastStamped();
            read = {lateWriteTrouble(path, stamped, record.m_traces.lastWritten), true};
            if (read.trouble.isEmpty()) {
                record.m_file.reset();
                removeFiles(path);
                record.m_lock->removeFile();
                continue;
            }
        }
        if (!read.trouble.isEmpty()) {
            record.letGoOnTrouble(read, report);
            continue;
        }
        if (reading == Reading::Whole && !record.settle(problems))
            continue;
        record.m_pid = record.m_file->pid();
        record.m_started = record.m_file->started();
        found.push_back(std::move(record));
    }

    removeLeftoverLocks(dir, report);

    std::stable_sort(found.begin(), found.end(),
                     [](const AbandonedRecord& a, const AbandonedRecord& b) {
                         return a.m_started > b.m_started;
                     });
    return found;
}

std::vector<journal::Row> AbandonedRecord::rows(const QString& table) const
{
    std::vector<journal::Row> rows;
    if (const journal::JournalTable* from = m_operation->table(table)) {
        for (int i = 0; i < from->count(); ++i)
            rows.push_back(from->row(i));
    }
    return rows;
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

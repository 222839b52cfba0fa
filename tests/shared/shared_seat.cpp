// SPDX-License-Identifier: GPL-3.0-or-later
// One seat of a shared operation without a window, for the tests: the operation and the link
// as the window holds them. Reads commands from standard input, one a line, fields split by
// tabs, and reports on standard output; the connection string comes from the environment as
// for the program.

#include "journal/Error.h"
#include "journal/LocalSink.h"
#include "journal/Operation.h"
#include "journal/Stamps.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "shared/Link.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <unistd.h>
#include <utility>

namespace
{

// Writes one report line to standard output. Newlines inside the text become spaces, so "a\nb"
// goes out as "a b\n" and stays one line for a reader that splits on '\n'. The flush lets a reader
// on a pipe see the line at once instead of when the buffer fills.
void say(const QString& line)
{
    const QByteArray bytes =
        (QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Finds the first order whose second sub item equals `text` and returns its row, or -1 when no
// order matches. Callers pass the row to orderAt and submit nothing when the returned id is empty.
int findOrder(const journal::JournalTable& orders, const QString& text)
{
    for (int row = 0; row < orders.count(); ++row) {
        if (orders.subItem(row, 1) == text)
            return row;
    }
    return -1;
}

// Finds the first row whose caption equals `caption` and returns it, or -1 when none does. The
// remove, deploy and return commands submit nothing on a negative row.
int findCaption(const journal::JournalTable& table, const QString& caption)
{
    for (int row = 0; row < table.count(); ++row) {
        if (table.caption(row) == caption)
            return row;
    }
    return -1;
}

// Builds the protocol text, then one block for each of orders, station and deployed. Each block
// starts with a "--" line and holds each row as its caption and sub items joined by tabs. The
// first "--" is where seatdumps::radioLines stops taking radio rows.
QString dump(const journal::Operation& operation)
{
    QString text = protocol::buildProtocol(operation).text();
    for (const journal::JournalTable* table :
         {&operation.orders(), &operation.station(), &operation.deployed()}) {
        text += QStringLiteral("--\n");
        for (int row = 0; row < table->count(); ++row)
            text += (QStringList{table->row(row).caption} + table->row(row).subItems).join('\t') +
                    QLatin1Char('\n');
    }
    // The radio log rows the window would strike out, and by which row.
    text += QStringLiteral("--\n");
    const journal::JournalTable& log = operation.radioLog();
    for (int row = 0; row < log.count(); ++row) {
        // A negative correctedBy means the row stands uncorrected. If row 2 is corrected by row 5,
        // the line reads "<caption of 2> berichtigt durch <caption of 5>".
        if (const int by = operation.corrections().correctedBy(row); by >= 0)
            text += log.caption(row) + QStringLiteral(" berichtigt durch ") + log.caption(by) +
                    QLatin1Char('\n');
    }
    return text;
}

// Holds one operation and either a shared::Link or the local sink. It turns input lines into
// commands and reports "ready", "single", "count", "done", "notice" and "status" lines.
class Seat : public QObject
{
public:
    explicit Seat(const QStringList& stations) : m_stations(stations) {}

    void start(const QString& folder)
    {
        m_operation.setField(journal::Operation::Field::Date, journal::dateStamp());
        m_operation.setField(journal::Operation::Field::Time, journal::timeStamp());
        // As the window's master data do: a single seat keeps them, a shared one offers them.
        m_operation.station().appendCaptions(m_stations);
        try {
            const auto settings =
                shared::Settings::fromEnvironment(QProcessEnvironment::systemEnvironment());
            // Without settings the seat stays single: m_link stays null, so commands go to
            // m_local, and it returns before the count line that follows.
            if (!settings) {
                say(QStringLiteral("single nicht eingestellt"));
                return;
            }
            auto link = std::make_unique<shared::Link>(*settings, folder, m_operation, this);
            connect(link.get(), &shared::Link::notice, this,
                    [](const QString& text) { say(QStringLiteral("notice ") + text); });
            connect(link.get(), &shared::Link::statusChanged, this,
                    [](const QString& text) { say(QStringLiteral("status ") + text); });
            // Every applied change may alter the tables, so the counts are reported again. A
            // settled link releases the "done" lines held back in command().
            connect(link.get(), &shared::Link::applied, this, &Seat::count);
            connect(link.get(), &shared::Link::settled, this, &Seat::sayDone);
            // The tests wait for the seat to come back, not for the program's own pace.
            link->setIntervals({.retryMs = 100, .headerPauseMs = 100});
            // As the window keeps an operation closed while the seat was away.
            link->setArchiver([this, folder] {
                return protocol::saveIntoArchive(protocol::buildProtocol(m_operation),
                                                 folder + QStringLiteral("/Protokolle"),
                                                 QDateTime::currentDateTime());
            });
            // m_link is assigned only after start returns, so a journal::Error thrown from the
            // constructor or from start leaves the seat single. The "ready" line carries the seat
            // id, which SeatProcess::waitForReady takes from the seventh character on.
            link->start(m_stations);
            m_link = std::move(link);
            say(QStringLiteral("ready ") + m_link->seat());
        } catch (const journal::Error& e) {
            m_link.reset();
            say(QStringLiteral("single ") + e.message());
        }
        count();
    }

    void command(const QStringList& f)
    {
        using namespace journal::command;
        using journal::timeStamp;
        // f.value gives an empty string for a missing field, so a missing argument reads as empty
        // text or as the number 0.
        const QString verb = f.value(0);
        auto& op = m_operation;
        // A single seat, as the program without the shared operation, or this seat's part.
        journal::CommandSink& sink = m_link ? static_cast<journal::CommandSink&>(*m_link) : m_local;
        // A takeOver message is entered as an order and gets a second time stamp. Only the TooLong
        // outcome is reported.
        const auto message = [&](const QString& text, bool takeOver = false) {
            const journal::Outcome outcome = sink.submit(
                RadioMessage{timeStamp(), QStringLiteral("Spruch"), QStringLiteral("2m"), text,
                             takeOver, takeOver ? timeStamp() : QString()});
            if (outcome == journal::Outcome::TooLong)
                say(QStringLiteral("refused too long"));
        };
        if (verb == QLatin1String("radio")) {
            message(f.value(1), f.value(2) == QLatin1String("order"));
        } else if (verb == QLatin1String("long")) {
            // "long 5" enters the text "xxxxx", so a test can choose any length, for instance to
            // reach the TooLong refusal.
            message(QString(f.value(1).toInt(), QLatin1Char('x')));
        } else if (verb == QLatin1String("keep")) {
            // Enters one message after the other, as fast as the event loop lets it, until
            // "halt"; other commands and the server's news come in between.
            m_keepPrefix = f.value(1);
            m_kept = 0;
            m_keep.start();
        } else if (verb == QLatin1String("halt")) {
            m_keep.stop();
            say(QStringLiteral("halted %1").arg(m_kept));
        } else if (verb == QLatin1String("burst")) {
            // "burst a 3" enters "a0", "a1" and "a2" within one command, before the event loop
            // runs again.
            const int n = f.value(2).toInt();
            for (int i = 0; i < n; ++i)
                message(f.value(1) + QString::number(i));
        } else if (verb == QLatin1String("order")) {
            sink.submit(EnterOrder{timeStamp(), f.value(1), f.value(2)});
        } else if (verb == QLatin1String("delorder")) {
            const journal::OrderRef order = sink.orderAt(findOrder(op.orders(), f.value(1)));
            if (!order.id.isEmpty())
                sink.submit(DeleteOrder{order.id, order.version});
        } else if (verb == QLatin1String("ordertext")) {
            const journal::OrderRef order = sink.orderAt(findOrder(op.orders(), f.value(1)));
            if (!order.id.isEmpty())
                sink.submit(SetOrderText{order.id, f.value(2)});
        } else if (verb == QLatin1String("vehicle")) {
            sink.submit(AddVehicle{f.value(1)});
        } else if (verb == QLatin1String("remove")) {
            const int row = findCaption(op.station(), f.value(1));
            if (row >= 0)
                sink.submit(RemoveVehicle{f.value(1), row});
        } else if (verb == QLatin1String("deploy")) {
            const int row = findCaption(op.station(), f.value(1));
            if (row >= 0)
                sink.submit(Deploy{f.value(1), timeStamp(), row});
        } else if (verb == QLatin1String("return")) {
            const int row = findCaption(op.deployed(), f.value(1));
            if (row >= 0)
                sink.submit(Return{f.value(1), timeStamp(), row});
        } else if (verb == QLatin1String("correct")) {
            // As the window does: the row shown under that number, named by its command.
            const QString id = sink.logRowAt(findCaption(op.radioLog(), f.value(1)));
            sink.submit(Correct{timeStamp(), f.value(1), f.value(2), id});
        } else if (verb == QLatin1String("field")) {
            // "st" sets the keyword; any other second field sets the location.
            sink.submit(SetField{f.value(1) == QLatin1String("st")
                                     ? journal::Operation::Field::Keyword
                                     : journal::Operation::Field::Location,
                                 f.value(2)});
        } else if (verb == QLatin1String("leave")) {
            // Leaving returns before the bookkeeping of "done" lines, so only "left ..." is
            // reported for it.
            const auto leaving = m_link->leave();
            say(leaving == shared::Link::Leaving::Last     ? QStringLiteral("left last")
                : leaving == shared::Link::Leaving::Others ? QStringLiteral("left others")
                                                           : QStringLiteral("left unknown"));
            return;
        }
        // QSaveFile writes the dump whole or not at all, so a test never reads half a dump.
        // "dumped" is said even when the file could not be opened.
        if (verb == QLatin1String("dump")) {
            QSaveFile file(f.value(1));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(dump(op).toUtf8());
                file.commit();
            }
            say(QStringLiteral("dumped"));
            return;
        }
        // Done once the seat has it in the server's order, or the server counted as away; it is
        // shown at once.
        m_undone.append(verb);
        // Every other verb, unknown ones included, is queued. It is reported done at once when the
        // seat is single or nothing is unconfirmed; otherwise it waits for the link's settled
        // signal.
        if (!m_link || !m_link->hasUnconfirmed())
            sayDone();
        count();
    }

    void sayDone()
    {
        // exchange empties the queue before the loop, so each queued verb is reported exactly
        // once.
        for (const QString& verb : std::exchange(m_undone, {}))
            say(QStringLiteral("done ") + verb);
    }

    // Each timer tick enters prefix plus a running index from 0, through the link directly. "halt"
    // then reports how many were entered.
    void keepGoing()
    {
        m_link->submit(journal::command::RadioMessage{
            journal::timeStamp(), QStringLiteral("Spruch"), QStringLiteral("2m"),
            m_keepPrefix + QString::number(m_kept)});
        ++m_kept;
        count();
    }

    void count()
    {
        const QString line = QStringLiteral("count %1 %2 %3 %4")
                                 .arg(m_operation.radioLog().count())
                                 .arg(m_operation.orders().count())
                                 .arg(m_operation.station().count())
                                 .arg(m_operation.deployed().count());
        // A count line is written only when one of the four numbers changed. SeatProcess::counts
        // uses the latest one.
        if (line != m_lastCount)
            say(line);
        m_lastCount = line;
    }

    // Public so that main can set the interval of the "keep" timer and connect it to keepGoing.
    QTimer m_keep;

private:
    QStringList m_stations;
    journal::Operation m_operation;
    // Declared after m_operation, so the operation exists when the local sink is built on it.
    journal::LocalSink m_local{m_operation};
    std::unique_ptr<shared::Link> m_link;
    QString m_keepPrefix;
    int m_kept = 0;
    QString m_lastCount;
    QStringList m_undone;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: shared_seat STATE-FOLDER [CALL-SIGN...]\n", stderr);
        return 2;
    }
    // A clock that stands still, for seats whose records are compared whole.
    static std::time_t fixedClock = 0;
    if (qEnvironmentVariableIsSet("SHARED_SEAT_CLOCK")) {
        fixedClock = static_cast<std::time_t>(qEnvironmentVariableIntValue("SHARED_SEAT_CLOCK"));
        journal::setClock([] { return fixedClock; });
    }
    Seat seat(args.mid(2));
    // With 2 ms between ticks, "keep" enters messages nearly as fast as the loop turns, while
    // other input and the server's news still get through.
    seat.m_keep.setInterval(2);
    QObject::connect(&seat.m_keep, &QTimer::timeout, &seat, &Seat::keepGoing);
    seat.start(args[1]);

    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        // Reads whatever bytes are there; a line may arrive split across reads, so bytes wait in
        // `input` until a '\n' completes the line.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input (0) or a read error quits the loop, so the seat ends when the test closes
        // its standard input or goes away.
        if (n <= 0) {
            app.quit();
            return;
        }
        input.append(buffer, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(input.left(end));
            input.remove(0, end + 1);
            // Each complete line is one command, its fields split by tabs, as SeatProcess::send
            // writes them.
            seat.command(line.split(QLatin1Char('\t')));
        }
    });
    return app.exec();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/ServerMessage.h"

#include <clocale>
#include <libpq-fe.h>
#include <QRegularExpression>
#include <QTest>

namespace
{

// What libpq itself says when it cannot reach the given servers.
QByteArray refusal(const char* conninfo)
{
    PGconn* connection = PQconnectdb(conninfo);
    const QByteArray text = PQerrorMessage(connection);
    PQfinish(connection);
    return text;
}

} // namespace

class TestServerMessage : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { std::setlocale(LC_ALL, "C.UTF-8"); }

    // A refused connection reads as a German sentence with libpq's words on one line after it,
    // in the English of C.UTF-8 and in the German libpq speaks under de_DE.
    void oneGermanSentenceAndOneLineOfDetail_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("conninfo");
        QTest::addRow("C, no server")
            << QByteArray("C.UTF-8") << QByteArray("host=/nirgends-sk dbname=einsatz");
        QTest::addRow("de_DE, no server")
            << QByteArray("de_DE.UTF-8") << QByteArray("host=/nirgends-sk dbname=einsatz");
        QTest::addRow("C, two hosts tried")
            << QByteArray("C.UTF-8") << QByteArray("host=/nirgends-sk,/auch-nicht-sk dbname=e");
        QTest::addRow("de_DE, two hosts tried")
            << QByteArray("de_DE.UTF-8") << QByteArray("host=/nirgends-sk,/auch-nicht-sk dbname=e");
    }

    void oneGermanSentenceAndOneLineOfDetail()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, conninfo);
        if (!std::setlocale(LC_ALL, locale.constData()))
            QSKIP("locale not generated (scripts/test.sh generates it)");
        const QByteArray libpq = refusal(conninfo.constData());
        // The fault as libpq hands it over: more than one line, a tab before its hint.
        QVERIFY2(libpq.trimmed().contains('\n'), libpq.constData());

        const QString shown =
            shared::connectionFailure(QStringLiteral("host=/nirgends-sk dbname=einsatz"), libpq);
        QVERIFY2(shown.startsWith(QStringLiteral("Der Server host=/nirgends-sk dbname=einsatz "
                                                 "ist nicht erreichbar oder lehnt die Anmeldung "
                                                 "ab (Meldung der Datenbank: ")),
                 qPrintable(shown));
        QVERIFY(shown.endsWith(QLatin1Char(')')));
        for (const QChar c : shown)
            QVERIFY2(c.category() != QChar::Other_Control, qPrintable(shown));
        QVERIFY(!shown.contains(QStringLiteral("  ")));
        // Every word libpq said is still there.
        const QStringList words =
            QString::fromUtf8(libpq).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        for (const QString& word : words)
            QVERIFY2(shown.contains(word), qPrintable(word));
        QVERIFY(shown.contains(QStringLiteral("/nirgends-sk/.s.PGSQL.5432")));
        if (conninfo.contains(','))
            QVERIFY(shown.contains(QStringLiteral("/auch-nicht-sk/.s.PGSQL.5432")));
    }

    // What a failed statement adds after a German sentence is one line as well.
    void serverErrorsOnOneLine_data()
    {
        QTest::addColumn<QByteArray>("libpq");
        QTest::addColumn<QString>("line");
        QTest::addRow("error with detail and hint")
            << QByteArray("ERROR:  permission denied for table sprechkladde_command\n"
                          "DETAIL:  the seat has no write rights\nHINT:\tuse the function\n")
            << QStringLiteral("ERROR: permission denied for table sprechkladde_command; DETAIL: "
                              "the seat has no write rights; HINT: use the function");
        QTest::addRow("carriage returns and blank lines")
            << QByteArray("server closed the connection unexpectedly\r\n\r\n\tThis probably "
                          "means the server terminated abnormally\n")
            << QStringLiteral("server closed the connection unexpectedly; This probably means "
                              "the server terminated abnormally");
        QTest::addRow("nothing") << QByteArray("\n") << QString();
        // A name the server quotes may come from anyone: what would turn the line around or
        // hide in it is written out.
        QTest::addRow("bidirectional override and invisible marks")
            << QByteArray("ERROR:  seat \xE2\x80\xAEnetoob\xE2\x80\xAC belongs to \xE2\x80\x8B"
                          "another role\x07\n")
            << QStringLiteral("ERROR: seat [U+202E]netoob[U+202C] belongs to [U+200B]another "
                              "role");
    }

    void serverErrorsOnOneLine()
    {
        QFETCH(QByteArray, libpq);
        QFETCH(QString, line);
        QCOMPARE(shared::oneLine(libpq.constData()), line);
    }
};

QTEST_GUILESS_MAIN(TestServerMessage)
#include "tst_servermessage.moc"

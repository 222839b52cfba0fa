// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmallRecord.h"

#include "journal/RadioLog.h"
#include "protocol/ProtocolBuilder.h"

#include <QTest>

using protocol::Alignment;

class TestProtocolBuilder : public QObject
{
    Q_OBJECT

private slots:
    void wholeDocumentText()
    {
        testing::SmallOperation op;
        auto& log = op.radioLog();
        testing::fillSmallRecord(log);
        const protocol::Document doc = protocol::buildProtocol(op);
        QCOMPARE(doc.text(), testing::expectedSmallRecord());
    }

    void formatsWhereRequested_data()
    {
        QTest::addColumn<int>("paragraph");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("centred");

        QTest::addRow("heading") << 0 << true << 14 << true;
        QTest::addRow("empty line after heading") << 1 << true << 10 << false;
        QTest::addRow("start, no request before it") << 2 << false << 10 << false;
        QTest::addRow("empty line") << 3 << false << 10 << false;
        QTest::addRow("location") << 4 << true << 10 << false;
        QTest::addRow("keyword") << 5 << true << 10 << false;
        QTest::addRow("empty line before section") << 7 << false << 10 << false;
        QTest::addRow("section heading") << 8 << true << 14 << false;
        QTest::addRow("empty line after section") << 9 << false << 10 << false;
        QTest::addRow("column header") << 10 << true << 10 << false;
        QTest::addRow("rule") << 11 << false << 10 << false;
        QTest::addRow("first row") << 12 << false << 10 << false;
        QTest::addRow("last row") << 18 << false << 10 << false;
    }

    void formatsWhereRequested()
    {
        QFETCH(int, paragraph);
        QFETCH(bool, bold);
        QFETCH(int, size);
        QFETCH(bool, centred);

        testing::SmallOperation op;
        auto& log = op.radioLog();
        testing::fillSmallRecord(log);
        const auto doc = protocol::buildProtocol(op);
        QCOMPARE(doc.paragraphCount(), 19);
        const protocol::Document::Paragraph p = doc.paragraph(paragraph);
        QCOMPARE(p.format.style.bold, bold);
        QVERIFY(!p.format.style.italic && !p.format.style.underline && !p.format.style.strikeOut);
        QCOMPARE(p.format.pointSize, size);
        QCOMPARE(p.paragraphFormat.alignment, centred ? Alignment::Centre : Alignment::Left);
        QCOMPARE(p.paragraphFormat.hangingIndent, 70);
    }

    void emptyRadioLog()
    {
        testing::SmallOperation op;
        testing::setHeader(op, "01.01.2024", "08:00:00", "Hauptstraße 1", "");
        const auto doc = protocol::buildProtocol(op);
        const QStringList lines = doc.text().split('\n');
        QCOMPARE(lines.size(), 13); // twelve lines, then the empty end after the last break
        QCOMPARE(lines.at(4), "Einsatzort               Hauptstraße 1");
        QCOMPARE(lines.at(5), "Stichwort                ");
        QCOMPARE(lines.at(11), QString(92, '-'));
        QCOMPARE(lines.at(12), QString());
    }

    void rowLine_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");

        QTest::addRow("example") << "3"
                                 << "14:05:33"
                                 << "Spruch"
                                 << "2m"
                                 << "Ein Text"
                                 << "3         14:05:33  Spruch          2m        Ein Text";
        QTest::addRow("9 digits keep one blank")
            << "123456789"
            << "14:05:33"
            << "Spruch"
            << "2m"
            << "x"
            << "123456789 14:05:33  Spruch          2m        x";
        QTest::addRow("11 digits push everything")
            << "12345678901"
            << "14:05:33"
            << "Spruch"
            << "2m"
            << "x"
            << "1234567890114:05:33  Spruch         2m        x";
        QTest::addRow("channel of 10 fills its column")
            << "3"
            << "14:05:33"
            << "Spruch"
            << "Draht 1234"
            << "x"
            << "3         14:05:33  Spruch          Draht 1234x";
        QTest::addRow("sign outside the BMP takes one column")
            << "3"
            << "14:05:33" << QStringLiteral("🚒 Zug") << "2m"
            << "x" << QStringLiteral("3         14:05:33  🚒 Zug           2m        x");
        QTest::addRow("long text is never cut")
            << "3"
            << "14:05:33"
            << "Spruch"
            << "2m" << QString(500, 'a')
            << "3         14:05:33  Spruch          2m        " + QString(500, 'a');
    }

    void rowLine()
    {
        QFETCH(QString, number);
        QFETCH(QString, time);
        QFETCH(QString, type);
        QFETCH(QString, channel);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(protocol::rowLine({number, {time, type, channel, text}}), line);
    }

    void buildingTwiceGivesTheSameDocument()
    {
        testing::SmallOperation op;
        auto& log = op.radioLog();
        testing::fillSmallRecord(log);
        const auto first = protocol::buildProtocol(op);
        const auto second = protocol::buildProtocol(op);
        QVERIFY(first == second);
        QCOMPARE(second.text(), testing::expectedSmallRecord());
    }

    void noLengthLimit()
    {
        // Far beyond the 64 KB a plain rich-text control would take.
        testing::SmallOperation op;
        auto& log = op.radioLog();
        const QString text = QString(300, 'x') + QStringLiteral(" Ende");
        for (int i = 0; i < 20000; ++i)
            journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m", text);
        const auto doc = protocol::buildProtocol(op);
        QCOMPARE(doc.paragraphCount(), 12 + 20000);
        QVERIFY(doc.text().size() > 20000 * 300);
        QCOMPARE(doc.paragraph(doc.paragraphCount() - 1).text.toString(),
                 "20000     14:05:33  Spruch          2m        " + text);
    }
};

QTEST_GUILESS_MAIN(TestProtocolBuilder)
#include "tst_protocolbuilder.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemFaults.h"
#include "Office.h"
#include "SmallRecord.h"

#include "protocol/CsvExport.h"
#include "protocol/Saving.h"
#include "protocol/SealCheck.h"
#include "protocol/SigningKey.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The exports read by software nobody here wrote. LibreOffice takes seconds for each file, so
// each conversion serves all the checks of its file.
class TestSealOffice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    std::optional<protocol::SigningKey> m_key;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("soffice").isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_key = protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder());
    }

    // A spreadsheet told the file's own format (";", quoted fields as text, UTF-8) reads every
    // cell as written: line breaks, quotes and ";" inside a cell, the apostrophe before what
    // would be a formula, numbers with leading zeros and times stay text.
    void spreadsheetReadsEveryCell()
    {
        QTemporaryDir dir;
        testing::SmallOperation op;
        testing::fillSmallRecord(op.radioLog());
        auto& log = op.radioLog();
        testing::addRow(log, "8", {"14:20:00", "=SUMME(A1)", "+49", testing::kTrickyText});
        testing::addRow(log, "9", {"14:21:00", "@Typ", "-2m", testing::kDeceivingText});
        testing::addRow(log, "0010",
                        {"14:22:00", "'Apostroph", "-5",
                         QStringLiteral("Zeile 1\nZeile 2 \"zitiert\"; danach\r\nEnde\tTab")});
        const QString csv = dir.filePath("Einsatz.csv");
        protocol::exportCsv(protocol::csvSnapshot(op), csv, *m_key);

        const QString read = testing::convertWithOffice(
            csv, "csv:Text - txt - csv (StarCalc):59,34,76,1,,1031,true,false,false", dir.path(),
            {"--infilter=CSV:59,34,76,1,,1031,true,false"});
        QVERIFY2(QFileInfo::exists(read), qPrintable(read));
        const auto written = protocol::readCsv(QString::fromUtf8(testing::fileBytes(csv).mid(3)));
        const auto shown = protocol::readCsv(QString::fromUtf8(testing::fileBytes(read)));
        QVERIFY(written && shown);
        // The sheet also holds the seal's line, as one cell of its own.
        QCOMPARE(shown->records.size(), written->records.size() + 1);
        for (std::size_t r = 0; r < written->records.size(); ++r) {
            const QStringList& cells = written->records[r];
            QCOMPARE(shown->records[r].mid(0, cells.size()), cells);
            for (const QString& rest : shown->records[r].mid(cells.size()))
                QCOMPARE(rest, QString());
        }
        QCOMPARE(shown->records.back().value(0), "#" + written->comment);
        QCOMPARE(int(written->records.size()), log.count() + 1);
    }

    // A protocol opened and saved again by a word processor, unchanged, still checks as
    // unchanged; a character changed in its file is found in its row.
    void wordProcessorResave()
    {
        QTemporaryDir dir;
        testing::SmallOperation op;
        testing::fillSmallRecord(op.radioLog());
        testing::addRow(op.radioLog(), "8", {"14:20:00", "Spruch", "-", testing::kTrickyText});
        testing::fillNumberedRecord(op.radioLog(), 120, 4, 3);
        const protocol::Document doc = protocol::buildProtocol(op);
        const protocol::Seal seal = m_key->sign(protocol::runningHashOf(doc));
        const QString rtf = dir.filePath("Einsatz.rtf");
        protocol::saveRtf(doc, rtf, &seal);
        const protocol::KnownKeys keys = protocol::knownKeys(protocol::SigningKey::defaultFolder());
        QCOMPARE(protocol::checkFile(rtf, keys).status, protocol::CheckStatus::Unchanged);

        const QString resaved = testing::convertWithOffice(rtf, "rtf:Rich Text Format", dir.path());
        QVERIFY2(QFileInfo::exists(resaved), qPrintable(resaved));
        QVERIFY(testing::fileBytes(resaved) != testing::fileBytes(rtf));
        const protocol::Verdict verdict = protocol::checkFile(resaved, keys);
        QVERIFY2(verdict.status == protocol::CheckStatus::Unchanged, qPrintable(verdict.message));
        QVERIFY2(verdict.message.contains("unverändert, unterschrieben von " +
                                          m_key->fingerprint() + " (dieser Funkplatz)"),
                 qPrintable(verdict.message));

        QByteArray changed = testing::fileBytes(resaved);
        QVERIFY(changed.contains("Meldung-17"));
        changed.replace("Meldung-17", "Meldung-71");
        const QString forged = dir.filePath("geaendert.rtf");
        testing::writeFile(forged, changed);
        const protocol::Verdict found = protocol::checkFile(forged, keys);
        QCOMPARE(found.status, protocol::CheckStatus::Changed);
        // The numbered rows follow the eight of the small record.
        QVERIFY2(found.message.startsWith("verändert ab der 25. Zeile: „25 "),
                 qPrintable(found.message));
    }
};

QTEST_MAIN(TestSealOffice)
#include "tst_sealoffice.moc"

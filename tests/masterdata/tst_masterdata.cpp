// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Error.h"
#include "journal/JournalTable.h"
#include "journal/VehicleBoard.h"
#include "masterdata/LineReader.h"
#include "masterdata/LoadSequence.h"
#include "masterdata/MasterDataFile.h"

#include <map>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using masterdata::PickList;

namespace
{

// Starting entries of the fake's Keyword and Type lists. The failure tests expect these back
// wherever a file was never reached, so the keyword list also shows them when stichworte.txt fails
// first.
const QStringList kBuiltInTypes = {"Alarmierung", "Durchsage", "Notruf", "Rückmeldung", "Spruch"};
// Starting entries of the fake's Channel list. They stay in place unless meldeweg.txt was read.
const QStringList kBuiltInChannels = {"2m", "4m", "Draht"};

// Short label for each list, used only to build the log lines checked by the order tests, such as
// "replace st". The empty return after the switch covers any value outside the four cases.
QString listName(PickList list)
{
    switch (list) {
    case PickList::Keyword:
        return "st";
    case PickList::Event:
        return "er";
    case PickList::Type:
        return "typ";
    case PickList::Channel:
        return "uber";
    }
    return {};
}

// Stands in for the window: starts with the built-in entries, keeps lists in the order given,
// puts stations into a real sorted table, and logs every call so the order of steps shows.
class FakeTarget : public masterdata::MasterDataTarget
{
public:
    // A single column, kept sorted, so rows added through journal::addVehicle come back in sorted
    // order. That lets the tests see that the loader does not sort the stations itself.
    FakeTarget()
    {
        stations.setColumns({"In der Wache"});
        stations.setSorted(true);
    }

    // Overwrites the whole list, so after a step the list holds exactly that file's entries and
    // none of the starting ones.
    void replaceEntries(PickList list, const QStringList& entries) override
    {
        log.append("replace " + listName(list));
        lists[list] = entries;
    }
    // The loader calls this after replacing the Type list, so the log shows the banner check
    // belongs to the typen.txt step. at() cannot throw because all four keys are set at
    // construction. value(0) gives an empty string for an empty list.
    QString firstEntry(PickList list) const override
    {
        log.append("first " + listName(list));
        return lists.at(list).value(0);
    }
    // Logs the call and records it in bannerHidden, so tests can check both the order of steps and
    // the final state.
    void hideBanner() override
    {
        log.append("hide banner");
        bannerHidden = true;
    }
    // Each call sign is logged before the failure check, so the one that throws still shows in the
    // log. Example with failAtStation 1: the first station is added at count 0, and the second
    // finds count 1 and throws "table full" before it is added. The default of -1 never equals a
    // row count.
    void addStations(const QStringList& callSigns) override
    {
        for (const QString& callSign : callSigns) {
            log.append("station " + callSign);
            if (stations.count() == failAtStation)
                throw std::runtime_error("table full");
            journal::addVehicle(stations, callSign);
        }
    }

    // Reads the captions in table order, which is the sorted order set up in the constructor.
    QStringList stationRows() const
    {
        QStringList rows;
        for (int i = 0; i < stations.count(); ++i)
            rows.append(stations.caption(i));
        return rows;
    }

    // Event starts empty, while the other three start with the built-in entries. The failure tests
    // compare against exactly these values.
    std::map<PickList, QStringList> lists = {{PickList::Keyword, kBuiltInTypes},
                                             {PickList::Event, {}},
                                             {PickList::Type, kBuiltInTypes},
                                             {PickList::Channel, kBuiltInChannels}};
    journal::JournalTable stations;
    bool bannerHidden = false;
    int failAtStation = -1;
    // mutable so that firstEntry, which is const, can still append to the log.
    mutable QStringList log;
};

// Turns the loader's optional result into text for QVERIFY2 messages, as "file: reason" or "no
// failure".
QByteArray describe(const std::optional<masterdata::LoadFailure>& failure)
{
    return failure ? (failure->file + ": " + failure->reason).toUtf8() : QByteArray("no failure");
}

// On failure, QVERIFY2 and QCOMPARE return only from this helper. QTest still records the failure
// against the running test.
void writeFile(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A complete set whose typen.txt hides the banner, so every step leaves a trace.
void writeFullSet(const QDir& dir)
{
    // Mixes CR LF and LF line ends. fahrzeuge.txt lists 3/44-1 before 1/11-1, so the sorted
    // station table reverses the file order.
    writeFile(dir, "stichworte.txt", "B3 Wohnungsbrand\r\nTH1 VU\r\n");
    writeFile(dir, "ereignisse.txt", "Lage erkundet\nErster Trupp vor\n");
    writeFile(dir, "typen.txt", "Alarmierung \nLagemeldung\n");
    writeFile(dir, "meldeweg.txt", "Kanal 401\nDMO 1\n");
    writeFile(dir, "fahrzeuge.txt", "Florian Bergheim 3/44-1\nFlorian Bergheim 1/11-1\n");
}

} // namespace

// Tests the byte-to-entry reading of readEntries, the step order and stop-on-failure of
// loadMasterData against FakeTarget, and the file checks and limits of readMasterDataFile.
class TestMasterData : public QObject
{
    Q_OBJECT

private slots:
    // Rules shown by the rows: CR, LF and CR LF each end one line. A final line end adds no empty
    // entry. Blanks and duplicates are kept. A NUL ends the text. A leading BOM is dropped. A file
    // is read as UTF-8 only if all of it is valid UTF-8, and as Windows-1252 otherwise.
    void lineReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");

        QTest::addRow("empty file") << QByteArray() << QStringList{};
        QTest::addRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::addRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::addRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"};
        QTest::addRow("mixed line ends")
            << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"};
        // LF ends "a", and the CR that follows is a second line end, ending an empty line. Only CR
        // followed directly by LF counts as one end.
        QTest::addRow("LF CR is two line ends")
            << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
        // The first CR ends "a", and the following CR LF ends an empty line, giving "a", "" and
        // "b".
        QTest::addRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"};
        QTest::addRow("trailing text") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::addRow("only trailing text") << QByteArray("a") << QStringList{"a"};
        // Two line ends give "a" and one empty entry; the last end does not add another.
        QTest::addRow("double line end at the end") << QByteArray("a\n\n") << QStringList{"a", ""};
        QTest::addRow("double CR LF at the end") << QByteArray("a\r\n\r\n") << QStringList{"a", ""};
        QTest::addRow("only a line end") << QByteArray("\r\n") << QStringList{""};
        QTest::addRow("empty lines in between")
            << QByteArray("a\n\n\nb\n") << QStringList{"a", "", "", "b"};
        QTest::addRow("blanks kept")
            << QByteArray(" a \n\tb\t\n  ") << QStringList{" a ", "\tb\t", "  "};
        QTest::addRow("duplicates kept") << QByteArray("x\nx\nx") << QStringList{"x", "x", "x"};
        // The 7-byte array holds a NUL after "b", so "c" and "d" are never read. The NUL cuts the
        // text rather than the line.
        QTest::addRow("NUL ends the text") << QByteArray("a\nb\0c\nd", 7) << QStringList{"a", "b"};
        QTest::addRow("NUL first") << QByteArray("\0a\nb\n", 5) << QStringList{};
        QTest::addRow("NUL after a line end") << QByteArray("a\n\0b", 4) << QStringList{"a"};
        // The CR ends "a". Reading stops at the NUL, so the LF after it never pairs with the CR
        // and no empty line appears.
        QTest::addRow("CR before NUL") << QByteArray("a\r\0\nb", 5) << QStringList{"a"};
        QTest::addRow("BOM") << QByteArray("\xEF\xBB\xBF"
                                           "a\nb")
                             << QStringList{"a", "b"};
        QTest::addRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QStringList{};
        QTest::addRow("BOM then line end") << QByteArray("\xEF\xBB\xBF\n") << QStringList{""};
        // Only a BOM at byte 0 is removed. Later ones are kept as U+FEFF inside the entry.
        QTest::addRow("BOM only at the start is dropped")
            << QByteArray("a\n\xEF\xBB\xBF"
                          "b")
            << QStringList{"a", QStringLiteral("\uFEFFb")};
        QTest::addRow("UTF-8 umlauts") << QByteArray("Fl\xC3\xA4"
                                                     "chenbrand\nStra\xC3\x9F"
                                                     "e\n\xC3\x84\xC3\x96\xC3\x9C")
                                       << QStringList{"Flächenbrand", "Straße", "ÄÖÜ"};
        QTest::addRow("UTF-8 with BOM and umlauts") << QByteArray("\xEF\xBB\xBF\xC3\x9C"
                                                                  "bung\r\n")
                                                    << QStringList{"Übung"};
        QTest::addRow("Windows-1252 umlauts") << QByteArray("Fl\xE4"
                                                            "chenbrand\nStra\xDF"
                                                            "e\n\xC4\xD6\xDC\xE4\xF6\xFC")
                                              << QStringList{"Flächenbrand", "Straße", "ÄÖÜäöü"};
        // One byte that is not UTF-8 makes the whole file Windows-1252, earlier lines included.
        QTest::addRow("UTF-8 and one Windows-1252 byte")
            << QByteArray("\xC3\xBC\n\xFC") << QStringList{"Ã¼", "ü"};
        // The BOM is dropped only from a file read as UTF-8. Here the 0xFC byte makes the file
        // Windows-1252, and the three BOM bytes become characters.
        QTest::addRow("BOM in a Windows-1252 file")
            << QByteArray("\xEF\xBB\xBF\xFC") << QStringList{"ï»¿ü"};
        // Expected text produced by Python's cp1252 codec.
        QTest::addRow("Windows-1252 0x80 to 0x9F")
            << QByteArray("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
                          "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F")
            << QStringList{QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ")};
        QTest::addRow("Windows-1252 undefined bytes")
            << QByteArray("\x81\x8D\x8F\x90\x9D")
            << QStringList{QStringLiteral("\u0081\u008D\u008F\u0090\u009D")};
        // Overlong forms, surrogates, code points above U+10FFFF and cut-off sequences all count
        // as invalid UTF-8. They send the whole file to Windows-1252, as the expected strings
        // show.
        QTest::addRow("overlong UTF-8") << QByteArray("\xC0\xAF") << QStringList{"À¯"};
        QTest::addRow("UTF-8 surrogate") << QByteArray("\xED\xA0\x80") << QStringList{"í\u00A0€"};
        QTest::addRow("beyond U+10FFFF")
            << QByteArray("\xF4\x90\x80\x80") << QStringList{"ô\u0090€€"};
        QTest::addRow("cut-off UTF-8 sequence") << QByteArray("ab\xC3") << QStringList{"abÃ"};
        QTest::addRow("four-byte UTF-8")
            << QByteArray("\xF0\x9F\x9A\x92\n") << QStringList{QStringLiteral("🚒")};
    }

    // Works on raw bytes only; no file is involved here.
    void lineReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        QCOMPARE(masterdata::readEntries(bytes), entries);
    }

    // Expected order: stichworte, ereignisse, typen with its first-entry check and banner,
    // meldeweg, then one station call per line in file order. The sorted rows show the loader
    // passes stations unsorted.
    void loadsEverythingInOrder()
    {
        QTemporaryDir dir;
        writeFullSet(dir.path());
        FakeTarget target;
        const auto failure = masterdata::loadMasterData(dir.path(), target);
        QVERIFY2(!failure, describe(failure).constData());
        QCOMPARE(target.log,
                 (QStringList{"replace st", "replace er", "replace typ", "first typ", "hide banner",
                              "replace uber", "station Florian Bergheim 3/44-1",
                              "station Florian Bergheim 1/11-1"}));
        QCOMPARE(target.lists[PickList::Keyword], (QStringList{"B3 Wohnungsbrand", "TH1 VU"}));
        QCOMPARE(target.lists[PickList::Channel], (QStringList{"Kanal 401", "DMO 1"}));
        QCOMPARE(target.stationRows(),
                 (QStringList{"Florian Bergheim 1/11-1", "Florian Bergheim 3/44-1"}));
    }

    // The i-th file in load order fails after i steps have run, both when it is missing and when a
    // directory has its name.
    void failureStopsTheSequence_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("asDirectory");
        QTest::addColumn<int>("stepsDone");

        const QStringList files = {"stichworte.txt", "ereignisse.txt", "typen.txt", "meldeweg.txt",
                                   "fahrzeuge.txt"};
        for (int i = 0; i < files.size(); ++i) {
            QTest::addRow("%s missing", qPrintable(files[i])) << files[i] << false << i;
            QTest::addRow("%s a directory", qPrintable(files[i])) << files[i] << true << i;
        }
    }

    // Writes the full set, then removes the chosen file and, for the directory rows, puts a
    // directory under the same name.
    void failureStopsTheSequence()
    {
        QFETCH(QString, file);
        QFETCH(bool, asDirectory);
        QFETCH(int, stepsDone);

        QTemporaryDir tmp;
        QDir dir(tmp.path());
        writeFullSet(dir);
        QVERIFY(dir.remove(file));
        if (asDirectory)
            QVERIFY(dir.mkdir(file));

        FakeTarget target;
        const auto failure = masterdata::loadMasterData(dir, target);
        QVERIFY2(failure, describe(failure).constData());
        QCOMPARE(failure->file, file);

        // The steps before the failing file ran, nothing after it did; the banner check
        // belongs with typen.txt.
        const QList<QStringList> stepLogs = {{"replace st"},
                                             {"replace er"},
                                             {"replace typ", "first typ", "hide banner"},
                                             {"replace uber"}};
        // Joins the logs of the steps that ran. There are four step logs because fahrzeuge.txt
        // fails at most with four steps done, before any station is added.
        QStringList expectedLog;
        for (int i = 0; i < stepsDone; ++i)
            expectedLog += stepLogs[i];
        QCOMPARE(target.log, expectedLog);

        // Lists of unreached steps keep the fake's starting values, so the loader neither clears
        // nor resets them on failure.
        QCOMPARE(target.lists[PickList::Keyword],
                 (stepsDone > 0 ? QStringList{"B3 Wohnungsbrand", "TH1 VU"} : kBuiltInTypes));
        QCOMPARE(
            target.lists[PickList::Event],
            (stepsDone > 1 ? QStringList{"Lage erkundet", "Erster Trupp vor"} : QStringList{}));
        QCOMPARE(target.lists[PickList::Type],
                 (stepsDone > 2 ? QStringList{"Alarmierung ", "Lagemeldung"} : kBuiltInTypes));
        // The banner is hidden only once typen.txt was read, since the full set's first type is
        // "Alarmierung ".
        QCOMPARE(target.bannerHidden, stepsDone > 2);
        QCOMPARE(target.lists[PickList::Channel],
                 (stepsDone > 3 ? QStringList{"Kanal 401", "DMO 1"} : kBuiltInChannels));
        // No row in any case: either fahrzeuge.txt is never reached, or it is the failing file and
        // fails before addStations.
        QCOMPARE(target.stations.count(), 0);
    }

    // An exception thrown by the target while adding stations is reported as a failure of
    // fahrzeuge.txt, with the exception's message as reason.
    void failureWhileFillingStations()
    {
        QTemporaryDir dir;
        writeFullSet(dir.path());
        FakeTarget target;
        target.failAtStation = 1;
        const auto failure = masterdata::loadMasterData(dir.path(), target);
        QVERIFY2(failure, describe(failure).constData());
        QCOMPARE(failure->file, "fahrzeuge.txt");
        QCOMPARE(failure->reason, "table full");
        // The row added before the throw remains, so a failed step is not rolled back.
        QCOMPARE(target.stationRows(), QStringList{"Florian Bergheim 3/44-1"});
        QCOMPARE(target.lists[PickList::Channel], (QStringList{"Kanal 401", "DMO 1"}));
    }

    // Hidden only when the first entry is exactly "Alarmierung " with one trailing blank and
    // matching case. The entry is taken after line ends and a leading BOM are handled.
    void bannerRule_data()
    {
        QTest::addColumn<QByteArray>("types");
        QTest::addColumn<bool>("hidden");

        QTest::addRow("with the blank") << QByteArray("Alarmierung \nSpruch\n") << true;
        QTest::addRow("without the blank") << QByteArray("Alarmierung\nSpruch\n") << false;
        QTest::addRow("empty file") << QByteArray() << false;
        QTest::addRow("two blanks") << QByteArray("Alarmierung  \n") << false;
        QTest::addRow("lower case") << QByteArray("alarmierung \n") << false;
        // The CR belongs to the CR LF line end, so the entry is "Alarmierung " without a trailing
        // CR.
        QTest::addRow("CR LF does not stick") << QByteArray("Alarmierung \r\n") << true;
        QTest::addRow("no line end") << QByteArray("Alarmierung ") << true;
        QTest::addRow("after a BOM") << QByteArray("\xEF\xBB\xBF"
                                                   "Alarmierung \n")
                                     << true;
        // The empty first line makes the first entry "", which does not match.
        QTest::addRow("not first") << QByteArray("\nAlarmierung \n") << false;
    }

    void bannerRule()
    {
        QFETCH(QByteArray, types);
        QFETCH(bool, hidden);
        QTemporaryDir dir;
        writeFullSet(dir.path());
        writeFile(dir.path(), "typen.txt", types);
        FakeTarget target;
        const auto failure = masterdata::loadMasterData(dir.path(), target);
        QVERIFY2(!failure, describe(failure).constData());
        QCOMPARE(target.bannerHidden, hidden);
        // The Type list equals readEntries on the same bytes, so the loader neither sorts nor
        // trims it.
        QCOMPARE(target.lists[PickList::Type], masterdata::readEntries(types));
    }

    // The empty line becomes an empty call sign that sorts first. The duplicate 3/44-1 is kept
    // twice. The last line has no line end and is still read.
    void vehiclesSortedByCallSign()
    {
        QTemporaryDir dir;
        writeFullSet(dir.path());
        writeFile(dir.path(), "fahrzeuge.txt",
                  "Rotkreuz Bergheim 71/83-1\r\n"
                  "Florian Bergheim 3/44-1\r\n"
                  "\r\n"
                  "Florian Bergheim 1/11-1\r\n"
                  "Florian Bergheim 3/44-1\r\n"
                  "Christoph 8");
        FakeTarget target;
        const auto failure = masterdata::loadMasterData(dir.path(), target);
        QVERIFY2(!failure, describe(failure).constData());
        QCOMPARE(
            target.stationRows(),
            (QStringList{"", "Christoph 8", "Florian Bergheim 1/11-1", "Florian Bergheim 3/44-1",
                         "Florian Bergheim 3/44-1", "Rotkreuz Bergheim 71/83-1"}));
    }

    // Each kind selects a setup in badFiles. readable false means readMasterDataFile must throw
    // journal::Error; otherwise entries gives the expected result.
    void badFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("entries");

        QTest::addRow("missing") << "missing" << false << QStringList{};
        QTest::addRow("directory") << "directory" << false << QStringList{};
        QTest::addRow("pipe") << "pipe" << false << QStringList{};
        QTest::addRow("link to a device") << "device" << false << QStringList{};
        QTest::addRow("dangling link") << "dangling" << false << QStringList{};
        QTest::addRow("too large") << "huge sparse" << false << QStringList{};
        QTest::addRow("no read permission") << "unreadable" << false << QStringList{};
        QTest::addRow("link to a file") << "link" << true << QStringList{"Florian 1", "Florian 2"};
        QTest::addRow("invalid bytes") << "invalid" << true << QStringList{"\u00FF\u00FE", "Öl"};
        QTest::addRow("NUL in the middle") << "nul" << true << QStringList{"Florian 1", "Flo"};
    }

    // Every case uses fahrzeuge.txt in a fresh folder. The setups rely on POSIX calls (mkfifo,
    // access, symlinks to /dev).
    void badFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        QFETCH(QStringList, entries);

        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QString name = "fahrzeuge.txt";
        const QString path = dir.filePath(name);
        if (kind == "directory") {
            QVERIFY(dir.mkdir(name));
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(dir.filePath("gone.txt"), path));
        } else if (kind == "huge sparse") {
            writeFile(dir, name, "Florian 1\n");
            // Extending the file with resize makes its size one byte over kMaxFileSize without
            // writing that much data.
            QVERIFY(QFile::resize(path, masterdata::kMaxFileSize + 1));
        } else if (kind == "unreadable") {
            writeFile(dir, name, "Florian 1\n");
            // Leaves only the owner's write permission. A process that may read any file still
            // opens it, so the test is skipped when access reports read permission.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            if (::access(QFile::encodeName(path).constData(), R_OK) == 0)
                QSKIP("running with the right to read any file");
        } else if (kind == "link") {
            writeFile(dir, "echt.txt", "Florian 1\nFlorian 2\n");
            QVERIFY(QFile::link(dir.filePath("echt.txt"), path));
        } else if (kind == "invalid") {
            // 0xFF and 0xFE are not valid UTF-8, so the whole file is read as Windows-1252,
            // including 0xD6 in the second line.
            writeFile(dir, name, "\xFF\xFE\r\n\xD6l");
        } else if (kind == "nul") {
            // 21 bytes, so the NUL inside "Florian 2" is included and the text ends there.
            writeFile(dir, name, QByteArray("Florian 1\nFlo\0rian 2\n", 21));
        }

        if (readable) {
            QCOMPARE(masterdata::readMasterDataFile(dir, name), entries);
        } else {
            QVERIFY_THROWS_EXCEPTION(journal::Error, masterdata::readMasterDataFile(dir, name));
        }
    }

    // Builds lines copies of "F" plus end, then appends last without a line end. A non-empty last
    // counts as one more entry.
    void entryLimit_data()
    {
        QTest::addColumn<qint64>("lines");
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QByteArray>("last");
        const qint64 limit = masterdata::kMaxEntries;
        QTest::addRow("exactly the limit, every line ended")
            << limit << QByteArray("\n") << QByteArray();
        QTest::addRow("exactly the limit, CR LF") << limit << QByteArray("\r\n") << QByteArray();
        QTest::addRow("exactly the limit, the last line not ended")
            << limit - 1 << QByteArray("\n") << QByteArray("letzte");
        // limit + 1 ended lines give one entry more than allowed.
        QTest::addRow("one more: an empty line") << limit + 1 << QByteArray("\n") << QByteArray();
        // After the final CR, the "x" is an entry of its own, so limit lines plus "x" give limit +
        // 1.
        QTest::addRow("one more: text after the last end")
            << limit << QByteArray("\r") << QByteArray("x");
    }

    void entryLimit()
    {
        QFETCH(qint64, lines);
        QFETCH(QByteArray, end);
        QFETCH(QByteArray, last);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        const QByteArray line = "F" + end;
        QByteArray bytes;
        // Reserving up front avoids reallocating while up to kMaxEntries lines are appended.
        bytes.reserve(line.size() * lines + last.size());
        for (qint64 i = 0; i < lines; ++i)
            bytes += line;
        bytes += last;
        writeFile(dir, "fahrzeuge.txt", bytes);
        // The same count the reader should produce. Above kMaxEntries the whole file is refused
        // and no partial list is returned.
        const qint64 entries = lines + (last.isEmpty() ? 0 : 1);
        if (entries > masterdata::kMaxEntries) {
            QVERIFY_THROWS_EXCEPTION(journal::Error,
                                     masterdata::readMasterDataFile(dir, "fahrzeuge.txt"));
            return;
        }
        const QStringList read = masterdata::readMasterDataFile(dir, "fahrzeuge.txt");
        QCOMPARE(read.size(), entries);
        QCOMPARE(read.last(), last.isEmpty() ? QString("F") : QString(last));
    }

    // The test passes only if kMaxEntries is at least 1,000,001, because the whole file must be
    // read.
    void millionLines()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        QByteArray bytes;
        for (int i = 0; i < 1'000'000; ++i)
            bytes += "Ereignis " + QByteArray::number(i) + (i % 2 ? "\r\n" : "\n");
        bytes += "letzte Zeile ohne Zeilenende";
        writeFile(dir, "ereignisse.txt", bytes);

        const QStringList entries = masterdata::readMasterDataFile(dir, "ereignisse.txt");
        QCOMPARE(entries.size(), 1'000'001);
        QCOMPARE(entries[0], "Ereignis 0");
        QCOMPARE(entries[999'999], "Ereignis 999999");
        QCOMPARE(entries.last(), "letzte Zeile ohne Zeilenende");
    }
};

// No GUI is needed, since FakeTarget replaces the window.
QTEST_GUILESS_MAIN(TestMasterData)
#include "tst_masterdata.moc"

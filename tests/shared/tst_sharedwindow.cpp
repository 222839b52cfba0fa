// SPDX-License-Identifier: GPL-3.0-or-later
// The real window as one seat of a shared operation, a seat process as the other, on a real
// server: what one enters appears at the other without disturbing what the operator there is
// doing, and a server that goes away and comes back loses nothing.

#include "journal/Columns.h"
#include "ModalAnswers.h"
#include "PgServer.h"
#include "protocol/ProtocolBuilder.h"
#include "SeatProcess.h"
#include "SeatWindow.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

#include <memory>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

namespace
{

// Closes the next message box and keeps its text.
std::shared_ptr<QString> closeNextBox(testing::ModalAnswers& answers)
{
    auto text = std::make_shared<QString>();
    answers.push([text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            *text = box->text();
        modal->close();
    });
    return text;
}

} // namespace

class TestSharedWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoSeatsOneRecord();

private:
    PgServer m_server;
    QTemporaryDir m_files;
};

void TestSharedWindow::initTestCase()
{
    ui::setUpApplication(*qApp);
    bool missing = false;
    const QString failure = m_server.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(m_server.exec("postgres", "CREATE DATABASE fenster"), QString());
}

void TestSharedWindow::twoSeatsOneRecord()
{
    testing::ModalAnswers answers;
    const QString connection = m_server.connection("fenster");
    SeatProcess other(QStringLiteral(SEAT_PROGRAM), m_files.filePath("other"), connection,
                      {"Florian 1", "Florian 2"});
    QVERIFY(!other.waitForPrefix("ready ").isEmpty());
    other.send({"radio", "Erste vom anderen Platz"});
    QVERIFY(other.waitForRows(1));

    qputenv("SPRECHKLADDE_DATENBANK", connection.toUtf8());
    QVERIFY(QDir().mkpath(m_files.filePath("work")));
    QDir::setCurrent(m_files.filePath("work"));
    TForm1 form;
    form.recordInto(m_files.filePath("state"));
    // The working folder has no master data: the box that says so is closed as it comes.
    auto startBox = closeNextBox(answers);
    form.showMaximized();
    QVERIFY2(startBox->startsWith(QStringLiteral("Fehler beim Einlesen")), qPrintable(*startBox));
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(panelText(form), QStringLiteral("Gemeinsam"));
    auto& log = form.ui.lv->table();
    QCOMPARE(log.count(), 1);
    QCOMPARE(form.ui.wache->table().count(), 2);

    // The operator selects the first row and starts typing; the other seat enters meanwhile.
    form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
    form.ui.lv->selectRow(0);
    form.ui.er->setFocus();
    testing::typeText(form.ui.er, "Hal");
    other.send({"radio", "Zweite vom anderen Platz"});
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 2, 10000);
    QCOMPARE(log.caption(1), QStringLiteral("2"));
    QCOMPARE(form.ui.er->currentText(), QStringLiteral("Hal"));
    QVERIFY(form.ui.er->hasFocus());
    QCOMPARE(form.ui.lv->selectedRow(), 0);

    testing::typeText(form.ui.er, "lo");
    QTest::keyClick(form.ui.er, Qt::Key_Return);
    QTest::keyClick(form.ui.typ, Qt::Key_Return);
    QTest::keyClick(form.ui.uber, Qt::Key_Return);
    // Shown when the server's order comes back.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 3, 10000);
    QCOMPARE(log.caption(2), QStringLiteral("3"));
    QCOMPARE(log.subItem(2, 3), QStringLiteral("Hallo"));
    QVERIFY(other.waitForRows(3));

    // The server goes away while the operator types a message: the notice comes where it
    // takes no key, and the keys go on into the fields.
    int boxes = 0;
    answers.otherwise([&boxes](QWidget* modal) {
        ++boxes;
        modal->close();
    });
    form.ui.er->setFocus();
    testing::typeText(form.ui.er, "Allein");
    QVERIFY(m_server.stop());
    QTRY_VERIFY_WITH_TIMEOUT(noticeText(form).startsWith(
                                 QStringLiteral("Verbindung zum gemeinsamen Einsatz unterbrochen")),
                             10000);
    QCOMPARE(panelText(form), QStringLiteral("Nicht verbunden"));
    QVERIFY(form.ui.er->hasFocus());
    testing::typeText(form.ui.er, " 1");
    QTest::keyClick(form.ui.er, Qt::Key_Return);
    QTest::keyClick(form.ui.typ, Qt::Key_Return);
    QTest::keyClick(form.ui.uber, Qt::Key_Return);
    QCOMPARE(log.count(), 4);
    QCOMPARE(log.subItem(3, 3), QStringLiteral("Allein 1"));
    for (const char* text : {"Allein 2", "Allein 3"}) {
        form.ui.er->setEditText(QString::fromLatin1(text));
        form.xpButton2Click();
    }
    QCOMPARE(log.count(), 6);
    QVERIFY(!other.waitForPrefix("status Nicht verbunden").isEmpty());
    other.send({"burst", "Anderer allein ", "2"});
    QVERIFY(other.waitForRows(5));

    bool missing = false;
    QCOMPARE(m_server.start(missing), QString());
    QTRY_COMPARE_WITH_TIMEOUT(panelText(form), QStringLiteral("Gemeinsam"), 30000);
    QVERIFY(!other.waitForPrefix("status Gemeinsam").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        noticeText(form).startsWith(QStringLiteral("Wieder mit dem gemeinsamen Einsatz verbunden")),
        10000);
    QCOMPARE(boxes, 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 8, 30000);
    QVERIFY(other.waitForRows(8));

    // Both seats build the same protocol, with every message once.
    const QString path = m_files.filePath("other.txt");
    other.send({"dump", path});
    QVERIFY(!other.waitForPrefix("dumped").isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString dumped = QString::fromUtf8(file.readAll());
    const QString protocol = protocol::buildProtocol(form.operation()).text();
    // Line for line, so that a difference is shown where it is.
    QCOMPARE(dumped.left(dumped.indexOf(QStringLiteral("\n--\n")) + 1).split(QLatin1Char('\n')),
             protocol.split(QLatin1Char('\n')));
    for (const char* text :
         {"Erste vom anderen Platz", "Zweite vom anderen Platz", "Hallo", "Allein 1", "Allein 2",
          "Allein 3", "Anderer allein 0", "Anderer allein 1"})
        QCOMPARE(protocol.count(QString::fromLatin1(text)), 1);
    for (int row = 0; row < log.count(); ++row)
        QCOMPARE(log.caption(row), QString::number(row + 1));
    // Each row keeps the seat the server recorded for its command and the time the server
    // accepted it, also the rows this seat showed before the server had them.
    QStringList desks, instants;
    for (int row = 0; row < log.count(); ++row) {
        desks.append(journal::cell(log, row, journal::RadioLogColumn::Desk));
        instants.append(journal::cell(log, row, journal::RadioLogColumn::Instant));
    }
    const QString messages = QStringLiteral(" FROM sprechkladde_command WHERE kind = %1")
                                 .arg(journal::encode(journal::command::RadioMessage{}).kind);
    QCOMPARE(desks.join(','),
             m_server.exec("fenster", "SELECT string_agg(seat, ',' ORDER BY seq)" + messages));
    QCOMPARE(instants.join(','),
             m_server.exec("fenster", "SELECT string_agg(to_char(accepted_at AT TIME ZONE 'UTC',"
                                      " 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), ',' ORDER BY seq)" +
                                          messages));

    // The other seat is still in: closing here leaves the operation to it.
    answers.push([](QWidget* modal) {
        if (auto* yes = testing::buttonNamed(modal, QStringLiteral("&Ja")))
            yes->click();
    });
    QVERIFY(form.close());
    QCOMPARE(m_server.exec("fenster", "SELECT count(*) FROM sprechkladde_operation WHERE "
                                      "closed_at IS NULL"),
             QStringLiteral("1"));
}

QTEST_MAIN(TestSharedWindow)
#include "tst_sharedwindow.moc"

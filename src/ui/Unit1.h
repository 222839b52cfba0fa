// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/LocalSink.h"
#include "journal/Operation.h"
#include "journal/ReportTimes.h"
#include "platform/ExceptionGuard.h"
#include "store/CommandScope.h"
#include "ui_Unit1.h"

#include <functional>
#include <memory>
#include <optional>
#include <QMainWindow>

class QAbstractButton;
class QKeyEvent;
class QPrinter;

class QSessionManager;
class Tinfo;
namespace shared
{
class Link;
}
namespace protocol
{
class OutputJob;
}
namespace ui
{
class BackgroundExport;
class FindBar;
class PrintNotice;
} // namespace ui

// The main window: the operation header, the radio log and its entry, orders and vehicles.
// The record lives in its operation, which the fields and the lists show.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    Ui::TForm1 ui;

    journal::Operation& operation() { return m_operation; }

    void FormCreate();
    void FormShow();
    // The second step of the first-show sequence: the pick lists and the station list from the
    // master data files in the current directory.
    void loadMasterData();
    // Returns whether the window may close.
    bool FormCloseQuery();

    void xpButton2Click();
    void erKeyDown(int key, Qt::KeyboardModifiers shift);
    void typKeyDown(int key, Qt::KeyboardModifiers shift);
    void uberKeyDown(int key, Qt::KeyboardModifiers shift);

    void xpButton1Click();
    void auftrKeyDown(int key, Qt::KeyboardModifiers shift);
    void Auftraglschen1Click();
    void Textbearbeiten1Click();
    void Priorittfestlegen1Click();

    void xpButton3Click();
    void Lschen1Click();
    void IndenEinsatzbernehmen1Click();
    void AusdemEinsatzlschen1Click();
    void Rckmeldung1Click();
    // "Letzte Meldung" beside the deployed vehicles: the interval, and the list drawn afresh
    // (which it is by itself at every whole minute).
    void Rckmeldefrist1Click();
    void updateReportTimes();

    void Berichtigen1Click();
    // "&Ablösung…": another operator takes this desk, after a summary of what they take over.
    void Ablsung1Click();

    void Vorschau1Click();
    void Speichern1Click();
    void Drucken1Click();
    // The protocol as a PDF, and the record as three CSV files, written on a thread of their own
    // while the window goes on.
    void AlsPDFspeichern1Click();
    void ExportierenCSV1Click();
    // Ends once every export started has ended.
    ui::BackgroundExport& exports() { return *m_exports; }
    // "Drucken abbrechen": the print that runs beside the window stops at its next page.
    void Druckenabbrechen1Click();
    bool isPrinting() const { return m_printJob != nullptr; }
    void Info1Click();

    // Ctrl+F: the find bar under the radio log, with the call sign of the vehicle chosen in the
    // vehicle list that holds the focus.
    void findInRadioLog();

    // The info dialog of the first-show sequence and of "&Info"; the program entry owns it.
    void setInfo(Tinfo* dialog) { m_info = dialog; }
    // The durable record of this run in `stateFolder`, owned by the program entry; it also
    // tells where records of earlier runs are found. Without one nothing is recorded.
    void setRecording(store::Recording* recording, const QString& stateFolder);
    // The window keeps its own record in `stateFolder`, started once the info dialog of the
    // first showing is closed, so that nothing delays the dialog.
    void recordInto(const QString& stateFolder) { m_stateFolder = stateFolder; }
    // Where the protocol of an operation goes when the operator closes it; without a folder
    // nothing is kept on closing.
    void archiveInto(const QString& folder) { m_archiveFolder = folder; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void commitData(QSessionManager& manager);
    // The print set up in the dialog, on a thread of its own, of the document built now.
    // Without a fingerprint the pages carry no seal.
    void startPrint(std::unique_ptr<QPrinter> printer, const std::optional<QString>& fingerprint);
    ui::PrintNotice& printNotice();
    // Before the window closes: a running print is waited for or stopped, as the operator
    // chooses.
    void settlePrintBeforeClosing();
    // Tab order, accelerators, F10 and the splitters, as the operator's keyboard expects them.
    void setUpKeyboard();
    void setUpSplitters();
    // The radio log's popup menu, made here rather than in the form.
    void setUpCorrection();
    void setUpReportTimes();
    // "Zeichen" after the form's columns of the radio log, and "&Ablösung…" in "&Datei".
    void setUpHandOver();
    // The button of the page holding `focus` whose accelerator `key` is, if any.
    QAbstractButton* pageButtonFor(const QObject* focus, const QKeyEvent& key) const;
    // The first step of the first-show sequence.
    void showInfoAtStart();
    // The operator confirmed the end: the protocol goes into the archive, and only then the
    // record is deleted. A failure keeps the record for the next start.
    void endOperation();
    // Writes the header of the operation into the fields.
    void showHeader();
    void warnRecordingOff(const QString& reason);
    // Hands the command to the sink; tells the operator why it was refused where only the
    // operator can help. Returns whether it applied (or went to the shared operation).
    bool submit(const journal::Command& command);
    // The file name for saving or exporting the protocol, after the prompt with `caption`: none
    // when the prompt was cancelled, the name refused, or the operator keeps an existing file.
    // `files` gives the files the typed name stands for.
    std::optional<QString> askFileName(const QString& caption,
                                       const std::function<QStringList(const QString&)>& files);
    // An export that failed on its thread, told as every command's failure is.
    void reportExportFailure(const QString& error);

    // Every command runs through this: errors are shown, and what it changes is recorded as one
    // transaction.
    template <class Handler> void command(Handler&& handler)
    {
        platform::guarded(this, [&] {
            if (!m_recording)
                return handler();
            store::CommandScope scope(*m_recording);
            handler();
        });
    }

    journal::Operation m_operation;
    bool m_shown = false;
    // The height the operator gave the upper page control; the lower splitter keeps it.
    int m_topPagesHeight = 97;
    // A log-out already confirmed must not ask again when the session then closes the window.
    bool m_closeConfirmed = false;
    Tinfo* m_info = nullptr;
    store::Recording* m_recording = nullptr;
    std::unique_ptr<store::Recording> m_ownRecording;
    QString m_stateFolder;
    QString m_archiveFolder;
    bool m_warnedRecordingOff = false;
    // This seat's part in a shared operation, for joining and leaving it.
    shared::Link* m_shared = nullptr;
    journal::LocalSink m_local{m_operation};
    // Where the commands go: the local operation, or the shared one once joined.
    journal::CommandSink* m_sink = &m_local;
    journal::ReportTimes m_reportTimes{m_operation};
    ui::FindBar* m_findBar = nullptr;
    ui::BackgroundExport* m_exports = nullptr;
    protocol::OutputJob* m_printJob = nullptr;
    ui::PrintNotice* m_printNotice = nullptr;
    QAction* m_cancelPrint = nullptr;
};

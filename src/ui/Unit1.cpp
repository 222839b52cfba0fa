// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"

#include "journal/Columns.h"
#include "journal/Corrections.h"
#include "journal/HandOver.h"
#include "journal/Stamps.h"
#include "masterdata/LoadSequence.h"
#include "platform/Centring.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionGuard.h"
#include "platform/HotTracking.h"
#include "platform/InputBox.h"
#include "platform/KeyDownFilter.h"
#include "platform/LineEdit.h"
#include "platform/PaperSize.h"
#include "platform/Pictures.h"
#include "platform/WholePrintDialog.h"
#include "protocol/CsvExport.h"
#include "protocol/OutputJob.h"
#include "protocol/PdfExport.h"
#include "protocol/Printing.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "protocol/SigningKey.h"
#include "shared/Link.h"
#include "store/Recording.h"
#include "ui/BackgroundExport.h"
#include "ui/FindBar.h"
#include "ui/NoticeBand.h"
#include "ui/PrintNotice.h"
#include "ui/RecordWarning.h"
#include "ui/Recovery.h"
#include "ui/SharedSeat.h"
#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintEngine>
#include <QPrinter>
#include <QPushButton>
#include <QSessionManager>
#include <QShortcut>
#include <QSplitterHandle>
#include <QTabBar>

using namespace journal::command;

namespace
{

const QString kCloseQuestion = QStringLiteral("Trelvo Sprechkladde 2.0 wirklich beenden?");

// Whatever the dialog took over, the job holds every page: no range, and none of the CUPS
// options that select pages.
void keepWhole(QPrinter& printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges({});
    // Where Qt's CUPS engine keeps the job's options, as name-value pairs.
    const auto cupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    const QStringList options = printer.printEngine()->property(cupsOptions).toStringList();
    QStringList kept;
    for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
        if (options.at(i) != QLatin1String("page-ranges") &&
            options.at(i) != QLatin1String("page-set"))
            kept << options.at(i) << options.at(i + 1);
    }
    if (kept.size() != options.size())
        printer.printEngine()->setProperty(cupsOptions, kept);
}

// Runs on the print's own thread. What a stopped print wrote into a file goes: half a
// protocol is no protocol.
void printOnThread(const protocol::Document& doc, QPrinter& printer, protocol::JobControl& control,
                   const std::optional<QString>& fingerprint)
{
    const bool toFile =
        printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    try {
        const protocol::RunningHash hash = protocol::runningHashOf(doc);
        const protocol::FooterSeal seal{hash, fingerprint.value_or(QString())};
        protocol::printDocument(doc, printer, fingerprint ? &seal : nullptr, &control);
    } catch (const protocol::JobCancelled&) {
        if (toFile)
            QFile::remove(printer.outputFileName());
        throw;
    } catch (const journal::Error& failure) {
        if (toFile)
            throw protocol::pdfFileFailure(printer.outputFileName(), failure);
        throw;
    }
    if (toFile)
        protocol::checkPdfFile(printer.outputFileName());
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    ui.setupUi(this);
    // The form gives the restored window's client area, which lies below the menu bar; Qt's
    // window holds the menu bar too. The frame's top left corner goes where the form says.
    resize(width(), height() + ui.MainMenu1->sizeHint().height());
    move(210, 154);
    ui.URLImage1->setPixmap(platform::picture(QStringLiteral(":/pictures/banner.png")));

    setUpSplitters();
    for (int width : {100, 100, 50}) {
        auto* panel = new QLabel(ui.StatusBar1);
        panel->setFixedWidth(width);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui.StatusBar1->addWidget(panel);
    }

    ui.lv->setTable(m_operation.radioLog());
    ui.alv->setTable(m_operation.orders());
    ui.wache->setTable(m_operation.station());
    ui.einsatz->setTable(m_operation.deployed());
    using Field = journal::Operation::Field;
    // The start stamps are the operation's own; what the operator types is a command. A field
    // that shows what the record holds already (written there from the record) says nothing.
    const auto stamp = [this](Field field) {
        return [this, field](const QString& text) { m_operation.setField(field, text); };
    };
    const auto typed = [this](Field field) {
        return [this, field](const QString& text) {
            if (text != m_operation.field(field))
                platform::guarded(this, [&] { submit(SetField{field, text}); });
        };
    };
    connect(ui.eort, &QLineEdit::textChanged, this, typed(Field::Location));
    connect(ui.st, &QComboBox::editTextChanged, this, typed(Field::Keyword));
    connect(ui.dat, &QLineEdit::textChanged, this, stamp(Field::Date));
    connect(ui.uhr, &QLineEdit::textChanged, this, stamp(Field::Time));

    ui.wache->setPopupMenu(ui.PopupMenu1);
    ui.alv->setPopupMenu(ui.PopupMenu2);
    ui.einsatz->setPopupMenu(ui.PopupMenu3);

    connect(ui.xpButton2, &QPushButton::clicked, this, &TForm1::xpButton2Click);
    connect(ui.xpButton1, &QPushButton::clicked, this, &TForm1::xpButton1Click);
    connect(ui.xpButton3, &QPushButton::clicked, this, &TForm1::xpButton3Click);
    new platform::KeyDownFilter(ui.er, [this](int k, Qt::KeyboardModifiers m) { erKeyDown(k, m); });
    new platform::KeyDownFilter(ui.typ,
                                [this](int k, Qt::KeyboardModifiers m) { typKeyDown(k, m); });
    new platform::KeyDownFilter(ui.uber,
                                [this](int k, Qt::KeyboardModifiers m) { uberKeyDown(k, m); });
    new platform::KeyDownFilter(ui.auftr,
                                [this](int k, Qt::KeyboardModifiers m) { auftrKeyDown(k, m); });

    connect(ui.Speichern1, &QAction::triggered, this, &TForm1::Speichern1Click);
    connect(ui.Drucken1, &QAction::triggered, this, &TForm1::Drucken1Click);
    connect(ui.AlsPDFspeichern1, &QAction::triggered, this, &TForm1::AlsPDFspeichern1Click);
    connect(ui.ExportierenCSV1, &QAction::triggered, this, &TForm1::ExportierenCSV1Click);
    // Only while a print runs; it has no shortcut, so that no key stops a print by mistake.
    m_cancelPrint = new QAction(QStringLiteral("Drucken abbre&chen"), this);
    m_cancelPrint->setObjectName(QStringLiteral("Druckenabbrechen1"));
    m_cancelPrint->setVisible(false);
    ui.Datei1->insertAction(ui.N1, m_cancelPrint);
    connect(m_cancelPrint, &QAction::triggered, this, &TForm1::Druckenabbrechen1Click);
    connect(ui.Beenden1, &QAction::triggered, this, &QWidget::close);
    connect(ui.Info1, &QAction::triggered, this, &TForm1::Info1Click);
    connect(ui.Lschen1, &QAction::triggered, this, &TForm1::Lschen1Click);
    connect(ui.IndenEinsatzbernehmen1, &QAction::triggered, this,
            &TForm1::IndenEinsatzbernehmen1Click);
    connect(ui.Auftraglschen1, &QAction::triggered, this, &TForm1::Auftraglschen1Click);
    connect(ui.Textbearbeiten1, &QAction::triggered, this, &TForm1::Textbearbeiten1Click);
    connect(ui.Priorittfestlegen1, &QAction::triggered, this, &TForm1::Priorittfestlegen1Click);
    connect(ui.AusdemEinsatzlschen1, &QAction::triggered, this, &TForm1::AusdemEinsatzlschen1Click);
    connect(ui.Rckmeldung1, &QAction::triggered, this, &TForm1::Rckmeldung1Click);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &TForm1::commitData);
    setUpKeyboard();
    setUpCorrection();
    setUpReportTimes();
    setUpHandOver();

    m_findBar = new ui::FindBar(*ui.lv);
    m_exports = new ui::BackgroundExport(this);
    // Wherever the focus is in the window, also in a field whose own keys would take it.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this), &QShortcut::activated, this,
            &TForm1::findInRadioLog);

    FormCreate();
}

void TForm1::setUpSplitters()
{
    ui.Splitter2->handle(1)->setCursor(Qt::IBeamCursor);
    ui.Splitter1->handle(1)->setCursor(Qt::SizeVerCursor);
    ui.Splitter1->setStretchFactor(0, 1);
    ui.Splitter1->setStretchFactor(1, 0);
    ui.Splitter2->setStretchFactor(0, 0);
    ui.Splitter2->setStretchFactor(1, 1);
    ui.Splitter2->setSizes({m_topPagesHeight, 200});
    ui.Splitter1->setSizes({300, 131});
    // The splitter's own limit for the list between them.
    constexpr int kListMinimum = 30;
    ui.lv->setMinimumHeight(kListMinimum);
    connect(ui.Splitter2, &QSplitter::splitterMoved, this,
            [this](int position) { m_topPagesHeight = position; });
    // The lower splitter trades space between the radio log and the lower pages only: the
    // upper pages keep their height, and it stops where the radio log would get too small.
    connect(ui.Splitter1, &QSplitter::splitterMoved, this, [this] {
        const QList<int> outer = ui.Splitter1->sizes();
        const int group = outer.value(0);
        const int handle = ui.Splitter2->handleWidth();
        const int top = m_topPagesHeight;
        const int list = group - handle - top;
        if (list < kListMinimum) {
            const int total = group + outer.value(1);
            const int needed = top + handle + kListMinimum;
            ui.Splitter1->setSizes({needed, total - needed});
            ui.Splitter2->setSizes({top, kListMinimum});
        } else {
            ui.Splitter2->setSizes({top, list});
        }
    });
}

bool TForm1::focusNextPrevChild(bool next)
{
    // The window's order runs through the page controls' tab bars, and only the shown page's
    // controls take part. Kept here rather than in Qt's focus chain, which the page controls
    // and the splitters' handles, made when first shown, tie in knots.
    QWidget* const chain[] = {ui.lv,    ui.PageControl1->tabBar(),
                              ui.eort,  ui.st,
                              ui.dat,   ui.uhr,
                              ui.er,    ui.uber,
                              ui.typ,   ui.ub,
                              ui.auftr, ui.PageControl2->tabBar(),
                              ui.wache, ui.einsatz,
                              ui.alv,   m_findBar->field()};
    const int count = int(std::size(chain));
    const QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < count && focus; ++i) {
        if (chain[i] == focus || chain[i]->isAncestorOf(focus))
            at = i;
    }
    if (at < 0)
        return QMainWindow::focusNextPrevChild(next);
    for (int step = 1; step < count; ++step) {
        QWidget* candidate = chain[(at + (next ? step : count - step)) % count];
        if (candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

void TForm1::setUpKeyboard()
{

    // Tabs highlight under the mouse, readably on light and dark desktops alike.
    for (QTabWidget* pages : {ui.PageControl1, ui.PageControl2})
        platform::setHotTracking(pages->tabBar());

    // F10 puts the focus on the menu bar, as Alt alone does.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { ui.MainMenu1->setActiveAction(ui.MainMenu1->actions().value(0)); });

    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

QAbstractButton* TForm1::pageButtonFor(const QObject* focus, const QKeyEvent& key) const
{
    if (key.modifiers() != Qt::AltModifier || !focus->isWidgetType())
        return nullptr;
    const auto* widget = static_cast<const QWidget*>(focus);
    if (widget->window() != this)
        return nullptr;
    const QKeyCombination pressed(key.modifiers(), Qt::Key(key.key()));
    for (const QTabWidget* pages : {ui.PageControl1, ui.PageControl2}) {
        const QWidget* page = pages->currentWidget();
        if (!page || !page->isAncestorOf(widget))
            continue;
        for (TxpButton* button : page->findChildren<TxpButton*>()) {
            const QKeySequence accelerator = QKeySequence::mnemonic(button->text());
            if (!accelerator.isEmpty() && accelerator[0] == pressed && button->isVisible() &&
                button->isEnabled())
                return button;
        }
    }
    return nullptr;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // With the focus inside a page, its button's letter clicks that button; the same letter of
    // a tab would switch the page away instead.
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyPress) {
        if (QAbstractButton* button =
                pageButtonFor(watched, *static_cast<const QKeyEvent*>(event))) {
            event->accept();
            if (type == QEvent::KeyPress)
                button->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormCreate()
{
    platform::guarded(this, [this] {
        ui.dat->setText(journal::dateStamp());
        ui.uhr->setText(journal::timeStamp());
    });
}

void TForm1::showEvent(QShowEvent* event)
{
    // Runs before the window is mapped, so whatever the sequence shows comes first.
    if (!m_shown) {
        m_shown = true;
        FormShow();
        ui.lv->setFocus();
    }
    QMainWindow::showEvent(event);
}

void TForm1::FormShow()
{
    bool infoClosed = false;
    platform::guarded(this, [&] {
        showInfoAtStart();
        infoClosed = true;
    });
    if (!m_recording && !m_stateFolder.isEmpty()) {
        m_ownRecording = std::make_unique<store::Recording>(m_stateFolder);
        setRecording(m_ownRecording.get(), m_stateFolder);
    }
    // An error in the first step skips the second; the window is shown all the same.
    if (infoClosed)
        loadMasterData();
    // The shared record is the recovery of a seat that takes part in one.
    m_shared = ui::joinSharedOperation(
        this, ui, m_operation, m_stateFolder, m_archiveFolder,
        [this](const std::function<void()>& change) { command(change); },
        [this](const std::function<void()>& change) {
            if (m_recording)
                m_recording->commitWithoutWaiting();
            command(change);
        });
    if (m_shared)
        m_sink = m_shared;
    platform::guarded(this, [this] {
        if (!m_shared && m_recording &&
            ui::offerRecovery(this, *m_recording, m_operation, m_stateFolder))
            showHeader();
    });
    if (m_recording) {
        m_recording->setStartingUp(false);
        if (!m_recording->isActive())
            warnRecordingOff(m_recording->failureReason());
    }
}

void TForm1::setRecording(store::Recording* recording, const QString& stateFolder)
{
    m_recording = recording;
    m_stateFolder = stateFolder;
    if (!recording)
        return;
    recording->setStartingUp(true);
    // Over the bottom of the radio log, on a single seat and a shared one alike.
    ui::NoticeBand& notices = ui::NoticeBand::of(*ui.lv);
    notices.add(new ui::RecordWarning(*recording, &notices));
    // With what FormCreate stamped before there was a record.
    command([this] { m_recording->attach(m_operation); });
}

void TForm1::showHeader()
{
    LineEdit::setTextOf(ui.eort, m_operation.location());
    LineEdit::setTextOf(ui.st->lineEdit(), m_operation.keyword());
    ui.dat->setText(m_operation.startDate());
    ui.uhr->setText(m_operation.startTime());
}

void TForm1::warnRecordingOff(const QString& reason)
{
    if (m_warnedRecordingOff)
        return;
    m_warnedRecordingOff = true;
    platform::showMessage(this, QStringLiteral("Die Aufzeichnung für die Wiederherstellung nach "
                                               "einem Absturz kann nicht geschrieben werden. %1 "
                                               "Sprechkladde versucht es weiter; der rote Hinweis "
                                               "unten im Fenster bleibt, bis sie wieder "
                                               "vollständig ist.")
                                    .arg(reason));
}

void TForm1::showInfoAtStart()
{
    if (m_info)
        m_info->exec();
}

void TForm1::loadMasterData()
{
    // The controls as the load sequence sees them.
    class Controls final : public masterdata::MasterDataTarget
    {
    public:
        explicit Controls(Ui::TForm1& ui) : m_ui(ui) {}

        void replaceEntries(masterdata::PickList list, const QStringList& entries) override
        {
            box(list)->setEntries(entries);
        }
        QString firstEntry(masterdata::PickList list) const override { return box(list)->entry(0); }
        void hideBanner() override { m_ui.URLImage1->setVisible(false); }
        void addStations(const QStringList& callSigns) override
        {
            m_ui.wache->table().appendCaptions(callSigns);
        }

    private:
        TFlatComboBox* box(masterdata::PickList list) const
        {
            switch (list) {
            case masterdata::PickList::Keyword:
                return m_ui.st;
            case masterdata::PickList::Event:
                return m_ui.er;
            case masterdata::PickList::Type:
                return m_ui.typ;
            case masterdata::PickList::Channel:
                return m_ui.uber;
            }
            throw std::logic_error("unknown pick list");
        }

        Ui::TForm1& m_ui;
    };

    bool failed = false;
    command([&] {
        Controls controls(ui);
        failed = static_cast<bool>(masterdata::loadMasterData(QDir::current(), controls));
    });
    if (failed)
        platform::showMessage(
            this, QStringLiteral("Fehler beim Einlesen der Daten. Standarts werden verwendet!"));
}

bool TForm1::FormCloseQuery()
{
    bool canClose = true;
    platform::guarded(this, [&] {
        canClose = platform::askYesNo(this, QStringLiteral("Bestätigen"), kCloseQuestion);
    });
    return canClose;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (m_closeConfirmed) {
        event->accept();
    } else if (FormCloseQuery()) {
        settlePrintBeforeClosing();
        endOperation();
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::endOperation()
{
    // The seats still in a shared operation carry it on; the last one keeps its protocol.
    const bool carriedOn = m_shared && m_shared->leave() == shared::Link::Leaving::Others;
    bool kept = true;
    if (!carriedOn && m_operation.holdsEntries() && !m_archiveFolder.isEmpty()) {
        kept = false;
        platform::guarded(this, [this, &kept] {
            protocol::saveIntoArchive(m_operation, m_archiveFolder, QDateTime::currentDateTime());
            kept = true;
        });
    }
    // Without its protocol the operation must stay for the next start.
    if (m_recording && kept)
        m_recording->discard();
}

void TForm1::commitData(QSessionManager& manager)
{
    if (!manager.allowsInteraction())
        return;
    const bool canClose = FormCloseQuery();
    // Still while the session lets the program ask.
    if (canClose)
        settlePrintBeforeClosing();
    manager.release();
    if (!canClose) {
        manager.cancel();
        return;
    }
    m_closeConfirmed = true;
    endOperation();
}

void TForm1::xpButton2Click()
{
    command([this] {
        const QString time = journal::timeStamp();
        const bool takeOver = ui.ub->isChecked();
        const RadioMessage message{time,
                                   ui.typ->currentText(),
                                   ui.uber->currentText(),
                                   ui.er->currentText(),
                                   takeOver,
                                   takeOver ? journal::timeStamp() : QString()};
        if (!submit(message))
            return;
        ui.typ->setEditText(QString());
        ui.er->setEditText(QString());
        ui.uber->setEditText(QString());
    });
}

bool TForm1::submit(const journal::Command& command)
{
    const journal::Outcome outcome = m_sink->submit(command);
    const auto* correction = std::get_if<journal::command::Correct>(&command);
    if (correction && outcome == journal::Outcome::EmptyText)
        platform::showMessage(this, QStringLiteral("Eine leere Berichtigung wird nicht "
                                                   "eingetragen. Nr. %1 bleibt, wie sie ist.")
                                        .arg(correction->number));
    if (outcome == journal::Outcome::TooLong)
        platform::showMessage(
            this, QStringLiteral("Der Text ist länger als die %1 Zeichen, die "
                                 "der gemeinsame Einsatz erlaubt. Er wurde "
                                 "nicht eingetragen; bitte kürzen Sie ihn.")
                      .arg(QLocale(QLocale::German)
                               .toString(static_cast<qlonglong>(shared::kMaxTextLength))));
    // A refused command changed nothing: what the operator typed stays for another try.
    return outcome == journal::Outcome::Applied;
}

void TForm1::erKeyDown(int key, Qt::KeyboardModifiers)
{
    if (platform::isEnterKey(key))
        ui.typ->setFocus();
}

void TForm1::typKeyDown(int key, Qt::KeyboardModifiers)
{
    if (platform::isEnterKey(key))
        ui.uber->setFocus();
}

void TForm1::uberKeyDown(int key, Qt::KeyboardModifiers)
{
    if (platform::isEnterKey(key))
        xpButton2Click();
}

void TForm1::xpButton1Click()
{
    command([this] {
        if (ui.pri->selectedItems().isEmpty())
            ui.pri->setCurrentRow(0);
        if (submit(EnterOrder{journal::timeStamp(), ui.pri->selectedItems().value(0)->text(),
                              ui.auftr->text()}))
            ui.auftr->setText(QString());
    });
}

void TForm1::auftrKeyDown(int key, Qt::KeyboardModifiers)
{
    if (platform::isEnterKey(key))
        xpButton1Click();
}

void TForm1::Auftraglschen1Click()
{
    command([this] {
        const journal::OrderRef order = m_sink->orderAt(ui.alv->selectedRow());
        if (!order.id.isEmpty())
            submit(DeleteOrder{order.id, order.version});
    });
}

void TForm1::Textbearbeiten1Click()
{
    command([this] {
        const int row = ui.alv->selectedRow();
        // Taken before the prompt: other seats may change the rows while it is open.
        const journal::OrderRef order = m_sink->orderAt(row);
        if (order.id.isEmpty())
            return;
        const QString text = platform::inputBox(
            this, QStringLiteral("Text bearbeiten"), QStringLiteral("Geben Sie den Text ein"),
            journal::cell(ui.alv->table(), row, journal::OrderColumn::Text));
        submit(SetOrderText{order.id, text});
    });
}

void TForm1::Priorittfestlegen1Click()
{
    command([this] {
        const int row = ui.alv->selectedRow();
        const journal::OrderRef order = m_sink->orderAt(row);
        if (order.id.isEmpty())
            return;
        const QString priority =
            platform::inputBox(this, QStringLiteral("Priorität festlegen"),
                               QStringLiteral("Geben Sie die Priorität ein"),
                               journal::cell(ui.alv->table(), row, journal::OrderColumn::Priority));
        submit(SetOrderPriority{order.id, priority});
    });
}

void TForm1::xpButton3Click()
{
    command([this] {
        const auto answer =
            platform::inputQuery(this, QStringLiteral("Fahrzeug einfügen"),
                                 QStringLiteral("Geben Sie den Rufnamen ein"), QString());
        // A cancelled prompt adds nothing rather than a vehicle without a call sign.
        if (answer.confirmed)
            submit(AddVehicle{answer.text});
    });
}

void TForm1::Lschen1Click()
{
    command([this] {
        const int row = ui.wache->selectedRow();
        if (row >= 0)
            submit(RemoveVehicle{ui.wache->table().caption(row), row});
    });
}

void TForm1::IndenEinsatzbernehmen1Click()
{
    command([this] {
        const int row = ui.wache->selectedRow();
        if (row >= 0)
            submit(Deploy{ui.wache->table().caption(row), journal::timeStamp(), row});
    });
}

void TForm1::AusdemEinsatzlschen1Click()
{
    command([this] {
        const int row = ui.einsatz->selectedRow();
        if (row >= 0)
            submit(Return{ui.einsatz->table().caption(row), journal::timeStamp(), row});
    });
}

void TForm1::Rckmeldung1Click()
{
    command([this] {
        const int row = ui.einsatz->selectedRow();
        if (row < 0)
            return;
        ui.er->setEditText(QStringLiteral("Von ") + ui.einsatz->table().caption(row) +
                           QStringLiteral(":"));
        ui.typ->setEditText(QStringLiteral("Rückmeldung"));
        ui.PageControl1->setCurrentWidget(ui.TabSheet2);
        ui.er->setFocus();
    });
}

void TForm1::setUpCorrection()
{
    auto* PopupMenu4 = new QMenu(this);
    PopupMenu4->setObjectName(QStringLiteral("PopupMenu4"));
    QAction* Berichtigen1 = PopupMenu4->addAction(QStringLiteral("&Berichtigen…"));
    Berichtigen1->setObjectName(QStringLiteral("Berichtigen1"));
    connect(Berichtigen1, &QAction::triggered, this, &TForm1::Berichtigen1Click);
    ui.lv->setPopupMenu(PopupMenu4);
}

void TForm1::Berichtigen1Click()
{
    command([this] {
        const int row = ui.lv->selectedRow();
        if (row < 0)
            return;
        // Taken before the prompt: other seats may add rows while it is open. The row is named
        // by the command that made it, so that the server's order may give it another number.
        // A correction is corrected from what it says, and the new one names the row it
        // corrects: the last correction of a row is the one in force.
        const journal::JournalTable& log = ui.lv->table();
        const int corrected = m_operation.corrections().corrects(row);
        const int named = corrected >= 0 ? corrected : row;
        const QString number = log.caption(named);
        const QString id = m_sink->logRowAt(named);
        const QString text =
            journal::saidText(journal::cellView(log, row, journal::RadioLogColumn::Type),
                              journal::cellView(log, row, journal::RadioLogColumn::Text))
                .toString();
        const auto answer =
            platform::inputQuery(this, QStringLiteral("Berichtigen"),
                                 QStringLiteral("Berichtigung zu Nr. %1:").arg(number), text);
        if (!answer.confirmed || answer.text == text)
            return;
        submit(Correct{journal::timeStamp(), number, answer.text, id});
    });
}

void TForm1::setUpReportTimes()
{
    // Computed beside the stored call signs. The list keeps its width: the column scrolls into
    // view, and an overdue row is marked across the call sign too.
    ui.einsatz->setColumns({ui.einsatz->columns().value(0), QStringLiteral("Letzte Meldung")});
    ui.einsatz->setColumnWidths(QStringLiteral("%1,100").arg(ui.einsatz->columnWidth(0)));
    auto* item = new QAction(QStringLiteral("Rückmelde&frist…"), this);
    item->setObjectName(QStringLiteral("Rckmeldefrist1"));
    ui.PopupMenu3->addSeparator()->setObjectName(QStringLiteral("Rckmeldefrist1Trenner"));
    ui.PopupMenu3->addAction(item);
    connect(item, &QAction::triggered, this, &TForm1::Rckmeldefrist1Click);
}

void TForm1::setUpHandOver()
{
    // The form's columns keep their widths and order; the initials follow them, seen in the
    // maximised window and scrolled to in the restored one.
    QStringList headers = ui.lv->columns();
    QString widths = ui.lv->columnWidths();
    for (auto column : journal::allColumns<journal::RadioLogColumn>()) {
        const QString header = QString::fromUtf16(journal::radioLogHeader(column));
        if (static_cast<qsizetype>(column) >= headers.size() && !header.isEmpty()) {
            headers.append(header);
            widths += QStringLiteral(",50");
        }
    }
    ui.lv->setColumns(headers);
    ui.lv->setColumnWidths(widths);

    auto* item = new QAction(QStringLiteral("&Ablösung…"), this);
    item->setObjectName(QStringLiteral("Ablsung1"));
    // Last before the separator above "&Beenden".
    ui.Datei1->insertAction(ui.N1, item);
    connect(item, &QAction::triggered, this, &TForm1::Ablsung1Click);
}

void TForm1::Ablsung1Click()
{
    command([this] {
        const auto answer = platform::inputQuery(
            this, QStringLiteral("Ablösung"),
            QStringLiteral("Namenszeichen des Funkers, der den Platz übernimmt:"), QString());
        if (!answer.confirmed)
            return;
        const QString initials = answer.text.trimmed();
        if (!journal::areInitials(initials)) {
            platform::showMessage(
                this, QStringLiteral("Ein Namenszeichen hat 1 bis 5 Buchstaben, Ziffern "
                                     "oder Punkte. Die Ablösung wurde nicht "
                                     "eingetragen."));
            return;
        }
        // What the new operator takes over, read by both before the row is written.
        m_reportTimes.update();
        const journal::HandOverSummary summary =
            journal::handOverSummary(m_operation, m_reportTimes);
        if (!platform::askConfirm(
                this, QStringLiteral("Ablösung"),
                QStringLiteral("%1 übernimmt den Platz.\n\n%2").arg(initials, summary.text()),
                QStringLiteral("&Übernehmen")))
            return;
        submit(HandOver{journal::timeStamp(), initials});
    });
}

void TForm1::updateReportTimes()
{
    m_reportTimes.update();
}

void TForm1::Rckmeldefrist1Click()
{
    command([this] {
        const auto answer =
            platform::inputQuery(this, QStringLiteral("Rückmeldefrist"),
                                 QStringLiteral("Minuten ohne Meldung bis zur Warnung:"),
                                 QString::number(m_operation.reportInterval()));
        if (!answer.confirmed)
            return;
        const QString minutes = answer.text.trimmed();
        if (!journal::Operation::readReportInterval(minutes)) {
            platform::showMessage(
                this, QStringLiteral("Die Rückmeldefrist ist eine ganze Zahl von Minuten "
                                     "von 1 bis 1440. Sie bleibt bei %1 Minuten.")
                          .arg(m_operation.reportInterval()));
            return;
        }
        submit(SetReportInterval{minutes});
    });
}

// Runs inside the guard of the command that calls it.
void TForm1::Vorschau1Click()
{
    // The earlier build goes first, so that two protocols never fill the memory at once.
    ui.memo->setDocument({});
    ui.memo->setDocument(protocol::buildProtocol(m_operation));
}

std::optional<QString> TForm1::askFileName(const QString& caption,
                                           const std::function<QStringList(const QString&)>& files)
{
    const auto answer =
        platform::inputQuery(this, caption, QStringLiteral("Geben Sie einen Dateinamen an : "),
                             QStringLiteral("Protokoll"));
    // A cancelled prompt saves nothing rather than overwrite "Protokoll.rtf" unasked.
    if (!answer.confirmed)
        return std::nullopt;
    if (answer.text.isEmpty()) {
        platform::showMessage(this, QStringLiteral("Es wurde kein Dateiname angegeben. Das "
                                                   "Protokoll wurde nicht gespeichert."));
        return std::nullopt;
    }
    for (const QString& fileName : files(answer.text)) {
        protocol::checkFileName(fileName);
        if (QFileInfo::exists(fileName) &&
            !platform::askYesNo(
                this, QStringLiteral("Bestätigen"),
                QStringLiteral("Die Datei %1 existiert bereits. Soll sie ersetzt werden?")
                    .arg(fileName)))
            return std::nullopt;
    }
    return answer.text;
}

void TForm1::Speichern1Click()
{
    platform::guarded(this, [this] {
        const auto name = askFileName(QStringLiteral("Speichern"), [](const QString& typed) {
            return QStringList{protocol::withRtfSuffix(typed)};
        });
        if (!name)
            return;
        // Without a key the protocol is still saved, only without its seal.
        std::optional<protocol::Seal> seal;
        try {
            seal = protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder())
                       .sign(protocol::runningHashOf(m_operation));
        } catch (const journal::Error&) {
        }
        // The protocol is built as it is written, row by row, rather than whole beforehand:
        // a long operation's protocol is never held in memory.
        protocol::saveProtocol(m_operation, protocol::withRtfSuffix(*name),
                               seal ? &*seal : nullptr);
    });
}

void TForm1::AlsPDFspeichern1Click()
{
    platform::guarded(this, [this] {
        const auto name =
            askFileName(QStringLiteral("Als PDF speichern"), [](const QString& typed) {
                return QStringList{protocol::withPdfSuffix(typed)};
            });
        if (!name)
            return;
        const auto key = protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder());
        const QPageSize paper = platform::localePaperSize().value_or(QPageSize(QPageSize::A4));
        // The record as it stands now; the window goes on taking entries meanwhile.
        auto doc = std::make_shared<const protocol::Document>(protocol::buildProtocol(m_operation));
        const QString fileName = protocol::withPdfSuffix(*name);
        m_exports->start(
            [doc, fileName, key, paper] { protocol::savePdf(*doc, fileName, key, paper); },
            [this](const QString& error) { reportExportFailure(error); });
    });
}

void TForm1::ExportierenCSV1Click()
{
    platform::guarded(this, [this] {
        const auto name = askFileName(QStringLiteral("Exportieren"), [](const QString& typed) {
            const protocol::CsvFileNames names = protocol::csvFileNames(typed);
            return QStringList{names.radioLog, names.orders, names.vehicles};
        });
        if (!name)
            return;
        const auto key = protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder());
        auto snapshot =
            std::make_shared<const protocol::CsvSnapshot>(protocol::csvSnapshot(m_operation));
        const QString stem = *name;
        m_exports->start([snapshot, stem, key] { protocol::exportCsv(*snapshot, stem, key); },
                         [this](const QString& error) { reportExportFailure(error); });
    });
}

void TForm1::reportExportFailure(const QString& error)
{
    if (error.isEmpty())
        return;
    platform::guarded(this, [&] { throw journal::Error(error); });
}

void TForm1::Drucken1Click()
{
    platform::guarded(this, [this] {
        // One print at a time: the printer and the banner are the running one's.
        if (isPrinting()) {
            printNotice().showRefused();
            return;
        }
        Vorschau1Click();
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(QStringLiteral("Sprechkladde"));
        printer->setFullPage(true);
        {
            // The protocol is always printed whole: the dialog offers no range and no page set.
            platform::WholePrintDialog PrintDialog1(printer.get(), this);
            PrintDialog1.setObjectName(QStringLiteral("PrintDialog1"));
            // A German operator starts on A4, whatever the queue was set up with.
            if (const auto paper = platform::localePaperSize())
                PrintDialog1.setStartPaper(*paper);
            if (PrintDialog1.exec() != QDialog::Accepted)
                return;
        }
        keepWhole(*printer);
        // The dialog's page setup must not bring margins back.
        printer->setFullPage(true);
        if (!printer->isValid())
            throw platform::Error(QStringLiteral("Der Drucker kann nicht gestartet werden"));
        // The seal's footer names the key; without one the pages carry the page number only.
        std::optional<QString> fingerprint;
        try {
            fingerprint = protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder())
                              .fingerprint();
        } catch (const journal::Error&) {
        }
        startPrint(std::move(printer), fingerprint);
    });
}

void TForm1::startPrint(std::unique_ptr<QPrinter> printer,
                        const std::optional<QString>& fingerprint)
{
    // The document as built now is the print's own: rows logged meanwhile are not in it.
    std::shared_ptr<QPrinter> device(std::move(printer));
    m_printJob = new protocol::OutputJob(
        [doc = ui.memo->document(), device, fingerprint](protocol::JobControl& control) {
            printOnThread(doc, *device, control, fingerprint);
        },
        this);
    ui::PrintNotice& notice = printNotice();
    connect(m_printJob, &protocol::OutputJob::progress, &notice, [&notice](int done, int total) {
        if (total == 0)
            notice.showCounting();
        else
            notice.showProgress(std::min(done + 1, total), total);
    });
    connect(m_printJob, &protocol::OutputJob::succeeded, &notice, &ui::PrintNotice::showPrinted);
    connect(m_printJob, &protocol::OutputJob::failed, &notice, &ui::PrintNotice::showFailed);
    connect(m_printJob, &protocol::OutputJob::cancelled, &notice, &ui::PrintNotice::showStopped);
    connect(m_printJob, &protocol::OutputJob::ended, this, [this] {
        m_printJob->deleteLater();
        m_printJob = nullptr;
        m_cancelPrint->setVisible(false);
    });
    notice.showCounting();
    m_cancelPrint->setVisible(true);
    m_printJob->start();
}

ui::PrintNotice& TForm1::printNotice()
{
    if (!m_printNotice) {
        ui::NoticeBand& notices = ui::NoticeBand::of(*ui.lv);
        m_printNotice = new ui::PrintNotice(&notices);
        notices.add(m_printNotice);
        connect(m_printNotice, &ui::PrintNotice::cancelClicked, this,
                &TForm1::Druckenabbrechen1Click);
    }
    return *m_printNotice;
}

void TForm1::Druckenabbrechen1Click()
{
    if (!m_printJob || m_printJob->cancelRequested())
        return;
    m_printJob->cancel();
    printNotice().showStopping();
}

void TForm1::settlePrintBeforeClosing()
{
    if (!m_printJob)
        return;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Bestätigen"));
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Das Protokoll wird noch gedruckt. Soll das Programm warten, bis "
                               "der Druck fertig ist, oder soll das Drucken abgebrochen "
                               "werden?\n\nDas Protokoll wird in beiden Fällen im Archiv "
                               "gespeichert."));
    QPushButton* wait = box.addButton(QStringLiteral("&Warten"), QMessageBox::AcceptRole);
    QPushButton* stop =
        box.addButton(QStringLiteral("Drucken &abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(wait);
    // Esc and the close box lose nothing: the print goes on.
    box.setEscapeButton(wait);
    platform::centreOnScreen(&box);
    box.exec();
    // The print may have ended while the question was open.
    if (!m_printJob)
        return;
    if (box.clickedButton() == stop) {
        Druckenabbrechen1Click();
        m_printJob->wait();
        return;
    }
    printNotice().showClosingAfter();
    // The banner keeps counting the pages; nothing else takes input meanwhile.
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
    QEventLoop waiting;
    connect(m_printJob, &protocol::OutputJob::ended, &waiting, &QEventLoop::quit);
    waiting.exec();
    centralWidget()->setEnabled(true);
    menuBar()->setEnabled(true);
}

void TForm1::Info1Click()
{
    platform::guarded(this, [this] {
        if (m_info)
            m_info->exec();
    });
}

void TForm1::findInRadioLog()
{
    // A vehicle's history: every row that names its call sign.
    QString callSign;
    for (TListView* vehicles : {ui.wache, ui.einsatz}) {
        if (vehicles->hasFocus() && vehicles->selectedRow() >= 0)
            callSign = vehicles->table().caption(vehicles->selectedRow());
    }
    m_findBar->open(callSign);
}

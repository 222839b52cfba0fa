#include "ui/Unit1.h"

#include "journal/Orders.h"
#include "journal/RadioLog.h"
#include "journal/Stamps.h"
#include "journal/VehicleBoard.h"
#include "masterdata/LoadSequence.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionGuard.h"
#include "platform/InputBox.h"
#include "platform/KeyDownFilter.h"
#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QSessionManager>
#include <QSplitterHandle>

namespace
{

const QString kCloseQuestion = QStringLiteral("Trelvo Sprechkladde 2.0 wirklich beenden?");

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    ui.setupUi(this);

    ui.Splitter2->handle(1)->setCursor(Qt::IBeamCursor);
    ui.Splitter1->handle(1)->setCursor(Qt::SizeVerCursor);
    ui.Splitter1->setStretchFactor(0, 1);
    ui.Splitter1->setStretchFactor(1, 0);
    ui.Splitter2->setStretchFactor(0, 0);
    ui.Splitter2->setStretchFactor(1, 1);
    ui.Splitter2->setSizes({97, 200});
    ui.Splitter1->setSizes({300, 131});
    for (int width : {100, 100, 50}) {
        auto* panel = new QLabel(ui.StatusBar1);
        panel->setFixedWidth(width);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui.StatusBar1->addWidget(panel);
    }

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

    FormCreate();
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
    // An error in the first step skips the second; the window is shown all the same.
    platform::guarded(this, [this] {
        showInfoAtStart();
        loadMasterData();
    });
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
        void addStation(const QString& callSign) override
        {
            journal::addVehicle(m_ui.wache->table(), callSign);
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

    Controls controls(ui);
    if (masterdata::loadMasterData(QDir::current(), controls))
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
    if (m_closeConfirmed || FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TForm1::commitData(QSessionManager& manager)
{
    if (!manager.allowsInteraction())
        return;
    const bool canClose = FormCloseQuery();
    manager.release();
    if (canClose)
        m_closeConfirmed = true;
    else
        manager.cancel();
}

void TForm1::xpButton2Click()
{
    platform::guarded(this, [this] {
        const journal::RadioEntry entry{ui.er->currentText(), ui.typ->currentText(),
                                        ui.uber->currentText(), ui.ub->isChecked()};
        if (!journal::enterRadioMessage(ui.lv->table(), ui.alv->table(), entry))
            return;
        ui.typ->setEditText(QString());
        ui.er->setEditText(QString());
        ui.uber->setEditText(QString());
    });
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
    platform::guarded(this, [this] {
        if (ui.pri->selectedItems().isEmpty())
            ui.pri->setCurrentRow(0);
        const QString priority = ui.pri->selectedItems().value(0)->text();
        journal::enterOrder(ui.alv->table(), priority, ui.auftr->text());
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
    platform::guarded(this, [this] {
        const int row = ui.alv->selectedRow();
        if (row >= 0)
            ui.alv->table().remove(row);
    });
}

void TForm1::Textbearbeiten1Click()
{
    platform::guarded(this, [this] {
        const int row = ui.alv->selectedRow();
        if (row < 0)
            return;
        auto& orders = ui.alv->table();
        orders.setSubItem(row, 1,
                          platform::inputBox(this, QStringLiteral("Text bearbeiten"),
                                             QStringLiteral("Geben Sie den Text ein"),
                                             orders.subItem(row, 1)));
    });
}

void TForm1::Priorittfestlegen1Click()
{
    platform::guarded(this, [this] {
        const int row = ui.alv->selectedRow();
        if (row < 0)
            return;
        auto& orders = ui.alv->table();
        orders.setSubItem(row, 0,
                          platform::inputBox(this, QStringLiteral("Priorität festlegen"),
                                             QStringLiteral("Geben Sie die Priorität ein"),
                                             orders.subItem(row, 0)));
    });
}

void TForm1::xpButton3Click()
{
    platform::guarded(this, [this] {
        const auto answer =
            platform::inputQuery(this, QStringLiteral("Fahrzeug einfügen"),
                                 QStringLiteral("Geben Sie den Rufnamen ein"), QString());
        // A cancelled prompt adds nothing rather than a vehicle without a call sign.
        if (answer.confirmed)
            journal::addVehicle(ui.wache->table(), answer.text);
    });
}

void TForm1::Lschen1Click()
{
    platform::guarded(this, [this] {
        const int row = ui.wache->selectedRow();
        if (row >= 0)
            ui.wache->table().remove(row);
    });
}

void TForm1::IndenEinsatzbernehmen1Click()
{
    platform::guarded(this, [this] {
        const int row = ui.wache->selectedRow();
        if (row >= 0)
            journal::deployVehicle(ui.wache->table(), ui.einsatz->table(), ui.lv->table(), row);
    });
}

void TForm1::AusdemEinsatzlschen1Click()
{
    platform::guarded(this, [this] {
        const int row = ui.einsatz->selectedRow();
        if (row >= 0)
            journal::returnVehicle(ui.einsatz->table(), ui.wache->table(), ui.lv->table(), row);
    });
}

void TForm1::Rckmeldung1Click()
{
    platform::guarded(this, [this] {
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

void TForm1::Vorschau1Click() {}

void TForm1::Speichern1Click() {}

void TForm1::Drucken1Click() {}

void TForm1::Info1Click()
{
    platform::guarded(this, [this] {
        if (m_info)
            m_info->exec();
    });
}

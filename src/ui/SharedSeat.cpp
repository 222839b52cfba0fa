// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SharedSeat.h"

#include "journal/Error.h"
#include "journal/Operation.h"
#include "platform/Dialogs.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "shared/Link.h"
#include "ui/NoticeBand.h"
#include "ui/SeatNotice.h"

#include <QLabel>
#include <QMainWindow>
#include <QProcessEnvironment>

namespace ui
{

namespace
{

using Field = journal::Operation::Field;

// Shows the record's header in the fields, except in the one the operator is typing in: that
// one is brought up to the record when the operator leaves it, so whatever the last seat wrote
// is what every seat shows then.
void followHeader(QObject* context, Ui::TForm1& form, journal::Operation& operation)
{
    // Compares the record's text with what the widget shows now; the Keyword box is read through
    // its edit text and written through setEditText, the other three fields through
    // QLineEdit::setText.
    const auto show = [&form](Field field, const QString& text, bool evenWithFocus) {
        QWidget* widget = nullptr;
        QString shown;
        switch (field) {
        case Field::Location:
            widget = form.eort;
            shown = form.eort->text();
            break;
        case Field::Keyword:
            widget = form.st;
            shown = form.st->currentText();
            break;
        case Field::Date:
            widget = form.dat;
            shown = form.dat->text();
            break;
        case Field::Time:
            widget = form.uhr;
            shown = form.uhr->text();
            break;
        case Field::ReportInterval:
            // No field shows it.
            return;
        }
        // Equal text is never written again; a focused field is skipped unless the call comes from
        // leaving that field, which passes evenWithFocus.
        if (shown == text || (!evenWithFocus && widget->hasFocus()))
            return;
        if (field == Field::Keyword)
            form.st->setEditText(text);
        else
            static_cast<QLineEdit*>(widget)->setText(text);
    };
    // Record changes from any seat reach every field except the one being typed in.
    QObject::connect(&operation, &journal::Operation::fieldChanged, context,
                     [show](Field field, const QString& text) { show(field, text, false); });
    // On leaving a field, the record's value replaces what it shows when they differ, so a later
    // write by another seat wins there too.
    QObject::connect(form.eort, &QLineEdit::editingFinished, context,
                     [show, &operation] { show(Field::Location, operation.location(), true); });
    // The keyword box may have no line edit; it then follows only through fieldChanged.
    if (form.st->lineEdit())
        QObject::connect(form.st->lineEdit(), &QLineEdit::editingFinished, context,
                         [show, &operation] { show(Field::Keyword, operation.keyword(), true); });
    // Fills every field from the record once at joining, still sparing the focused one.
    for (Field field : journal::Operation::kFields)
        show(field, operation.field(field), false);
}

} // namespace

shared::Link* joinSharedOperation(QMainWindow* window, Ui::TForm1& form,
                                  journal::Operation& operation, const QString& stateFolder,
                                  const QString& archiveFolder,
                                  std::function<void(const std::function<void()>&)> runner)
{
    // Declared outside the try so the catch can delete whatever was made before the failure; both
    // stay null until made.
    shared::Link* link = nullptr;
    SeatNotice* notice = nullptr;
    try {
        const auto settings =
            shared::Settings::fromEnvironment(QProcessEnvironment::systemEnvironment());
        // No shared operation set up means a single seat: nothing is created and nothing is told.
        if (!settings)
            return nullptr;
        // With the record's warning, over the bottom of the radio log.
        NoticeBand& notices = NoticeBand::of(*form.lv);
        notice = new SeatNotice(&notices);
        notices.add(notice);
        // Parented to the window, which owns the link once this returns.
        link = new shared::Link(*settings, stateFolder, operation, window);
        link->setBatchRunner(std::move(runner));
        if (!archiveFolder.isEmpty())
            link->setArchiver([&operation, archiveFolder] {
                return protocol::saveIntoArchive(operation, archiveFolder,
                                                 QDateTime::currentDateTime());
            });
        // Before the start, which tells what it found of this seat's last run.
        QObject::connect(link, &shared::Link::notice, notice, &SeatNotice::tell);
        // Any state other than Online counts as not joined, so notices then stay until the seat is
        // back.
        QObject::connect(link, &shared::Link::statusChanged, notice, [notice, link] {
            notice->setJoined(link->state() == shared::Link::State::Online);
        });
        // The call signs of the station table, in row order, are what the start is given.
        QStringList stations;
        for (int row = 0; row < operation.station().count(); ++row)
            stations.append(operation.station().caption(row));
        link->start(stations);
    } catch (const journal::Error& e) {
        // Deleting null is a no-op, so this holds wherever in the try the failure came.
        delete link;
        delete notice;
        platform::showMessage(window,
                              QStringLiteral("Der gemeinsame Einsatz kann nicht geöffnet werden. "
                                             "%1. Dieser Platz arbeitet als Einzelplatz.")
                                  .arg(e.message()));
        return nullptr;
    }
    // The first QLabel child found under the status bar shows the link's status text and follows
    // its changes; without one, nothing shows it.
    QLabel* panel = form.StatusBar1->findChild<QLabel*>();
    if (panel) {
        panel->setText(link->statusText());
        QObject::connect(link, &shared::Link::statusChanged, panel, &QLabel::setText);
    }
    // The link is the context of these connections, so they end with the link.
    followHeader(link, form, operation);
    return link;
}

} // namespace ui

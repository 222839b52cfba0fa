// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Refusal.h"

#include "journal/Columns.h"
#include "journal/Operation.h"

namespace shared
{

namespace
{

using namespace journal::command;
using journal::Outcome;

// The text of the order of that id, or nothing when it is gone.
QString orderText(const QString& id, const journal::Operation& operation, journal::Applier& applier)
{
    // Finds the row whose applier order has that id; an id no row has yields an empty string,
    // which quoted shows as empty quotes.
    for (int row = 0; row < operation.orders().count(); ++row) {
        if (applier.orderAt(row).id == id)
            return journal::cell(operation.orders(), row, journal::OrderColumn::Text);
    }
    return {};
}

QString quoted(const QString& text)
{
    // Wraps the text in German quotation marks.
    return QStringLiteral("„%1“").arg(text);
}

QString vehicleRefusal(const QString& callSign, const QString& what, const QString& where)
{
    // The three vehicle commands share this sentence and differ only in what was to be done and
    // where the vehicle should have stood, e.g. Deploy gives "„X“ wurde nicht dem Einsatz
    // zugeteilt: das Fahrzeug stand nicht mehr in der Wache …".
    return QStringLiteral("%1 wurde nicht %2: das Fahrzeug stand nicht mehr %3, als Ihr Eintrag "
                          "an der Reihe war (ein anderer Platz war schneller).")
        .arg(quoted(callSign), what, where);
}

QString orderGone(const QString& what)
{
    return QStringLiteral("%1 wurde nicht eingetragen: ein anderer Platz hatte den Auftrag "
                          "inzwischen gelöscht.")
        .arg(what);
}

} // namespace

bool isRefusal(Outcome outcome)
{
    // Every outcome other than these two counts as a refusal, so an outcome added later is shown
    // to the operator unless it is added here.
    return outcome != Outcome::Applied && outcome != Outcome::StationListed;
}

QString refusalNotice(const journal::Command& command, Outcome outcome,
                      const journal::Operation& operation, journal::Applier& applier)
{
    // The alternatives are tried in turn and the first that matches returns; the outcome itself is
    // looked at only for DeleteOrder.
    if (const auto* deploy = std::get_if<Deploy>(&command))
        return vehicleRefusal(deploy->callSign, QStringLiteral("dem Einsatz zugeteilt"),
                              QStringLiteral("in der Wache"));
    if (const auto* back = std::get_if<Return>(&command))
        return vehicleRefusal(back->callSign, QStringLiteral("aus dem Einsatz genommen"),
                              QStringLiteral("im Einsatz"));
    if (const auto* remove = std::get_if<RemoveVehicle>(&command))
        return vehicleRefusal(remove->callSign, QStringLiteral("aus der Wache gelöscht"),
                              QStringLiteral("in der Wache"));
    if (const auto* del = std::get_if<DeleteOrder>(&command)) {
        // OrderChanged means the order still exists, so its current text is quoted for the
        // operator to check; any other outcome is worded as the order being deleted already.
        if (outcome == Outcome::OrderChanged)
            return QStringLiteral("Der Auftrag %1 wurde nicht gelöscht: ein anderer Platz hat ihn "
                                  "geändert, nachdem Sie ihn gesehen hatten. Bitte prüfen Sie ihn "
                                  "und löschen Sie ihn noch einmal, wenn er erledigt ist.")
                .arg(quoted(orderText(del->order, operation, applier)));
        return QStringLiteral("Ein Auftrag, den Sie gelöscht haben, war schon gelöscht: ein "
                              "anderer Platz war schneller.");
    }
    // For text and priority, every refusal is worded as the order having been deleted, whatever
    // the outcome.
    if (const auto* text = std::get_if<SetOrderText>(&command))
        return orderGone(
            QStringLiteral("Ihr neuer Text %1 für einen Auftrag").arg(quoted(text->text)));
    if (const auto* priority = std::get_if<SetOrderPriority>(&command))
        return orderGone(
            QStringLiteral("Ihre Priorität %1 für einen Auftrag").arg(quoted(priority->priority)));
    // Commands with no sentence of their own get this general one.
    return QStringLiteral("Ein Eintrag dieses Platzes wurde nicht übernommen.");
}

} // namespace shared

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_Unit1.h"

#include <functional>
#include <QString>

class QMainWindow;

namespace journal
{
class Operation;
}

namespace shared
{
class Link;
}

namespace ui
{

// Joins the shared operation when one is set up (SPRECHKLADDE_DATENBANK or datenbank.conf):
// the operation then shows the shared record, the header fields follow it, the first status bar
// panel tells the connection, and the link's notices reach the operator. Returns the link, owned
// by `window`, or nullptr for a single seat; why a set-up operation could not be joined is told
// to the operator. Every change the link makes runs through `runner`. An operation that turns
// out to have been closed while the seat was away is kept in `archiveFolder`, as a close does.
shared::Link* joinSharedOperation(QMainWindow* window, Ui::TForm1& form,
                                  journal::Operation& operation, const QString& stateFolder,
                                  const QString& archiveFolder,
                                  std::function<void(const std::function<void()>&)> runner,
                                  std::function<void(const std::function<void()>&)> serverRunner);

} // namespace ui

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace platform
{

// A question with "&Ja" (default) and "&Nein" (cancel, Esc). Returns true only for "&Ja": the
// close box counts as "&Nein".
bool askYesNo(QWidget* parent, const QString& caption, const QString& text,
              QMessageBox::Icon icon = QMessageBox::Question);

// A question with `confirm` (default, Enter) and "Abbrechen" (cancel, Esc). Returns true only
// for `confirm`: the close box counts as "Abbrechen".
bool askConfirm(QWidget* parent, const QString& caption, const QString& text,
                const QString& confirm);

// A plain message: application title as caption, no icon, "OK".
void showMessage(QWidget* parent, const QString& text);

// An error: application title as caption, the error icon, "OK".
void showError(QWidget* parent, const QString& text);

} // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Dialogs.h"

#include "platform/ApplicationTitle.h"
#include "platform/Centring.h"

#include <QPushButton>

namespace platform
{

namespace
{

void showOk(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    // A modal box on the stack: exec returns only once the user has closed it.
    QMessageBox box(parent);
    box.setWindowTitle(applicationTitle());
    box.setIcon(icon);
    box.setText(text);
    // Plain text, so a message that looks like markup is shown as it is.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton("OK", QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // OK is both the default and the escape button, so Enter, Esc and the close box all just
    // dismiss the box.
    box.setEscapeButton(ok);
    centreOnScreen(&box);
    box.exec();
}

} // namespace

bool askYesNo(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setIcon(icon);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    // The "&" marks Alt+J and Alt+N as mnemonics.
    QPushButton* yes = box.addButton("&Ja", QMessageBox::YesRole);
    QPushButton* no = box.addButton("&Nein", QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    centreOnScreen(&box);
    box.exec();
    // Esc and the close box both end up at the escape button "&Nein".
    return box.clickedButton() == yes;
}

bool askConfirm(QWidget* parent, const QString& caption, const QString& text,
                const QString& confirm)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setIcon(QMessageBox::Question);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(confirm, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton("Abbrechen", QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    centreOnScreen(&box);
    box.exec();
    // Esc and the close box report the escape button "Abbrechen", so only the confirm button gives
    // true.
    return box.clickedButton() == yes;
}

void showMessage(QWidget* parent, const QString& text)
{
    showOk(parent, text, QMessageBox::NoIcon);
}

void showError(QWidget* parent, const QString& text)
{
    showOk(parent, text, QMessageBox::Critical);
}

} // namespace platform

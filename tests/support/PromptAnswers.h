// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ModalAnswers.h"

#include "platform/InputBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

// Answers to the file-name prompt and the message boxes of saving and exporting.
namespace testing
{

struct Prompt {
    QString caption;
    QString prompt;
    QString defaultText;
};

// Answers the file name prompt: replaces the selected default by typing, then Enter.
inline ModalAnswers::Answer typeFileName(const QString& name, Prompt* seen = nullptr)
{
    return [name, seen](QWidget* modal) {
        auto* box = qobject_cast<platform::InputBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        if (seen)
            *seen = {box->windowTitle(), box->findChild<QLabel*>()->text(), box->edit()->text()};
        if (name.isEmpty())
            QTest::keyClick(box->edit(), Qt::Key_Delete);
        else
            typeText(box->edit(), name);
        QTest::keyClick(box->edit(), Qt::Key_Return);
    };
}

inline ModalAnswers::Answer pressEnter()
{
    return [](QWidget* modal) { QTest::keyClick(modal->focusWidget(), Qt::Key_Return); };
}

inline ModalAnswers::Answer pressEscape()
{
    return [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); };
}

struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Notes a message box and clicks the button with that caption.
inline ModalAnswers::Answer click(const QString& button, Box* seen = nullptr)
{
    return [button, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        if (seen)
            *seen = {box->windowTitle(), box->text(), box->icon()};
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                b->click();
                return;
            }
        box->close();
    };
}

} // namespace testing

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/LineEdit.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace platform
{

// The modal one-line text prompt: caption, prompt, an edit holding the default with all of it
// selected (at most 255 characters typed), "OK" and "Abbrechen".
class InputBox : public QDialog
{
    Q_OBJECT

public:
    InputBox(QWidget* parent, const QString& caption, const QString& prompt,
             const QString& defaultText);

    QLineEdit* edit() const { return m_edit; }

    struct Result {
        QString text;
        bool confirmed = false;
    };
    // Shows the prompt centred on the screen and waits for it.
    Result ask();

private:
    LineEdit* m_edit;
    QString m_default;
};

// The edited text when "OK" was chosen, the default in every other case.
QString inputBox(QWidget* parent, const QString& caption, const QString& prompt,
                 const QString& defaultText);
// Also tells whether the prompt was confirmed.
InputBox::Result inputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                            const QString& defaultText);

} // namespace platform

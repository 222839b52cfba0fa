// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InputBox.h"

#include "platform/Centring.h"
#include "platform/LineEdit.h"
#include "platform/TypingLimit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform
{

namespace
{
// The most characters the operator may type into the prompt's edit. It is handed to setTypingLimit
// below, and setWholeText is not bound by it.
constexpr int kTypingLimit = 255;
}

InputBox::InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                   const QString& defaultText)
    : QDialog(parent), m_edit(new LineEdit(this)), m_default(defaultText)
{
    setWindowTitle(caption);
    setModal(true);
    auto* label = new QLabel(prompt, this);
    // Plain text, so a prompt holding angle brackets or entities shows as written instead of being
    // read as rich text.
    label->setTextFormat(Qt::PlainText);
    // The buddy lets an accelerator marked in the prompt move the focus to the edit.
    label->setBuddy(m_edit);
    // Only typing is limited: a default of any length comes back whole.
    m_edit->setWholeText(defaultText);
    // Selecting the whole default means the first key the operator types replaces it rather than
    // adding to it.
    m_edit->selectAll();
    m_edit->setMinimumWidth(300);
    setTypingLimit(m_edit, kTypingLimit);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    // The size is taken from the finished layout and then fixed, so the dialog cannot be resized.
    setFixedSize(sizeHint());
    centreOnScreen(this);
}

InputBox::Result InputBox::ask()
{
    // Focus goes to the edit before exec so typing lands there at once.
    m_edit->setFocus();
    if (exec() == QDialog::Accepted)
        return {m_edit->text(), true};
    // Any way out but "OK" (Abbrechen, Escape, closing the window) gives back the default,
    // unconfirmed.
    return {m_default, false};
}

QString inputBox(QWidget* parent, const QString& caption, const QString& prompt,
                 const QString& defaultText)
{
    return inputQuery(parent, caption, prompt, defaultText).text;
}

InputBox::Result inputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                            const QString& defaultText)
{
    InputBox box(parent, caption, prompt, defaultText);
    return box.ask();
}

} // namespace platform

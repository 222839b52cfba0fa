// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit2.h"

#include "platform/Centring.h"
#include "platform/Pictures.h"

#include <QKeyEvent>
#include <QKeySequence>

Tinfo::Tinfo(QWidget* parent) : QDialog(parent)
{
    ui.setupUi(this);
    ui.Image1->setPixmap(platform::picture(QStringLiteral(":/pictures/info.png")));
    // A dialog border: a close box, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // The band at the top is white whatever the desktop's colours: its texts stay dark.
    for (QWidget* onBand : {static_cast<QWidget*>(ui.Label1), static_cast<QWidget*>(ui.Label2)}) {
        QPalette dark = onBand->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            dark.setColor(group, QPalette::WindowText, Qt::black);
        onBand->setPalette(dark);
    }

    connect(ui.xpButton1, &QPushButton::clicked, this, &Tinfo::xpButton1Click);
    // Centred with its frame at the first showing, when the main window is not on screen yet.
    platform::centreOnScreen(this, true);
}

void Tinfo::xpButton1Click()
{
    close();
}

void Tinfo::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The dialog asks for no minimise button, but some window managers (openbox) offer one all
    // the same. Minimised, it would leave the operator with nothing on the screen, as the main
    // window waits for it; it comes straight back instead.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isVisible() || !isMinimized())
                    return;
                setWindowState(windowState() & ~Qt::WindowMinimized);
                raise();
                activateWindow();
            },
            Qt::QueuedConnection);
}

void Tinfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt would centre the dialog again at every showing; after the first one it stays where the
    // user left it.
    setAttribute(Qt::WA_Moved);
}

void Tinfo::keyPressEvent(QKeyEvent* event)
{
    // No button is a cancel button, so Esc must not reject the dialog.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }

    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool unmodified = modifiers == Qt::NoModifier;
    auto* button = ui.xpButton1;

    // Qt knows the accelerator only with Alt; typed alone it clicks as well, as nothing in the
    // dialog takes text.
    const QKeySequence accelerator = QKeySequence::mnemonic(button->text());
    if (!accelerator.isEmpty() && event->key() == accelerator[0].key() &&
        (unmodified || modifiers == Qt::ShiftModifier)) {
        button->animateClick();
        return;
    }

    QDialog::keyPressEvent(event);
}

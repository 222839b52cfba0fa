// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PrintNotice.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui
{

namespace
{

// Banner texts wrap, show a reason literally, and take neither the focus nor a click's selection,
// so typing is never drawn into them.
QLabel* bannerLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// German digit grouping: 1234 is shown as 1.234.
QString number(int n)
{
    return QLocale(QLocale::German).toString(n);
}

// Closes a reason as a sentence: "Papier leer" becomes "Papier leer.", one already ending in a
// full stop or "!" stays as it is, and a blank one stays empty.
QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')))
        text += QLatin1Char('.');
    return text;
}

} // namespace

PrintNotice::PrintNotice(QWidget* parent)
    : QWidget(parent), m_label(bannerLabel(this)), m_note(bannerLabel(this)),
      m_cancel(new QPushButton(QStringLiteral("Drucken abbrechen"), this))
{
    setObjectName(QStringLiteral("printNotice"));
    m_label->setObjectName(QStringLiteral("printNoticeText"));
    m_note->setObjectName(QStringLiteral("printNoticeNote"));
    m_cancel->setObjectName(QStringLiteral("printNoticeCancel"));
    setFocusPolicy(Qt::NoFocus);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setAutoDefault(false);
    setAutoFillBackground(true);
    // White on a dark colour reads the same in light and dark desktop palettes.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x2f, 0x4f, 0x2f));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    m_cancel->setPalette(QPalette());

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_label);
    texts->addWidget(m_note);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->addLayout(texts, 1);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    setAccessibleName(QStringLiteral("Drucken"));
    m_note->hide();
    hide();

    // One shot: after the interval, a minute unless setDuration changed it, the banner hides; tell
    // stops it, so only a message that starts it again goes away.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDurationMs);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    connect(m_cancel, &QPushButton::clicked, this, &PrintNotice::cancelClicked);
    // Each focus move records the widget it left, so after a click has moved the focus to the list
    // this still names where the operator was typing.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget*) { m_previousFocus = old; });
    m_cancel->installEventFilter(this);
}

bool PrintNotice::eventFilter(QObject* watched, QEvent* event)
{
    // Qt gives a click's focus to the nearest widget around a button that takes none: here the
    // list. The operator was typing somewhere else and goes on typing there.
    if (watched == m_cancel && event->type() == QEvent::MouseButtonPress) {
        QWidget* focus = QApplication::focusWidget();
        // Put right only when the focus sits on something around the button and the widget it left
        // lies elsewhere; if the operator was in the list already, nothing moves.
        if (focus && focus->isAncestorOf(m_cancel) && m_previousFocus &&
            !m_previousFocus->isAncestorOf(m_cancel))
            m_previousFocus->setFocus(Qt::OtherFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

QString PrintNotice::text() const
{
    // The label and, while it shows, the note on a line of its own.
    return m_note->isHidden() ? m_label->text() : m_label->text() + '\n' + m_note->text();
}

// Common to every message: the cancel button shows only while running, a final message drops the
// note, and the timer is stopped; showPrinted and showStopped start it again afterwards.
void PrintNotice::tell(const QString& text, bool running)
{
    m_label->setText(text);
    setAccessibleDescription(text);
    m_cancel->setVisible(running);
    if (!running)
        m_note->hide();
    show();
    m_timer.stop();
}

void PrintNotice::showCounting()
{
    m_note->hide();
    // A new print enables the button again after showStopping disabled it, and clears the note
    // left from the print before.
    m_cancel->setEnabled(true);
    tell(QStringLiteral("Drucken: Die Seiten werden gezählt …"), true);
}

void PrintNotice::showProgress(int page, int pages)
{
    // Page 3 of 12 reads "Drucken: Seite 3 von 12 …".
    tell(QStringLiteral("Drucken: Seite %1 von %2 …").arg(number(page), number(pages)), true);
}

void PrintNotice::showStopping()
{
    m_cancel->setEnabled(false);
    tell(QStringLiteral("Drucken wird abgebrochen …"), true);
}

void PrintNotice::showPrinted(int pages)
{
    // One page takes the singular; any other count, 0 included, the plural.
    tell(pages == 1 ? QStringLiteral("Gedruckt: 1 Seite.")
                    : QStringLiteral("Gedruckt: %1 Seiten.").arg(number(pages)),
         false);
    m_timer.start();
}

void PrintNotice::showStopped()
{
    tell(QStringLiteral("Drucken abgebrochen."), false);
    m_timer.start();
}

void PrintNotice::showFailed(const QString& reason)
{
    // No timer is started: a failure stays until the next message replaces it.
    tell(QStringLiteral("Drucken mißlungen: %1").arg(sentence(reason)), false);
}

void PrintNotice::showRefused()
{
    // Only the note changes; the banner is not shown from here, and the next final message hides
    // the note again.
    m_note->setText(QStringLiteral("Ein zweiter Druck wurde nicht begonnen: Es wird noch "
                                   "gedruckt. Drucken Sie nach dem Ende dieses Drucks erneut."));
    m_note->show();
}

void PrintNotice::showClosingAfter()
{
    m_note->setText(QStringLiteral("Das Programm wird nach dem Drucken beendet."));
    m_note->show();
}

} // namespace ui

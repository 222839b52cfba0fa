// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ui
{

// A print that runs beside the window, as a banner across it: how far it got, its end or why
// it failed, and a button that stops it while it runs. Neither the text nor the button takes
// the focus or a key, so typing goes on past it. The end and a stop go after a while; a
// failure stays until the next print.
class PrintNotice : public QWidget
{
    Q_OBJECT

public:
    explicit PrintNotice(QWidget* parent);

    void showCounting();
    // `page` is the one being printed, counted from 1.
    void showProgress(int page, int pages);
    void showStopping();
    void showPrinted(int pages);
    void showStopped();
    void showFailed(const QString& reason);
    // Said under the progress while the print runs: a second print was not started.
    void showRefused();
    // Said under the progress while the window waits for the print to end before it closes.
    void showClosingAfter();

    QPushButton* cancelButton() const { return m_cancel; }
    QString text() const;

    // How long the end and a stop stay.
    void setDuration(int milliseconds) { m_timer.setInterval(milliseconds); }
    static constexpr int kDurationMs = 60000;

signals:
    void cancelClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tell(const QString& text, bool running);

    QLabel* m_label;
    QLabel* m_note;
    QPushButton* m_cancel;
    QTimer m_timer;
    // Where the focus was before it last moved: a click on the button hands the focus to the
    // list around the banner, and it goes back there.
    QPointer<QWidget> m_previousFocus;
};

} // namespace ui

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QLabel>
#include <QTimer>

namespace store
{
class Recording;
}

namespace ui
{

// A banner across the window while the record cannot be written: what is wrong,
// what a crash would lose, and what to do. It takes no focus and no key, so typing goes on past
// it, and it stays until the record is whole again; then it says so for a while.
class RecordWarning : public QLabel
{
    Q_OBJECT

public:
    RecordWarning(store::Recording& recording, QWidget* parent);

    // The moment a fault or the all-clear is dated with; the time stamp unless set.
    void setClock(std::function<QString()> clock) { m_clock = std::move(clock); }
    // How long the all-clear stays.
    void setAllClearDuration(int milliseconds) { m_allClearTimer.setInterval(milliseconds); }
    static constexpr int kAllClearMs = 60000;

    bool isWarning() const { return m_warning; }

private:
    void showFault(const QString& reason);
    void showAllClear();

    store::Recording& m_recording;
    std::function<QString()> m_clock;
    QTimer m_allClearTimer;
    QString m_since;
    QString m_reason;
    bool m_warning = false;
};

} // namespace ui

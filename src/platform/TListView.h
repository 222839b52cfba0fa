#pragma once

#include "journal/JournalTable.h"

#include <QTreeView>

class QMenu;

// A report-style list view: rows selected whole and one at a time, read-only, no tree
// decoration. It owns the rows it shows.
class TListView : public QTreeView
{
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columns WRITE setColumns)
    Q_PROPERTY(QString columnWidths READ columnWidths WRITE setColumnWidths)
    Q_PROPERTY(bool sorted READ isSorted WRITE setSorted)

public:
    explicit TListView(QWidget* parent = nullptr);

    journal::JournalTable& table() { return m_table; }
    const journal::JournalTable& table() const { return m_table; }

    QStringList columns() const { return m_table.columns(); }
    void setColumns(const QStringList& headers);
    // Widths in pixels, separated by commas, e.g. "50,60,70".
    QString columnWidths() const;
    void setColumnWidths(const QString& widths);
    bool isSorted() const { return m_table.isSorted(); }
    void setSorted(bool sorted) { m_table.setSorted(sorted); }

    // The selected row, or -1.
    int selectedRow() const;
    void selectRow(int row);

    // Opened by the right mouse button and by the keyboard's menu key.
    void setPopupMenu(QMenu* menu) { m_popup = menu; }
    QMenu* popupMenu() const { return m_popup; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applyWidths();

    journal::JournalTable m_table;
    QList<int> m_widths;
    QMenu* m_popup = nullptr;
};

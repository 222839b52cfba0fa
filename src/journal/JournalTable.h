// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QAbstractTableModel>
#include <QCollator>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <vector>

namespace journal
{

// One row of a list view: a caption followed by its sub-items.
struct Row {
    QString caption;
    QStringList subItems;

    bool operator==(const Row&) const = default;
};

// The rows of one list view. A sorted table keeps its rows in the order of their captions, but
// only re-sorts when a caption is set: a freshly appended row waits at the end until then.
class JournalTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit JournalTable(QObject* parent = nullptr);

    void setColumns(const QStringList& headers);
    QStringList columns() const { return m_headers; }
    void setSorted(bool sorted);
    bool isSorted() const { return m_sorted; }

    // Returns the index of the new, empty row.
    int append();
    // The same as append(), setCaption() and addSubItem() for each sub-item in turn, signals
    // included, with the row built once. Returns the index the row has afterwards.
    int appendRow(const QString& caption, const QStringList& subItems);
    // A row as this table keeps it, and the same as appendRow() for such a row: the field count
    // and the field lengths, two UTF-16 units each, then the fields' characters. Throws
    // std::invalid_argument for a text that is not one such row.
    QString packedRow(int row) const;
    int appendPackedRow(QString packed);
    // Returns the index the row has afterwards (a sorted table may move it).
    int setCaption(int row, const QString& caption);
    void addSubItem(int row, const QString& text);
    QString subItem(int row, int index) const;
    void setSubItem(int row, int index, const QString& text);
    void remove(int row);
    void clear();
    // Appends one row per caption, without sub-items, as setCaption(append(), caption) for each
    // in turn would, but with one sort for all of them: a long station list loads in linear
    // time and not in quadratic.
    void appendCaptions(const QStringList& captions);
    // Takes over the rows of `other` as they stand, which is left empty, announcing no
    // operation: used for rows that are recorded already.
    void takeRowsFrom(JournalTable& other);
    // The same for rows recorded nowhere yet: announced as one operation, replaced().
    void replaceRowsWith(JournalTable& other);
    // Appends the rows of `other` from `first` on, as appendRow() would each, but told to the
    // views as one insertion and announced as one operation, rowsAppended(), for a table that
    // is not sorted.
    void appendRowsOf(const JournalTable& other, int first);

    // What the table shows beside its rows and is no part of them (a column computed from
    // elsewhere, a row's colours or description), asked before the rows; an invalid answer
    // leaves the row's own. Nothing of it is recorded or announced as an operation; setting it
    // tells no view.
    using Annotation = std::function<QVariant(int row, int column, int role)>;
    void setAnnotation(Annotation annotation);
    // Tells the views that what the annotation answers may have changed, for every row.
    void annotationChanged();

    int count() const { return static_cast<int>(m_rows.size()); }
    Row row(int index) const;
    QString caption(int index) const;
    // The caption and sub-items of a row without copying them; valid until the row changes.
    QStringView captionView(int index) const { return field(index, 0); }
    int subItemCount(int row) const;
    // An empty view for a sub-item the row does not have.
    QStringView subItemView(int row, int index) const { return field(row, index + 1); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // One signal per operation, with the row index the operation was given: replaying them in
    // order on an empty table rebuilds this one exactly.
    void appended();
    void captionSet(int row, const QString& caption, const QString& previous);
    void subItemAdded(int row, const QString& text);
    void subItemSet(int row, int index, const QString& text);
    void removed(int row, const journal::Row& removedRow);
    void captionsAppended(const QStringList& captions);
    void cleared();
    // The table holds other rows as a whole, the ones it holds now.
    void replaced();
    // Rows `first` to `last` were appended whole.
    void rowsAppended(int first, int last);

private:
    bool lessThan(QStringView a, QStringView b) const;
    // The signals of a new row, as append(), setCaption() and addSubItem() send them.
    void announceNewRow(int row);
    // Returns the new position of every row.
    std::vector<int> sortAll();
    std::vector<int> sortAll(const std::function<QString(int)>& captionOf);
    bool checkRow(int row) const { return row >= 0 && row < count(); }
    // Each row is one string: its field count and field lengths, then the fields' characters.
    // A long log costs a fraction of the memory that a string per field would. A row of one
    // field is that field's text alone (`bare`), shared with whoever gave it.
    struct Stored {
        QString text;
        bool bare = false;

        qsizetype fieldCount() const;
        QVarLengthArray<QStringView, 8> fields() const;
        void setFields(const QVarLengthArray<QStringView, 8>& fields);
        QString packed() const;
    };
    const Stored& stored(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // Field 0 is the caption, field i the sub-item i - 1.
    QStringView field(int row, int field) const;
    void setField(int row, int field, QStringView text);

    std::vector<Stored> m_rows;
    QStringList m_headers;
    bool m_sorted = false;
    // Rows [0, m_sortedCount) are known to be in order; appended rows stay behind them.
    int m_sortedCount = 0;
    QCollator m_collator;
    Annotation m_annotation;
};

} // namespace journal

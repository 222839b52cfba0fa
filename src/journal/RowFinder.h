// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

#include <memory>
#include <QObject>
#include <QString>
#include <QVarLengthArray>
#include <string>
#include <vector>

namespace journal
{

// The rows of a table that hold a text in any of their cells, case ignored, and one of them as
// the current match. The matches follow the table as rows come, go and change.
class RowFinder : public QObject
{
    Q_OBJECT

public:
    explicit RowFinder(const JournalTable& table, QObject* parent = nullptr);

    // Finds `text` and makes the first match at or after row `from` current, wrapping round to
    // the first row. An empty text finds nothing and frees what the last search held. The same
    // text again takes the matches held, which follow the table.
    void find(const QString& text, int from = 0);
    // Frees the matches of the shorter texts typed on the way and keeps those of the text
    // sought, so that finding it again costs no search.
    void keepLastOnly();
    QString text() const { return m_text; }

    int count() const { return static_cast<int>(rows().size()); }
    // The matching rows in table order.
    const std::vector<int>& rows() const;
    // The row of the current match, and its place among the matches; -1 without matches.
    int current() const { return m_current; }
    int currentIndex() const;

    // Makes the match after (before) row `from` current, wrapping round, and returns its row;
    // from -1 that is the first (last) match. Returns -1 without matches.
    int next(int from);
    int previous(int from);

    // Every row's cells case-folded, in table order, as UTF-8 with a zero byte after each cell:
    // a search is one pass over compact bytes, and never finds a text across two cells. Kept
    // current as rows come, go and change.
    struct FoldedRows {
        std::string bytes;
        // Where each row starts in `bytes`.
        std::vector<std::size_t> starts;

        std::size_t end(int row) const;
        void rebuild(const JournalTable& table);
        void inserted(const JournalTable& table, int first, int last);
        void removed(int first, int last);
        void changed(const JournalTable& table, int first, int last);
        // The rows in [first, last] that hold `needle`, appended to `found`.
        void search(const std::string& needle, int first, int last, std::vector<int>& found) const;
    };

    // Folds every row of `table`; on any thread, while nothing changes the table. For a table
    // whose rows this finder's table takes over whole next (JournalTable::takeRowsFrom): given
    // to expectRows() first, they need not be folded again on this finder's thread.
    static std::unique_ptr<FoldedRows> foldedRowsOf(const JournalTable& table);
    // Taken instead of folding the rows when the table is next reset with as many rows; any
    // other change first lets them go.
    void expectRows(std::unique_ptr<FoldedRows> rows);
    const JournalTable& table() const { return m_table; }

signals:
    // The table changed while a text was sought: the matches or the current one's row may be
    // others now.
    void matchesChanged();

private:
    // The matches of one text. Those of the shorter texts typed on the way stay, each text
    // holding the one before it: deleting a letter finds again without a search.
    struct Level {
        // Each UTF-16 unit case-folded, and every unit that folds to the first.
        QString folded;
        QVarLengthArray<char16_t, 4> firstUnits;
        // `folded` as FoldedRows holds it; empty for a text that these bytes cannot tell (one
        // with a zero or a lone surrogate), which is sought in the rows themselves.
        std::string needle;
        std::vector<int> rows;

        bool holdsRow(const JournalTable& table, const FoldedRows& folded, int row) const;
        void scan(const JournalTable& table, const FoldedRows& folded);
        // The rows of `wider` that hold this text.
        void narrow(const JournalTable& table, const FoldedRows& folded, const Level& wider);
    };

    // The first match at or after `row`, wrapping round; -1 without matches.
    int matchAtOrAfter(int row) const;
    // Bounds the memory kept for deleting: the oldest texts go first.
    void trimHistory();
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsChanged(int first, int last);
    void rescan();

    const JournalTable& m_table;
    FoldedRows m_folded;
    std::unique_ptr<FoldedRows> m_expected;
    QString m_text;
    // The texts typed on the way to this one, shortest first; the last is the one sought.
    std::vector<Level> m_levels;
    int m_current = -1;
};

} // namespace journal

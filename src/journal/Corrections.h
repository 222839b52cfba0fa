// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringView>

namespace journal
{

class JournalTable;

// The type of a radio log row that corrects an earlier one.
inline constexpr QStringView kCorrectionType = u"Berichtigung";

// The text of the row that corrects row `number` to `text`.
QString correctionText(QStringView number, QStringView text);

// The running number a row of `type` and `text` corrects, or 0 when it corrects none.
int correctedNumber(QStringView type, QStringView text);

// What a row of `type` and `text` says: of a correction, the text it corrects to.
QStringView saidText(QStringView type, QStringView text);

// Which rows of a radio log later rows correct. A correction is an ordinary row that names the
// earlier one in its text: the record, the shared log and the protocol keep rows as they are,
// and every seat reads the same corrections from the same rows. Row i holds number i + 1, as the
// radio log numbers its rows; a row can only correct a row before it.
//
// The last correction of a row is the one in force: the row and every earlier correction of it
// are corrected by that one, so that of all that was said about a row exactly one statement
// stands, whichever seat said it first.
class Corrections : public QObject
{
    Q_OBJECT

public:
    explicit Corrections(const JournalTable& log, QObject* parent = nullptr);

    // The row of the correction in force for `row`, or -1.
    int correctedBy(int row) const;
    bool isCorrected(int row) const { return correctedBy(row) >= 0; }
    // The row that `row` corrects, or -1.
    int corrects(int row) const { return m_corrects.value(row, -1); }

signals:
    // The correction of `row` came, changed or went with the rows taken from the end. A table
    // that was reset, sorted or lost rows elsewhere says so itself, and is read anew without
    // this.
    void changed(int row);

private:
    void appended(int first, int last);
    void removed(int first, int last);
    void reread(int first, int last);
    void rebuild();
    int targetOf(int row) const;
    void setTarget(int row, int target);
    // The last correction of `target` that is left is the one now.
    void recount(int target);
    // `target` and its corrections but `except` are corrected anew: their views are told.
    void told(int target, int except);

    const JournalTable& m_log;
    // Both sparse: corrections are few among the rows of a long log. `m_lastOf` holds the
    // last row that names each corrected row.
    QHash<int, int> m_corrects;
    QHash<int, int> m_lastOf;
};

} // namespace journal

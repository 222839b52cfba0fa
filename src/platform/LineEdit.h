// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QTextLayout>
#include <vector>

// A one-line edit that stays quick with a text of any length. Qt's edit lays out and draws its
// whole text at every key and every blink of the cursor, and keeps an undo step per character:
// seconds for a pasted file. Beyond kLongText characters this one keeps the text whole, as the
// edit's own text, but lays out and draws only what is in sight around the cursor, and edits,
// moves and undoes itself; typing, deleting, selecting, copying, pasting and undoing work as
// before. A long paste is one step to undo also in a short text.
class LineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEdit(QWidget* parent = nullptr);

    static constexpr qsizetype kLongText = 10000;

    // Whether the text is long enough to be shown in part.
    bool showsPart() const { return m_long; }
    // As setText, without laying out a long text first.
    void setWholeText(const QString& text);
    // The same for any edit, of this class or not.
    static void setTextOf(QLineEdit* edit, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // One step to undo: at `at`, `removed` gave way to `inserted`.
    struct Step {
        enum Kind { Typing, Backspace, Delete, Other };
        Kind kind;
        qsizetype at;
        QString removed;
        QString inserted;
        int cursorBefore;
        int selectionBefore; // its start, or -1
        int selectedBefore;  // its length
    };

    void showWhole(bool whole);
    // Puts `inserted` in place of [from, to) as the operator's edit, to be undone as one step
    // (or with the steps of its kind before it), and the cursor behind it.
    void replace(qsizetype from, qsizetype to, const QString& inserted, Step::Kind kind);
    // The same without keeping a step.
    void change(qsizetype from, qsizetype to, const QString& inserted);
    void replaceSelection(const QString& inserted, Step::Kind kind);
    void pasteWhole();
    void undoStep();
    void redoStep();
    void copyPart();
    // The keys that edit or move, which Qt's edit handles through a layout of the whole text.
    bool editByKey(QKeyEvent* event);
    void moveTo(qsizetype position, bool select);
    qsizetype nextGrapheme(qsizetype from) const;
    qsizetype previousGrapheme(qsizetype from) const;
    qsizetype nextWord(qsizetype from) const;
    qsizetype previousWord(qsizetype from) const;
    // The part in sight, laid out for the area `contents`; it follows the cursor.
    void layOutPart(const QRect& contents);
    qsizetype positionAt(const QPoint& point);
    QRect contentsRect() const;

    bool m_long = false;
    // The part in sight: from which character, what it shows, and its layout.
    qsizetype m_partStart = 0;
    QString m_partText;
    QTextLayout m_part;
    qreal m_partX = 0;
    qsizetype m_dragAnchor = -1;
    // The steps of this edit's own, for a long text and for long pastes; Qt's steps come first
    // while a short text has them.
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    // Where the last step left the cursor: typing on from there is part of that step.
    qsizetype m_stepEnd = -1;
    bool m_ownChange = false;
};

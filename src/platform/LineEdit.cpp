// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LineEdit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>

namespace
{

// How far around a position its neighbours are looked for.
constexpr qsizetype kReach = 256;

// Whether Right and Left end a selection at its end and start (the keyboard scheme of X11 and
// Mac desktops) rather than moving on from the cursor (that of Windows), as Qt's edit does
// with the desktop's scheme; asked of Qt's edit once.
bool arrowsEndTheSelection()
{
    // setSelection(0, 1) leaves the cursor at 1. Right then stays at 1 where it ends the selection
    // at its end, and goes to 2 where it moves on from the cursor. Being static, the probe runs on
    // the first call only, and a QApplication must exist by then.
    static const bool ends = [] {
        QLineEdit probe;
        probe.setText(QStringLiteral("abc"));
        probe.setSelection(0, 1);
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(&probe, &right);
        return probe.cursorPosition() == 1;
    }();
    return ends;
}

// The characters that end a word for Qt's edit, besides blanks.
bool isWordSeparator(QChar c)
{
    // strchr also finds the terminating zero of its string, so U+0000, the only character under
    // 128 whose Latin-1 byte is 0, would count as a separator without this check.
    return c.unicode() < 128 && std::strchr(".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\", c.toLatin1()) &&
           c.unicode() != 0;
}

} // namespace

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent)
{
    // Texts are kept whole, however long: Qt's edit would cut them at 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
    // The layout of the shown part is drawn and hit-tested again and again, so its glyphs are
    // cached.
    m_part.setCacheEnabled(true);
    connect(this, &QLineEdit::textChanged, this, [this] {
        // Crossing kLongText in either direction switches between Qt's own drawing and the drawing
        // done here.
        const bool isLong = text().size() > kLongText;
        if (isLong != m_long)
            showWhole(!isLong);
        // A text set from outside, or changed by Qt's edit while long, leaves no way back;
        // Qt's own steps in a short text leave some, which go first.
        if (!m_ownChange && (m_long || (!isUndoAvailable() && !isRedoAvailable()))) {
            // The edit's own undo and redo steps no longer match the text, so they are dropped
            // along with the merge point.
            m_undo.clear();
            m_redo.clear();
            m_stepEnd = -1;
        }
    });
}

void LineEdit::setWholeText(const QString& text)
{
    // Switching to no echo before setText keeps Qt's edit from laying out the long text. Because
    // m_long is then already set, the textChanged handler sees no change of mode.
    if (text.size() > kLongText && !m_long)
        showWhole(false);
    setText(text);
}

void LineEdit::setTextOf(QLineEdit* edit, const QString& text)
{
    // Callers holding a plain QLineEdit get whole texts when it is one of these edits, and plain
    // setText otherwise.
    if (auto* own = qobject_cast<LineEdit*>(edit))
        own->setWholeText(text);
    else
        edit->setText(text);
}

void LineEdit::showWhole(bool whole)
{
    // Whole display is Qt's own drawing and editing. Otherwise m_long routes painting, mouse and
    // keys through this class.
    m_long = !whole;
    // Without an echo Qt's edit lays out nothing; the text is drawn here instead.
    setEchoMode(whole ? QLineEdit::Normal : QLineEdit::NoEcho);
    if (whole) {
        // Qt's steps made while the text was long are this edit's own too: they go, or they
        // would be undone twice. Setting the same text again drops them and changes nothing.
        const int cursor = cursorPosition();
        const bool own = m_ownChange;
        m_ownChange = true;
        setText(text());
        setCursorPosition(cursor);
        m_ownChange = own;
    }
    // An empty part text makes layOutPart treat the cursor as moved, so the shown part is centred
    // afresh.
    m_partText.clear();
    m_partStart = 0;
    m_partX = 0;
    update();
}

void LineEdit::change(qsizetype from, qsizetype to, const QString& inserted)
{
    // Qt's edit takes a few characters at a time in place; more, or any change of a short
    // text, is put together here, without a step per character and without Qt's own steps.
    constexpr qsizetype kInPlace = 256;
    // Only a long text is changed through Qt's edit in place, and only for at most 256 removed and
    // 256 inserted characters. Deleting 300 characters of a long text, for example, rebuilds the
    // text instead.
    const bool inPlace = m_long && to - from <= kInPlace && inserted.size() <= kInPlace;
    const bool own = m_ownChange;
    // The flag tells the textChanged handler that this edit made the change, so it keeps the own
    // undo stacks. It is restored, not cleared, because setWholeText below may reach showWhole,
    // which sets it too.
    m_ownChange = true;
    if (inPlace) {
        if (to > from)
            setSelection(int(from), int(to - from));
        else
            setCursorPosition(int(from));
        if (inserted.isEmpty())
            del();
        else
            insert(inserted);
    } else {
        QString after;
        {
            // before is released at the block's end, ahead of setWholeText.
            const QString before = text();
            // With room for what the operator types next, which then needs no copy of it all.
            after.reserve(before.size() - (to - from) + inserted.size() + 65536);
            after += QStringView(before).left(from);
            after += inserted;
            after += QStringView(before).sliced(to);
        }
        setWholeText(after);
    }
    deselect();
    // The cursor goes after what was inserted. Inserting "abc" at 10 leaves it at 13.
    setCursorPosition(int(from + inserted.size()));
    m_ownChange = own;
    // As an edit through Qt's edit tells it, for those who follow what the operator types.
    if (!inPlace)
        emit textEdited(text());
}

void LineEdit::replace(qsizetype from, qsizetype to, const QString& inserted, Step::Kind kind)
{
    // Read-only edits take no change, and an empty range with nothing inserted would only push an
    // empty step.
    if (isReadOnly() || (from == to && inserted.isEmpty()))
        return;
    const int cursor = cursorPosition();
    // The step records what is needed to undo and redo: the removed and inserted text at a
    // position, plus the cursor and selection before the change (selection start is -1 when
    // nothing was selected).
    Step step{kind,
              from,
              text().mid(from, to - from),
              inserted,
              cursor,
              hasSelectedText() ? selectionStart() : -1,
              int(selectedText().size())};
    // A change continues the last step only when it has the same kind, that kind is not Other, and
    // the cursor is where the last step left it.
    const bool continues =
        !m_undo.empty() && m_undo.back().kind == kind && kind != Step::Other && m_stepEnd == cursor;
    // For example, a 10-character text with 2..5 replaced by "ab" should end up 10 - 3 + 2 = 9
    // long.
    const qsizetype expected = text().size() - (to - from) + inserted.size();
    change(from, to, inserted);
    // A new change makes anything undone unreachable.
    m_redo.clear();
    // Changed again on the way (a typing limit cut it): this step would not undo what is there.
    if (text().size() != expected) {
        m_undo.clear();
        m_stepEnd = -1;
        return;
    }
    Step* last = continues ? &m_undo.back() : nullptr;
    // Typing "a" at 5 and then "b" at 6 gives one step: at 5 inserting "a", and 5 + 1 == 6, so it
    // becomes "ab".
    if (last && kind == Step::Typing && step.removed.isEmpty() &&
        last->at + last->inserted.size() == from) {
        last->inserted += inserted;
    } else if (last && kind == Step::Backspace && last->at == to) {
        last->removed.prepend(step.removed);
        last->at = from;
    } else if (last && kind == Step::Delete && last->at == from) {
        // Forward delete leaves the position in place, so each removed character is appended.
        last->removed += step.removed;
    } else {
        m_undo.push_back(std::move(step));
    }
    // The next change may merge into this step only if it starts from here.
    m_stepEnd = cursorPosition();
}

void LineEdit::replaceSelection(const QString& inserted, Step::Kind kind)
{
    const qsizetype from = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype to = hasSelectedText() ? selectionEnd() : cursorPosition();
    replace(from, to, inserted, kind);
}

void LineEdit::pasteWhole()
{
    if (isReadOnly())
        return;
    const QString incoming = QGuiApplication::clipboard()->text();
    // A paste that keeps the text short goes through Qt's own paste and its undo. A paste that
    // makes it long, or any paste into a long text, goes through replace.
    if (!m_long && text().size() - selectedText().size() + incoming.size() <= kLongText) {
        paste();
        return;
    }
    replaceSelection(incoming, Step::Other);
}

void LineEdit::undoStep()
{
    // In a short text, Qt's own steps are the most recent, so they are undone first.
    if (!m_long && isUndoAvailable()) {
        undo();
        return;
    }
    if (m_undo.empty() || isReadOnly())
        return;
    const Step step = m_undo.back();
    m_undo.pop_back();
    // The inserted range is replaced by what was removed.
    change(step.at, step.at + step.inserted.size(), step.removed);
    if (step.selectionBefore >= 0) {
        // The selection as it was, the cursor at the end it was at.
        const int end = step.selectionBefore + step.selectedBefore;
        // A cursor at the selection's start needs a negative length. A selection of 4..7 with the
        // cursor at 4 becomes setSelection(7, -3).
        if (step.cursorBefore == step.selectionBefore)
            setSelection(end, -step.selectedBefore);
        else
            setSelection(step.selectionBefore, step.selectedBefore);
    } else {
        setCursorPosition(step.cursorBefore);
    }
    m_redo.push_back(step);
    // Nothing typed next may merge into a step already undone.
    m_stepEnd = -1;
}

void LineEdit::redoStep()
{
    if (!m_long && isRedoAvailable()) {
        redo();
        return;
    }
    if (m_redo.empty() || isReadOnly())
        return;
    const Step step = m_redo.back();
    m_redo.pop_back();
    // The removed text is back in place at step.at, so that range is swapped for the inserted text
    // again.
    change(step.at, step.at + step.removed.size(), step.inserted);
    m_undo.push_back(step);
    m_stepEnd = -1;
}

void LineEdit::copyPart()
{
    // Qt's edit copies nothing of a text it does not show.
    if (hasSelectedText())
        QGuiApplication::clipboard()->setText(selectedText());
}

void LineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteWhole();
    } else if (event->matches(QKeySequence::Undo) && (m_long || !isUndoAvailable())) {
        undoStep();
    } else if (event->matches(QKeySequence::Redo) && (m_long || !isRedoAvailable())) {
        redoStep();
    } else if (!m_long || !editByKey(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool LineEdit::editByKey(QKeyEvent* event)
{
    const qsizetype cursor = cursorPosition();
    const bool selected = hasSelectedText();
    const qsizetype start = selected ? selectionStart() : cursor;
    const qsizetype end = selected ? selectionEnd() : cursor;
    const auto is = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    // The X11 and Mac scheme: with a selection, Right and Left land on its end and start.
    const bool toEnd = selected && arrowsEndTheSelection();
    if (is(QKeySequence::MoveToNextChar)) {
        moveTo(toEnd ? end : nextGrapheme(cursor), false);
    } else if (is(QKeySequence::MoveToPreviousChar)) {
        moveTo(toEnd ? start : previousGrapheme(cursor), false);
    } else if (is(QKeySequence::SelectNextChar)) {
        moveTo(nextGrapheme(cursor), true);
    } else if (is(QKeySequence::SelectPreviousChar)) {
        moveTo(previousGrapheme(cursor), true);
    } else if (is(QKeySequence::MoveToNextWord)) {
        moveTo(nextWord(cursor), false);
    } else if (is(QKeySequence::MoveToPreviousWord)) {
        moveTo(previousWord(cursor), false);
    } else if (is(QKeySequence::SelectNextWord)) {
        moveTo(nextWord(cursor), true);
    } else if (is(QKeySequence::SelectPreviousWord)) {
        moveTo(previousWord(cursor), true);
    } else if (is(QKeySequence::Copy)) {
        copyPart();
    } else if (is(QKeySequence::Cut)) {
        copyPart();
        replaceSelection(QString(), Step::Other);
    } else if (is(QKeySequence::Delete)) {
        if (selected)
            replaceSelection(QString(), Step::Other);
        else
            replace(cursor, nextGrapheme(cursor), QString(), Step::Delete);
    } else if (is(QKeySequence::DeleteEndOfWord) || is(QKeySequence::DeleteStartOfWord)) {
        // As Qt's edit: the selection goes on to the word's end or start, and goes.
        moveTo(is(QKeySequence::DeleteEndOfWord) ? nextWord(cursor) : previousWord(cursor), true);
        replaceSelection(QString(), Step::Other);
    } else if (is(QKeySequence::DeleteEndOfLine) || is(QKeySequence::DeleteCompleteLine)) {
        // With the cursor at 5 in a 20-character text, the end of the line is setSelection(5, 15),
        // and the complete line is setSelection(0, 20).
        setSelection(is(QKeySequence::DeleteEndOfLine) ? int(cursor) : 0,
                     int(text().size() - (is(QKeySequence::DeleteEndOfLine) ? cursor : 0)));
        // The deleted text goes to the clipboard, as with Qt's edit.
        copyPart();
        replaceSelection(QString(), Step::Other);
    } else if (event->key() == Qt::Key_Backspace &&
               !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (selected) {
            replaceSelection(QString(), Step::Other);
        } else if (cursor > 0) {
            // A character of two code units goes whole, as in Qt's edit.
            const QString before = text().mid(std::max<qsizetype>(0, cursor - 2), 2);
            const bool pair = before.size() == 2 && before.at(1).isLowSurrogate() &&
                              before.at(0).isHighSurrogate();
            // With the cursor at 6 after a surrogate pair at 4..5, the range 4..6 goes as one
            // step.
            replace(cursor - (pair ? 2 : 1), cursor, QString(), Step::Backspace);
        }
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
               (!(event->modifiers() & Qt::ControlModifier) ||
                (event->modifiers() & Qt::AltModifier))) {
        replaceSelection(event->text(), Step::Typing);
    } else {
        // False hands the key on to Qt's edit.
        return false;
    }
    return true;
}

void LineEdit::moveTo(qsizetype position, bool select)
{
    // Grapheme and word searches may return a position past either end, so it is clamped to
    // 0..length.
    position = std::clamp<qsizetype>(position, 0, text().size());
    if (!select) {
        deselect();
        setCursorPosition(int(position));
        return;
    }
    const qsizetype cursor = cursorPosition();
    qsizetype anchor = cursor;
    if (hasSelectedText())
        anchor = cursor == selectionStart() ? selectionEnd() : selectionStart();
    // A position before the anchor gives a negative length, which puts the cursor at the
    // selection's start.
    setSelection(int(anchor), int(position - anchor));
}

qsizetype LineEdit::nextGrapheme(qsizetype from) const
{
    const QString whole = text();
    if (from >= whole.size())
        return whole.size();
    // Graphemes are looked for within 16 code units. If no boundary is found there, the move goes
    // to the window's end.
    const qsizetype end = std::min(whole.size(), from + 16);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole.constData() + from, end - from);
    const qsizetype next = finder.toNextBoundary();
    return next <= 0 ? end : from + next;
}

qsizetype LineEdit::previousGrapheme(qsizetype from) const
{
    const QString whole = text();
    if (from <= 0)
        return 0;
    // The same 16-unit window, looking back from from. With no boundary found, the move goes to
    // the window's start.
    const qsizetype start = std::max<qsizetype>(0, from - 16);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole.constData() + start,
                               from - start);
    finder.setPosition(from - start);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? start : start + previous;
}

// For example, in "foo.. bar", from 0 the move crosses "foo" to 3. From 3 it crosses ".." and the
// blank to 6.
qsizetype LineEdit::nextWord(qsizetype from) const
{
    // As Qt's edit moves by words: over a run of punctuation or of a word, then blanks.
    const QString whole = text();
    const qsizetype length = whole.size();
    qsizetype at = from;
    if (at < length && isWordSeparator(whole.at(at))) {
        while (at < length && isWordSeparator(whole.at(at)))
            ++at;
    } else {
        while (at < length && !whole.at(at).isSpace() && !isWordSeparator(whole.at(at)))
            ++at;
    }
    while (at < length && whole.at(at).isSpace())
        ++at;
    return at;
}

qsizetype LineEdit::previousWord(qsizetype from) const
{
    const QString whole = text();
    qsizetype at = from;
    // Backwards the blanks come first, then one run of punctuation or of a word.
    while (at > 0 && whole.at(at - 1).isSpace())
        --at;
    if (at > 0 && isWordSeparator(whole.at(at - 1))) {
        while (at > 0 && isWordSeparator(whole.at(at - 1)))
            --at;
    } else {
        while (at > 0 && !whole.at(at - 1).isSpace() && !isWordSeparator(whole.at(at - 1)))
            --at;
    }
    return at;
}

void LineEdit::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const QString incoming = data && data->hasText() ? data->text() : QString();
    // A drop into a short text that stays short is left to Qt's edit, as is any drop on a
    // read-only edit.
    if (isReadOnly() || (!m_long && text().size() + incoming.size() <= kLongText)) {
        QLineEdit::dropEvent(event);
        return;
    }
    // In long mode Qt's edit shows nothing, so the position comes from the part drawn here.
    const qsizetype at = m_long ? positionAt(event->position().toPoint())
                                : cursorPositionAt(event->position().toPoint());
    deselect();
    // replace switches to long mode by way of setWholeText when the dropped text makes the text
    // long.
    replace(at, at, incoming, Step::Other);
    event->acceptProposedAction();
}

void LineEdit::mousePressEvent(QMouseEvent* event)
{
    if (!m_long || event->button() != Qt::LeftButton) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    const qsizetype position = positionAt(event->position().toPoint());
    if (event->modifiers() & Qt::ShiftModifier) {
        moveTo(position, true);
    } else {
        moveTo(position, false);
        // Only a plain press starts a drag. After a Shift press the anchor stays -1, and moving
        // the mouse selects nothing more.
        m_dragAnchor = position;
    }
    event->accept();
}

void LineEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_long) {
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    if (m_dragAnchor >= 0 && (event->buttons() & Qt::LeftButton)) {
        const qsizetype position = positionAt(event->position().toPoint());
        setSelection(int(m_dragAnchor), int(position - m_dragAnchor));
    }
    event->accept();
}

void LineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The middle button pastes the selection of X, as Ctrl+V the clipboard.
    if (event->button() == Qt::MiddleButton && !isReadOnly() && clipboard->supportsSelection()) {
        const QString incoming = clipboard->text(QClipboard::Selection);
        // The pasted selection takes this path only when the text is or becomes long. Otherwise
        // Qt's edit pastes it.
        if (m_long || text().size() + incoming.size() > kLongText) {
            deselect();
            replace(cursorPosition(), cursorPosition(), incoming, Step::Other);
            event->accept();
            return;
        }
    }
    if (!m_long || event->button() != Qt::LeftButton) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    m_dragAnchor = -1;
    // After a drag, X's selection gets the selected text, as Qt's edit does.
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

void LineEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_long || event->button() != Qt::LeftButton) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer.
    const QString whole = text();
    const qsizetype position = positionAt(event->position().toPoint());
    // Words are looked for within 256 characters on each side. At position 1000 that is the window
    // 744..1256.
    const qsizetype start = std::max<qsizetype>(0, position - kReach);
    const qsizetype end = std::min(whole.size(), position + kReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, whole.constData() + start, end - start);
    finder.setPosition(position - start);
    qsizetype first = position - start;
    if (!finder.isAtBoundary())
        first = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(position - start);
    const qsizetype next = finder.toNextBoundary();
    // With no next boundary, the word runs to the window's end.
    const qsizetype last = next < 0 ? end - start : next;
    setSelection(int(start + first), int(last - first));
    m_dragAnchor = -1;
    event->accept();
}

void LineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt's menu of an edit, with its commands as the keys have them here.
    const auto entry = [](const char* text,
                          QKeySequence::StandardKey key = QKeySequence::UnknownKey) {
        // The text is looked up under "QLineEdit", so Qt's translations of its own menu apply.
        QString shown = QCoreApplication::translate("QLineEdit", text);
        if (key != QKeySequence::UnknownKey)
            shown += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
        return shown;
    };
    const bool editable = !isReadOnly();
    const bool selected = hasSelectedText();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    QAction* action =
        menu->addAction(entry("&Undo", QKeySequence::Undo), this, &LineEdit::undoStep);
    // Undo is possible from Qt's steps in a short text or from the own stack.
    action->setEnabled(editable && ((!m_long && isUndoAvailable()) || !m_undo.empty()));
    action = menu->addAction(entry("&Redo", QKeySequence::Redo), this, &LineEdit::redoStep);
    action->setEnabled(editable && ((!m_long && isRedoAvailable()) || !m_redo.empty()));
    menu->addSeparator();
    action = menu->addAction(entry("Cu&t", QKeySequence::Cut), this, [this] {
        copyPart();
        replaceSelection(QString(), Step::Other);
    });
    action->setEnabled(editable && selected);
    action = menu->addAction(entry("&Copy", QKeySequence::Copy), this, &LineEdit::copyPart);
    action->setEnabled(selected);
    action = menu->addAction(entry("&Paste", QKeySequence::Paste), this, &LineEdit::pasteWhole);
    action->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
    action = menu->addAction(entry("Delete"), this,
                             [this] { replaceSelection(QString(), Step::Other); });
    action->setEnabled(editable && selected);
    menu->addSeparator();
    action =
        menu->addAction(entry("Select All", QKeySequence::SelectAll), this, &QLineEdit::selectAll);
    action->setEnabled(!text().isEmpty() && selectedText().size() != text().size());
    // The menu deletes itself once closed, since popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QRect LineEdit::contentsRect() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // As Qt's edit insets its text, two pixels across and one up and down.
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .marginsRemoved(textMargins())
        .adjusted(2, 1, -2, -1);
}

void LineEdit::layOutPart(const QRect& contents)
{
    const QString whole = text();
    const qsizetype cursor = cursorPosition();
    const int width = std::max(1, contents.width());
    // Enough characters to fill the edit even in a narrow font, and few enough to lay out in
    // no time.
    const qsizetype span = std::clamp<qsizetype>(
        3 * width / std::max(1, fontMetrics().averageCharWidth()) + 64, 128, 4000);
    qsizetype start = m_partStart;
    // The part is placed anew when there is none yet, when the cursor is before it, or when the
    // cursor is within 16 characters of its end.
    const bool moved = m_partText.isEmpty() || cursor < start || cursor > start + span - 16;
    if (moved)
        start = std::max<qsizetype>(0, cursor - span / 2);
    // Near the text's end, the part starts where a full span still fits.
    start = std::min(start, std::max<qsizetype>(0, whole.size() - span));
    // Never half a character at either end.
    if (start > 0 && start < whole.size() && whole.at(start).isLowSurrogate())
        ++start;
    qsizetype length = std::min(span, whole.size() - start);
    if (length > 0 && whole.at(start + length - 1).isHighSurrogate())
        --length;
    QString shown = whole.mid(start, length);
    // As Qt's edit shows them: control characters and line breaks as blanks.
    for (QChar& c : shown) {
        if ((c.unicode() < 0x20 && c.unicode() != 0x09) || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter)
            c = QLatin1Char(' ');
    }
    // The text is laid out again only when what is shown, or where it starts, has changed.
    if (shown != m_partText || start != m_partStart || m_part.text().isEmpty()) {
        m_partText = shown;
        m_partStart = start;
        m_part.setText(shown);
        m_part.setFont(font());
        QTextOption option = m_part.textOption();
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        option.setTextDirection(layoutDirection());
        m_part.setTextOption(option);
        m_part.beginLayout();
        m_part.createLine();
        m_part.endLayout();
    }
    // The cursor stays in sight, as Qt's edit scrolls.
    const qreal x = m_part.lineAt(0).cursorToX(int(cursor - m_partStart));
    if (moved)
        m_partX = std::max<qreal>(0, x - width / 2.0);
    // Otherwise the scroll moves only as far as keeps the cursor within the width.
    if (x - m_partX > width)
        m_partX = x - width;
    if (x < m_partX)
        m_partX = x;
}

qsizetype LineEdit::positionAt(const QPoint& point)
{
    const QRect contents = contentsRect();
    // Laying out first keeps the part and its scroll equal to what paintEvent draws.
    layOutPart(contents);
    const qreal x = point.x() - contents.left() + m_partX;
    return m_partStart + m_part.lineAt(0).xToCursor(x);
}

void LineEdit::paintEvent(QPaintEvent* event)
{
    if (!m_long) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // The frame is drawn by the style, as Qt's edit draws it. The text comes after.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect contents = contentsRect();
    layOutPart(contents);
    painter.setClipRect(contents);
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter.setPen(palette().color(isEnabled() ? group : QPalette::Disabled, QPalette::Text));
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        // The selection is cut to the shown part. A selection reaching beyond it is highlighted
        // only where it is shown.
        const qsizetype from = std::max<qsizetype>(selectionStart() - m_partStart, 0);
        const qsizetype to = std::min<qsizetype>(selectionEnd() - m_partStart, m_partText.size());
        if (to > from) {
            QTextLayout::FormatRange range;
            range.start = int(from);
            range.length = int(to - from);
            range.format.setBackground(palette().brush(group, QPalette::Highlight));
            range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
    }
    const QTextLine line = m_part.lineAt(0);
    // The single line is centred vertically in the contents.
    const qreal top = contents.top() + (contents.height() - line.height()) / 2;
    const QPointF origin(contents.left() - m_partX, top);
    m_part.draw(&painter, origin, selections);
    // The cursor is drawn only while the edit has focus and can be edited.
    if (hasFocus() && !isReadOnly())
        m_part.drawCursor(&painter, origin, int(cursorPosition() - m_partStart));
}

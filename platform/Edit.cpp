#include "platform/Edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <limits>

namespace platform {

Edit::Edit(QWidget* parent) : Edit(QString(), parent)
{
}

Edit::Edit(const QString& text, QWidget* parent) : QLineEdit(parent)
{
    // Qt's line edit stops at 32,767 characters by default and cuts longer text
    // without a word; the operator's text is taken whole.
    setMaxLength(std::numeric_limits<int>::max());
    setText(text);
}

QString Edit::oneLine(const QString& text)
{
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            result += u' ';
        } else if (c == u'\n') {
            result += u' ';
        } else {
            result += c;
        }
    }
    return result;
}

bool Edit::isAltChord(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // AltGr: the group switch of X11, or Ctrl+Alt as Windows reports it.
    return (mods & Qt::AltModifier) && !(mods & (Qt::ControlModifier | Qt::GroupSwitchModifier));
}

QString Edit::fitting(const QString& text, qsizetype replaced) const
{
    if (m_maxTypedLength <= 0)
        return text;
    const qsizetype kept = this->text().size() - replaced;
    const qsizetype room = qMax<qsizetype>(0, m_maxTypedLength - kept);
    return text.left(room);
}

void Edit::insertTyped(const QString& text)
{
    const QString t = fitting(oneLine(text), selectedText().size());
    if (!t.isEmpty())
        insert(t);
}

void Edit::keyPressEvent(QKeyEvent* event)
{
    if (isAltChord(event) && !event->text().isEmpty()) {
        // A button or a menu title would have taken it before it came here.
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            insertTyped(QApplication::clipboard()->text(QClipboard::Clipboard));
        return;
    }
    const QString t = event->text();
    if (m_maxTypedLength > 0 && !t.isEmpty() && t.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (fitting(t, selectedText().size()).size() < t.size()) {
            insertTyped(t);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void Edit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        const QString t = fitting(oneLine(commit), selectedText().size());
        if (t != commit) {
            QInputMethodEvent cut(event->preeditString(), event->attributes());
            cut.setCommitString(t, event->replacementStart(), event->replacementLength());
            QLineEdit::inputMethodEvent(&cut);
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

void Edit::mouseReleaseEvent(QMouseEvent* event)
{
    // X11's middle-button paste of the selection, at the place the press put the cursor.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        if (!isReadOnly()) {
            deselect();
            insertTyped(QApplication::clipboard()->text(QClipboard::Selection));
        }
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void Edit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, nullptr, this, nullptr);
        connect(paste, &QAction::triggered, this,
            [this] { insertTyped(QApplication::clipboard()->text(QClipboard::Clipboard)); });
    }
    menu->popup(event->globalPos());
}

void Edit::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    const QString text = data->text();
    // A drop goes to the drop point and replaces nothing.
    const QString t = fitting(oneLine(text), 0);
    if (t == text) {
        QLineEdit::dropEvent(event);
        return;
    }
    // The line edit's own drop (cursor at the drop point, a move within the field)
    // with the text made one line.
    QMimeData oneLineData;
    oneLineData.setText(t);
    QDropEvent drop(event->position(), event->possibleActions(), &oneLineData, event->buttons(),
        event->modifiers(), event->type());
    drop.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&drop);
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
}

} // namespace platform

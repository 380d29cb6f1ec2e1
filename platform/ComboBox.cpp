#include "platform/ComboBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

namespace platform {

namespace {

// The edit part: typing, pasting and input-method text are cut to what still
// fits under the limit; text set by the program is never cut.
class LimitedLineEdit final : public QLineEdit {
public:
    explicit LimitedLineEdit(QWidget* parent) : QLineEdit(parent) { }

    int limit = 0; // 0: no limit

    // How much of text can be inserted in place of the selection.
    QString fitting(const QString& text) const
    {
        if (limit <= 0)
            return text;
        const int kept = this->text().size() - selectedText().size();
        const int room = qMax(0, limit - kept);
        return text.left(room);
    }

    void insertLimited(const QString& text)
    {
        QString t = text;
        t.replace(u'\r', u' ').replace(u'\n', u' ');
        t = fitting(t);
        if (!t.isEmpty())
            insert(t);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Paste)) {
            if (!isReadOnly())
                insertLimited(QApplication::clipboard()->text(QClipboard::Clipboard));
            return;
        }
        const QString t = event->text();
        if (limit > 0 && !t.isEmpty() && t.at(0).isPrint()
            && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            if (fitting(t).size() < t.size()) {
                insertLimited(t);
                return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }

    void inputMethodEvent(QInputMethodEvent* event) override
    {
        if (limit > 0 && !event->commitString().isEmpty()) {
            QInputMethodEvent cut(event->preeditString(), event->attributes());
            cut.setCommitString(
                fitting(event->commitString()), event->replacementStart(), event->replacementLength());
            QLineEdit::inputMethodEvent(&cut);
            return;
        }
        QLineEdit::inputMethodEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // X11's middle-button paste of the selection.
        if (limit > 0 && event->button() == Qt::MiddleButton
            && QApplication::clipboard()->supportsSelection()) {
            insertLimited(QApplication::clipboard()->text(QClipboard::Selection));
            return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
            disconnect(paste, nullptr, this, nullptr);
            connect(paste, &QAction::triggered, this,
                [this] { insertLimited(QApplication::clipboard()->text(QClipboard::Clipboard)); });
        }
        menu->popup(event->globalPos());
    }
};

} // namespace

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    // Giving the box its edit makes it editable. setEditable() would first make a plain
    // edit and the list's popup, each to be thrown away or made later anyway: at start-up
    // that is a good part of what the two boxes of the main window cost.
    auto* edit = new LimitedLineEdit(this);
    edit->setPalette(palette());
    setLineEdit(edit);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setCurrentIndex(-1);
}

int ComboBox::maxTypedLength() const
{
    auto* edit = dynamic_cast<LimitedLineEdit*>(lineEdit());
    return edit ? edit->limit : 0;
}

void ComboBox::setMaxTypedLength(int length)
{
    if (auto* edit = dynamic_cast<LimitedLineEdit*>(lineEdit()))
        edit->limit = length;
}

void ComboBox::setItems(const QStringList& items)
{
    clear();
    addItems(items);
    setCurrentIndex(-1);
}

} // namespace platform

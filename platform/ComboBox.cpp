#include "platform/ComboBox.h"

#include "platform/Edit.h"
#include "platform/ListItemDelegate.h"

#include <QAbstractItemView>

namespace platform {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    // Giving the box its edit makes it editable. setEditable() would first make a plain
    // edit and the list's popup, each to be thrown away or made later anyway: at start-up
    // that is a good part of what the two boxes of the main window cost.
    auto* edit = new Edit(this);
    edit->setPalette(palette());
    setLineEdit(edit);
    // Qt gives an editable combo box a completer that completes inline and without
    // regard to case: what the operator types must stand as typed.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setCurrentIndex(-1);
}

int ComboBox::maxTypedLength() const
{
    auto* edit = qobject_cast<Edit*>(lineEdit());
    return edit ? edit->maxTypedLength() : 0;
}

void ComboBox::setMaxTypedLength(int length)
{
    if (auto* edit = qobject_cast<Edit*>(lineEdit()))
        edit->setMaxTypedLength(length);
}

void ComboBox::setItems(const QStringList& items)
{
    clear();
    addItems(items);
    setCurrentIndex(-1);
}

void ComboBox::showPopup()
{
    // The list is made when it is first shown; made with the box, it would cost every
    // start of the program.
    if (!qobject_cast<ListItemDelegate*>(itemDelegate()))
        setItemDelegate(new ListItemDelegate(this));
    QComboBox::showPopup();
}

} // namespace platform

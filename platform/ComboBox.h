#pragma once

#include <QComboBox>

namespace platform {

// An editable combo box (edit field with a drop-down list) whose list is not
// sorted, to which Enter adds nothing and which completes nothing: what the user
// types stands as typed. Its edit part is an Edit. maxTypedLength limits only what
// the user types or pastes into the edit part, as the desktop's edit controls do: a
// text the program puts there, or a long item picked from the list, stands whole.
class ComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(int maxTypedLength READ maxTypedLength WRITE setMaxTypedLength)
public:
    explicit ComboBox(QWidget* parent = nullptr);

    int maxTypedLength() const;
    void setMaxTypedLength(int length);

    // Replaces the item list as a whole; no item is selected afterwards.
    void setItems(const QStringList& items);

    void showPopup() override;
};

} // namespace platform

#pragma once

#include <QList>
#include <QListWidget>

namespace platform {

// A sorted list box with single selection: a name added goes to its place in
// ascending order (without regard to case, in the user's locale); a name equal to
// ones already there goes behind them.
class SortedListBox : public QListWidget {
    Q_OBJECT
public:
    // The longest name that can be read back from a list.
    static constexpr int MaxNameLength = 4095;

    explicit SortedListBox(QWidget* parent = nullptr);

    // Adds the name at its sorted place and returns its index.
    int addSorted(const QString& name);
    void deleteAt(int index);
    QString nameAt(int index) const;
    QStringList names() const;

    // The index of the selected name, or -1 when none is selected.
    int selectedIndex() const;
    void clearSelectedIndex();

    // Loads the lines of a text file, each at its sorted place. Lines longer
    // than MaxNameLength are left out; their numbers (from 1) are returned.
    // Throws when the file cannot be read.
    QList<int> loadFromFile(const QString& fileName);
};

} // namespace platform

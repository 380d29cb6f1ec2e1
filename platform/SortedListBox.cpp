/*
 * Keeps a Qt list in Collation order by finding each name's place with a binary search as it is
 * added. The search reads the list itself, so it works only while the items already there are in
 * that order. Loading a file goes through the same insertion, line by line.
 */
#include "platform/SortedListBox.h"

#include "platform/Collation.h"
#include "platform/ListItemDelegate.h"
#include "platform/TextFileLoader.h"

namespace platform {

SortedListBox::SortedListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false); // we place each name ourselves
    setUniformItemSizes(true);
    setItemDelegate(new ListItemDelegate(this));
}

int SortedListBox::addSorted(const QString& name)
{
    // Behind every name that does not come after it.
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // With b, b, d in the list and b added, mid 1 gives lo 2, then mid 2 gives hi 2: the new b
        // lands at 2.
        if (Collation::compare(item(mid)->text(), name) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    insertItem(lo, name);
    return lo;
}

void SortedListBox::deleteAt(int index)
{
    // takeItem gives up ownership, so the item is deleted here; a row out of range yields null,
    // which delete ignores.
    delete takeItem(index);
}

QString SortedListBox::nameAt(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

QStringList SortedListBox::names() const
{
    QStringList result;
    result.reserve(count());
    for (int i = 0; i < count(); ++i)
        result.append(item(i)->text());
    return result;
}

int SortedListBox::selectedIndex() const
{
    const auto selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void SortedListBox::clearSelectedIndex()
{
    // Qt moves the current row to a neighbour of a removed item; the list then
    // has no selected name at all.
    clearSelection();
    setCurrentRow(-1, QItemSelectionModel::NoUpdate);
    setCurrentItem(nullptr, QItemSelectionModel::Clear);
}

QList<int> SortedListBox::loadFromFile(const QString& fileName)
{
    // Read before updates go off, so a throw leaves the list unchanged and still repainting.
    const QStringList lines = TextFileLoader::loadLines(fileName);
    QList<int> skipped;
    setUpdatesEnabled(false);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > MaxNameLength)
            skipped.append(i + 1);
        else
            addSorted(lines[i]);
    }
    setUpdatesEnabled(true);
    return skipped;
}

} // namespace platform

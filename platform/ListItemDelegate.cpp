/*
 * Expands tabs in the text the base class has formatted for display, leaving the model's value
 * alone.
 */
#include "platform/ListItemDelegate.h"

namespace platform {

ListItemDelegate::ListItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

QString ListItemDelegate::expandTabs(const QString& text)
{
    if (!text.contains(u'\t'))
        return text;
    QString result;
    result.reserve(text.size() + TabColumns);
    // Columns are counted in the expanded result: "ab", tab gives 6 blanks, while a tab at column
    // 8 gives 8.
    for (const QChar c : text) {
        if (c == u'\t')
            result += QString(TabColumns - result.size() % TabColumns, u' ');
        else
            result += c;
    }
    return result;
}

QString ListItemDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    return expandTabs(QStyledItemDelegate::displayText(value, locale));
}

} // namespace platform

#pragma once

#include <QStyledItemDelegate>

namespace platform {

// Shows the items of the lists (the list boxes and the drop-down lists of the combo
// boxes). A tab in a name is shown as a gap up to the next tab stop, eight
// characters apart; Qt's item views would put the text behind it at 80 pixels and,
// in a narrow list, show nothing of the name but "…". The names themselves stay as
// they are.
class ListItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int TabColumns = 8;

    explicit ListItemDelegate(QObject* parent = nullptr);

    // The text with each tab made blanks up to the next tab stop.
    static QString expandTabs(const QString& text);

    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

} // namespace platform

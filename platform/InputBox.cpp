#include "platform/InputBox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace platform {

QString InputBox::query(const QString& caption, const QString& prompt, const QString& defaultText)
{
    QDialog box;
    box.setObjectName(QStringLiteral("inputBox"));
    box.setWindowTitle(caption);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    box.setWindowModality(Qt::ApplicationModal);

    auto* label = new QLabel(prompt, &box);
    label->setObjectName(QStringLiteral("prompt"));
    auto* edit = new QLineEdit(defaultText, &box);
    edit->setObjectName(QStringLiteral("edit"));
    edit->setMaxLength(MaxLength);
    edit->selectAll();
    // A single-line field holds no line break, but a QLineEdit takes one from a
    // paste or a drop; a name with a break in it would split its log entry. Each
    // CR and LF becomes a blank, as in the combo boxes of the top bar.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        if (!text.contains(u'\r') && !text.contains(u'\n'))
            return;
        QString oneLine = text;
        oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
        const int cursor = edit->cursorPosition();
        edit->setText(oneLine);
        edit->setCursorPosition(cursor);
    });

    auto* buttons = new QDialogButtonBox(&box);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);

    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    box.setMinimumWidth(260);
    box.adjustSize();
    box.setFixedSize(box.size());

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    edit->setFocus();
    if (box.exec() == QDialog::Accepted)
        return edit->text();
    return defaultText;
}

} // namespace platform

/*
 * Asks the user for one line of text in a dialog that lives on the stack for the length of the
 * call. The widgets are children of the dialog, so they go with it, and the text is read before
 * that. The call blocks in a nested event loop until the dialog closes. A caller can't tell a
 * cancel from an unchanged "OK", as both give the default text.
 */
#include "platform/InputBox.h"

#include "platform/DialogFrame.h"
#include "platform/Edit.h"
#include "platform/WindowPlacement.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

QString InputBox::query(const QString& caption, const QString& prompt, const QString& defaultText)
{
    QDialog box;
    box.setObjectName(QStringLiteral("inputBox"));
    box.setWindowTitle(caption);
    box.setWindowFlags(DialogFrame::flags());
    box.setWindowModality(Qt::ApplicationModal);

    auto* label = new QLabel(prompt, &box);
    label->setObjectName(QStringLiteral("prompt"));
    // A line break pasted or dropped into the field becomes a blank: a name with a
    // break in it would split its log entry.
    auto* edit = new Edit(defaultText, &box);
    edit->setObjectName(QStringLiteral("edit"));
    // The Edit constructor lifts the limit, so it is set afterwards. A default text over 255
    // characters is cut in the field, while a cancel still returns it whole. Cutting drops a
    // selection, hence selectAll() comes last.
    edit->setMaxLength(MaxLength);
    edit->selectAll();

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

    DialogFrame::prepare(&box);
    WindowPlacement::place(&box, WindowPlacement::Rule::Centred);
    edit->setFocus();
    if (box.exec() == QDialog::Accepted)
        return edit->text();
    return defaultText;
}

} // namespace platform

#include "platform/PrintDialog.h"

#include "platform/Error.h"
#include "platform/Printer.h"
#include "platform/WindowPlacement.h"

#include <QComboBox>
#include <QEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QWidget>

#include <memory>

namespace platform {

PrintDialog::PrintDialog(QWidget* owner) : QObject(owner), m_owner(owner)
{
}

bool PrintDialog::execute()
{
    Printer& printer = Printer::instance();
    printer.establishCurrent();
    // The dialog edits a copy: a job still being sent keeps its printer untouched
    // whatever is chosen here.
    std::unique_ptr<QPrinter> choice = printer.copyOfCurrent();

    // On the heap and watched: the owner may go away while the dialog is open.
    QPointer<QPrintDialog> dialog = new QPrintDialog(choice.get(), m_owner);
    // Only the whole log can be printed, and only on a real printer: no page
    // range, no selection, no current page, no printing to a file.
    dialog->setOptions(QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog->setPrintRange(QAbstractPrintDialog::AllPages);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->installEventFilter(this);
    m_dialog = dialog.data();

    const int result = dialog->exec();
    if (!dialog)
        return false;
    delete dialog.data();
    if (result != QDialog::Accepted)
        return false;

    // Qt's dialog has already put the chosen printer, its settings and the copy
    // count into the copy; the driver makes the copies, the job sends each page once.
    // Whatever page choice the dialog handed back is dropped there.
    printer.replaceCurrent(std::move(choice));
    return true;
}

bool PrintDialog::eventFilter(QObject* watched, QEvent* event)
{
    // At this point the dialog has its final size, and a position set now keeps
    // QDialog from centring it over its parent.
    if (event->type() == QEvent::Show && watched == m_dialog) {
        restrictToAllPages(m_dialog);
        watchPrinterChoice(m_dialog);
        place(m_dialog);
    }
    return QObject::eventFilter(watched, event);
}

void PrintDialog::restrictToAllPages(QWidget* dialog)
{
    // Over CUPS, Qt's dialog offers a page range (and odd or even pages) for the
    // spooler to pick from, even with its page-range option off. The log is always
    // printed whole, so only "all pages" stays; the other choices are shown
    // disabled, and the dialog shows them again on every opening.
    if (auto* all = dialog->findChild<QRadioButton*>(QStringLiteral("printAll")))
        all->setChecked(true);
    for (const char* name :
        {"printRange", "from", "to", "pagesRadioButton", "pagesLineEdit", "pageSetCombo"}) {
        if (auto* widget = dialog->findChild<QWidget*>(QLatin1String(name)))
            widget->setEnabled(false);
    }
    for (const char* name : {"printSelection", "printCurrentPage"}) {
        if (auto* widget = dialog->findChild<QWidget*>(QLatin1String(name)))
            widget->setVisible(false);
    }
    if (auto* pageSet = dialog->findChild<QComboBox*>(QStringLiteral("pageSetCombo")))
        pageSet->setCurrentIndex(0);
}

void PrintDialog::watchPrinterChoice(QWidget* dialog)
{
    // Each change of printer makes Qt's dialog offer the spooler's page range and
    // page set again; connected after Qt's own handler, this one runs after it and
    // takes them back. Unique: a dialog shown again keeps one connection.
    if (auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers")))
        connect(printers, &QComboBox::currentIndexChanged, this, &PrintDialog::printerChanged,
            Qt::UniqueConnection);
}

void PrintDialog::printerChanged()
{
    if (m_dialog)
        restrictToAllPages(m_dialog);
}

void PrintDialog::place(QWidget* dialog) const
{
    // Centred across the screen, its top edge at a third of the height left free.
    WindowPlacement::place(dialog, WindowPlacement::Rule::UpperThird);
}

} // namespace platform

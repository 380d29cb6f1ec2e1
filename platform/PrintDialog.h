#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace platform {

// The system print dialog of the main window. Before it opens, the current
// printer of the run is established; it opens with that printer and its
// settings, and a confirmation makes the chosen printer and settings current.
class PrintDialog final : public QObject {
    Q_OBJECT
public:
    explicit PrintDialog(QWidget* owner);

    // Modal. True when the user confirmed; false when the dialog was cancelled or
    // closed (or could not be opened). Throws "Zur Zeit ist kein Standard-Drucker
    // gewählt" before showing anything when there is no default printer, and "Das
    // Drucken ist im Gang" on a confirmation while a job is still being sent.
    bool execute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place(QWidget* dialog) const;
    static void restrictToAllPages(QWidget* dialog);
    void watchPrinterChoice(QWidget* dialog);
    void printerChanged();

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_dialog;
};

} // namespace platform

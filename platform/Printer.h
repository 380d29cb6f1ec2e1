#pragma once

#include <QString>
#include <memory>

class QPrinter;
class QTextDocument;

namespace platform {

// The printer object of the run: the current printer with its settings, and the
// print job. The current printer is empty until the first print request, which
// takes the system's default printer with its default settings; each confirmed
// print dialog replaces it. Nothing of it outlives the run.
class Printer final {
public:
    static Printer& instance();

    // The current printer, or nullptr while none has been established.
    QPrinter* current();

    // Makes the system's default printer with its default settings current
    // when no printer is current yet. Throws "Zur Zeit ist kein Standard-Drucker
    // gewählt" when the system names none (or none is installed).
    QPrinter& establishCurrent();

    // A fresh printer object holding a copy of the current printer's settings,
    // for a dialog to edit without touching the printer a job may be using.
    std::unique_ptr<QPrinter> copyOfCurrent();

    // Makes the given printer, with its settings, the current one; a page choice
    // it carries (range, page set) is dropped, as the log is always printed whole.
    // Throws "Das Drucken ist im Gang" (and leaves the current printer alone)
    // while a job runs.
    void replaceCurrent(std::unique_ptr<QPrinter> printer);

    // True from the beginning of a job to its end.
    bool isPrinting() const { return m_printing; }

    // How many pages the last job that ended without failure sent.
    int pagesOfLastJob() const { return m_lastPages; }

    // Prints the whole log on the current printer as one job under the title.
    // Throws "Ausgewählter Drucker ist ungültig" when the printer gives no drawing
    // context (its queue or the spooler gone), and "Der Druckauftrag ist
    // fehlgeschlagen" when the job fails or the spooler refuses it.
    void printDocument(const QTextDocument& log, const QString& title);

    // The same job on the given printer (a PDF file, for instance); the current
    // printer is not involved. Returns the number of pages printed.
    int printDocumentOn(QPrinter& printer, const QTextDocument& log, const QString& title);

    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

private:
    Printer();
    ~Printer();

    static void copySettings(const QPrinter& from, QPrinter& to);

    std::unique_ptr<QPrinter> m_current;
    bool m_printing = false;
    int m_lastPages = 0;
};

} // namespace platform

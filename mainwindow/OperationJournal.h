#pragma once

#include "platform/Journal.h"
#include "platform/LogView.h"

#include <QObject>

class TForm1;

// Keeps the main window's operation in the journal: every piece that enters the log,
// and the state of the window that an operation has, committed at the end of the turn
// of the event loop that made it. At the first show it offers to go on with an
// operation that an earlier run left unsaved. Trouble with the journal is told, never
// raised: the operation goes on in the window whatever happens to the archive.
class OperationJournal final : public QObject, public platform::LogView::Sink {
    Q_OBJECT
public:
    explicit OperationJournal(TForm1& form);
    ~OperationJournal() override;

    // Before the first show: this run's operation goes without a journal (benchmarks).
    void switchOff() { m_off = true; }

    // At the first show, before its work: opens the journal and, when an earlier
    // operation is to be resumed and the operator wants it, puts it back into the window
    // and returns true (the first-show work is then not done). Otherwise begins a new
    // record.
    bool start();
    // After the first show: what it wrote goes to the disk.
    void started();

    // The log was saved, as it is now.
    void saved();

    platform::Journal& journal() { return m_journal; }

    void appended(const platform::LogPiece& piece) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void turnEnd();
    platform::Journal::State snapshot();
    void restore(const platform::Journal::Record& record);
    void tellLater();
    void tell();

    TForm1& m_form;
    platform::Journal m_journal;
    bool m_off = false;
    bool m_tellPending = false;
    bool m_stateChanged = false;
    bool m_listsChanged = true;
    platform::Journal::State m_lists; // the four lists as last read
};

#pragma once

#include "journal/Writer.h"
#include "mainwindow/OperationState.h"
#include "platform/LogView.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <vector>

class TForm1;

// Keeps the main window's operation in the journal. Every piece that enters the log is
// committed, with one sync, at the end of the turn of the event loop that appended it,
// before the log shows it and before a modal box opens. The rest of the operation's
// state goes along with that commit, or without a sync of its own within a second of a
// change when nothing is appended: typing never waits for the disk. At the first show it
// offers to go on with an operation that an earlier run left unsaved. Trouble with the
// journal is told, never raised: the operation goes on in the window whatever happens to
// the archive.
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

    journal::Writer& journal() { return m_journal; }

    void appended(const platform::LogPiece& piece) override;
    void showing() override;

    static journal::Piece toJournal(const platform::LogPiece& piece);
    static std::vector<platform::LogPiece> fromJournal(const std::vector<journal::Piece>& pieces);

Q_SIGNALS:
    // A commit reached the archive.
    void committed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Commits what the turn appended (and the state, when it changed).
    void endTurn();
    // Writes the state that changed, unsynced unless pieces wait.
    void writeState();
    void commit();
    void stateChanged();
    OperationState snapshot();
    void restore(const journal::Record& record);
    void tellLater();
    void tell();

    TForm1& m_form;
    journal::Writer m_journal;
    bool m_off = false;
    bool m_tellPending = false;
    bool m_commitPosted = false;
    bool m_stateChanged = false;
    bool m_listsChanged = true;
    OperationState m_lists; // the four lists as last read
    QString m_note;         // told before the journal's own trouble
    QTimer m_stateTimer;
    QFileSystemWatcher m_folder; // the archive's: its -wal deleted or replaced
};

#include "mainwindow/OperationJournal.h"

#include "mainwindow/LogEntries.h"
#include "mainwindow/StatusReport.h"
#include "mainwindow/Takeover.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/FontDialog.h"
#include "platform/RegionalSettings.h"
#include "platform/SortedListBox.h"
#include "server/Connection.h"
#include "server/Operations.h"
#include "server/Problem.h"
#include "server/Service.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The end of a turn that appended: posted above the paint's priority, so that the
// commit comes before the next paint.
const QEvent::Type TurnEnd = QEvent::Type(QEvent::registerEventType());

// Typed text reaches the archive at the latest this long after it was typed.
constexpr int StateDelay = 1000;

// What the shared journal's server holds of an operation, when it holds it by this holder
// number still: the pieces as they were appended, numbered from 1. A start waits no longer
// for it than the takeover's question does.
std::optional<std::vector<server::Piece>> piecesOnServer(const QString& uuid, qint64 holder)
{
    if (uuid.isEmpty() || !server::Service::isDefined())
        return std::nullopt;
    try {
        server::Connection connection(server::Connection::serviceConninfo()
            + " connect_timeout=" + QByteArray::number(Takeover::ConnectTimeout));
        connection.setAnswerTimeout(Takeover::ConnectTimeout);
        server::Operations operations(connection);
        const QUuid id = QUuid::fromString(uuid);
        const auto summary = operations.summary(id);
        if (!summary || summary->holder != holder)
            return std::nullopt;
        return operations.pieces(id);
    } catch (const server::Problem&) {
        // Unreachable or refusing: what the archive could read is all there is.
    }
    return std::nullopt;
}

QString linesText(int n)
{
    return n == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(n);
}

} // namespace

OperationJournal::OperationJournal(TForm1& form) : QObject(&form), m_form(form)
{
    connect(platform::Application::instance(), &platform::Application::turnEnding, this,
        &OperationJournal::endTurn);
    form.installEventFilter(this);
    m_stateTimer.setSingleShot(true);
    m_stateTimer.setInterval(StateDelay);
    connect(&m_stateTimer, &QTimer::timeout, this, &OperationJournal::writeState);
    // A -wal deleted while nothing is appended is taken into the archive file at once, not
    // with the next entry: a kill meanwhile would take it along with the process.
    connect(&m_folder, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!m_journal.isKeeping())
            return;
        m_journal.keepReplacedLog();
        if (m_journal.hasProblem())
            tellLater();
    });

    // The state is read again only when a part of it told of a change; the lists (which
    // may hold thousands of units) only when one of them changed. The phase changes only
    // in a handler that appends, which reads the state too.
    for (QLineEdit* field : {form.ort, form.st, form.datn, form.text})
        connect(field, &QLineEdit::textChanged, this, &OperationJournal::stateChanged);
    for (QComboBox* party : {static_cast<QComboBox*>(form.von), static_cast<QComboBox*>(form.an)})
        connect(party, &QComboBox::editTextChanged, this, &OperationJournal::stateChanged);
    for (QAction* type : {form.rm, form.ds, form.al})
        connect(type, &QAction::toggled, this, &OperationJournal::stateChanged);
    auto listChanged = [this] {
        m_listsChanged = true;
        stateChanged();
    };
    for (QAbstractItemModel* model :
        {form.s2->model(), form.s4->model(), form.von->model(), form.an->model()}) {
        connect(model, &QAbstractItemModel::rowsInserted, this, listChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, listChanged);
        connect(model, &QAbstractItemModel::rowsMoved, this, listChanged);
        connect(model, &QAbstractItemModel::modelReset, this, listChanged);
        connect(model, &QAbstractItemModel::dataChanged, this, listChanged);
    }
}

OperationJournal::~OperationJournal()
{
    // What is left goes to the disk with the components still there.
    if (m_stateChanged)
        writeState();
    endTurn();
    if (m_form.memo)
        m_form.memo->setSink(nullptr);
}

journal::Piece OperationJournal::toJournal(const platform::LogPiece& p)
{
    return journal::Piece {p.text, p.paragraphEnd, p.styles, p.size};
}

std::vector<platform::LogPiece> OperationJournal::fromJournal(const std::vector<journal::Piece>& pieces)
{
    std::vector<platform::LogPiece> result;
    result.reserve(pieces.size());
    for (const journal::Piece& p : pieces)
        result.push_back(platform::LogPiece {p.text, p.paragraphEnd, p.styles, p.size});
    return result;
}

bool OperationJournal::start()
{
    m_form.memo->setSink(this);
    if (m_off)
        return false;
    const bool open = m_journal.open();
    if (open) {
        m_folder.addPath(QFileInfo(m_journal.path()).absolutePath());
        // Every unsaved operation, the newest first, until one is resumed or none is left.
        while (const auto record = m_journal.resumable()) {
            // Taken over by another station while this one was away: said, and "Nein"
            // by default.
            const auto elsewhere = Takeover::heldElsewhere(record->uuid);
            const QString question = elsewhere
                ? Takeover::staleQuestion(record->begun, record->location, record->lines, *elsewhere)
                : QStringLiteral(
                    "Das Protokoll des Einsatzes vom %1 (%2, %3 Zeilen) wurde nicht gespeichert. "
                    "Einsatz fortsetzen?")
                      .arg(record->begun, record->location)
                      .arg(record->lines);
            if (!platform::Application::instance()->ask(question, !elsewhere)) {
                m_journal.decline(record->id);
                if (!elsewhere)
                    Takeover::declineOwn(record->uuid);
                continue;
            }
            if (m_journal.resume(*record)) {
                restore(*record);
                return true;
            }
            // Not declined: it is offered again at a later start.
            m_journal.release(record->id);
            break;
        }
        for (const journal::Record& r : m_journal.takeContinuedElsewhere()) {
            const QString told = QStringLiteral(
                "Der Einsatz vom %1 (%2) wird in einem anderen Fenster fortgesetzt. Hier beginnt "
                "ein neuer Einsatz.")
                                     .arg(r.begun, r.location);
            m_note = m_note.isEmpty() ? told : m_note + u' ' + told;
        }
        // Or one that another station of the command post left on the shared server.
        if (const auto taken = Takeover::offer(m_journal)) {
            restore(*taken);
            tellLater();
            return true;
        }
        if (!m_journal.begin(
                platform::RegionalSettings::instance().timestamp(), m_form.memo->font().toString())
            && m_journal.isDamaged())
            m_journal.startAfresh({});
    }
    tellLater();
    return false;
}

void OperationJournal::started()
{
    endTurn();
}

void OperationJournal::restore(const journal::Record& record)
{
    TForm1& f = m_form;
    QByteArray bytes;
    std::optional<journal::Record> found;
    std::vector<journal::Piece> pieces;
    journal::Reader& reader = m_journal.reader();
    reader.state(record.id, bytes);
    reader.operation(record.id, found, pieces);
    reader.takeProblem();
    int unreadable = reader.unreadableLines();
    bool exact = reader.unreadableLinesExact();
    const bool damaged = unreadable > 0 || !exact;
    int filledLines = 0;
    if (damaged) {
        // What the damaged pages lost, the shared journal's server may hold: each piece
        // the server has is taken as it has it, so that the server and the archive hold
        // the same pieces again, and the rest as the archive could read it.
        const std::vector<qint64> numbers = reader.pieceNumbers();
        if (const auto held = piecesOnServer(m_journal.currentUuid(), m_journal.currentHolder())) {
            std::vector<journal::Piece> merged;
            const qint64 local = numbers.empty() ? 0 : numbers.back() + 1;
            const qint64 total = qMax(local, qint64(held->size()));
            size_t next = 0;
            for (qint64 seq = 0; seq < total; ++seq) {
                while (next < numbers.size() && numbers[next] < seq)
                    ++next;
                const bool here = next < numbers.size() && numbers[next] == seq;
                if (seq < qint64(held->size())) {
                    const server::Piece& p = (*held)[size_t(seq)];
                    merged.push_back(journal::Piece {p.text, p.paragraphEnd, p.styles, p.size});
                    if (!here && p.paragraphEnd)
                        ++filledLines;
                } else if (here) {
                    merged.push_back(pieces[next]);
                }
            }
            // Lost for good: only what lay beyond the server's end and could not be read.
            bool gapBeyond = false;
            for (qint64 seq = qint64(held->size()), i = 0; seq < local; ++seq) {
                while (size_t(i) < numbers.size() && numbers[size_t(i)] < seq)
                    ++i;
                if (size_t(i) >= numbers.size() || numbers[size_t(i)] != seq)
                    gapBeyond = true;
            }
            if (!gapBeyond && (exact || qint64(held->size()) >= local)) {
                unreadable = 0;
                exact = true;
            } else {
                unreadable = qMax(0, unreadable - filledLines);
            }
            pieces = std::move(merged);
        }
    }
    const OperationState s = OperationState::fromBytes(bytes);
    f.memo->replay(fromJournal(pieces));
    for (const QString& name : s.station)
        f.s2->addSorted(name);
    for (const QString& name : s.operation)
        f.s4->addSorted(name);
    f.von->setItems(s.senders);
    f.an->setItems(s.addressees);
    f.von->setEditText(s.sender);
    f.an->setEditText(s.addressee);
    f.text->setText(s.message);
    f.rm->setChecked(s.type == OperationState::Rueckmeldung);
    f.ds->setChecked(s.type == OperationState::Durchsage);
    f.al->setChecked(s.type == OperationState::Alarmierung);
    f.ort->setText(s.location);
    f.st->setText(s.keyword);
    f.datn->setText(s.fileName);
    f.akt->setEnabled(!s.active);
    f.ort->setEnabled(!s.active);
    f.st->setEnabled(!s.active);
    f.ef->setEnabled(s.active);
    f.eadd->setEnabled(s.active);
    f.el->setEnabled(s.active);

    // The resumption is an entry of the log like the opening, in its emphasis.
    platform::Application::instance()->guard([&f] {
        f.memo->setInsertionStyle(platform::LogView::stylesOf(f.fontd->font()));
        f.memo->addLine(LogEntries::resumption(platform::RegionalSettings::instance().timestamp()));
    });

    if (damaged) {
        // Damaged pages: what could be read, and what the server filled in, is back in the
        // window, and goes on in a fresh archive under the operation's own UUID and holder
        // number, the damaged file kept aside as it is.
        const int n = qMax(1, unreadable);
        if (unreadable == 0 && exact)
            m_note =
                QStringLiteral("Das Protokoll war im Archiv beschädigt: %1 vom Server ergänzt; alles ist "
                               "wieder im Fenster.")
                    .arg(linesText(filledLines));
        else if (!exact)
            m_note =
                QStringLiteral("Das Ende des Protokolls konnte nicht gelesen werden, mindestens %1; alles "
                               "übrige ist wieder im Fenster.")
                    .arg(linesText(n));
        else if (n == 1)
            m_note =
                QStringLiteral("1 Zeile des Protokolls konnte nicht gelesen werden; alles übrige ist wieder "
                               "im Fenster.");
        else
            m_note = QStringLiteral("%1 Zeilen des Protokolls konnten nicht gelesen werden; alles übrige ist "
                                    "wieder im Fenster.")
                         .arg(n);
        if (filledLines > 0 && (unreadable > 0 || !exact))
            m_note = QStringLiteral("%1 vom Server ergänzt. ").arg(linesText(filledLines)) + m_note;
        // The pieces as they were read and filled in, not as the document cuts them again:
        // the server holds them so. The resumption's entry waits in the journal.
        m_journal.startAfresh(pieces, true);
        tellLater();
    }
}

OperationState OperationJournal::snapshot()
{
    const TForm1& f = m_form;
    if (m_listsChanged) {
        m_lists.station = f.s2->names();
        m_lists.operation = f.s4->names();
        m_lists.senders.clear();
        for (int i = 0; i < f.von->count(); ++i)
            m_lists.senders << f.von->itemText(i);
        m_lists.addressees.clear();
        for (int i = 0; i < f.an->count(); ++i)
            m_lists.addressees << f.an->itemText(i);
        m_listsChanged = false;
    }
    OperationState s = m_lists;
    s.active = !f.akt->isEnabled();
    s.location = f.ort->text();
    s.keyword = f.st->text();
    s.type = f.ds->isChecked() ? OperationState::Durchsage
        : f.al->isChecked()    ? OperationState::Alarmierung
                               : OperationState::Rueckmeldung;
    s.fileName = f.datn->text();
    s.sender = f.von->currentText();
    s.addressee = f.an->currentText();
    s.message = f.text->text();
    return s;
}

void OperationJournal::appended(const platform::LogPiece& piece)
{
    if (!m_journal.isKeeping())
        return;
    m_journal.add(toJournal(piece));
    if (!m_commitPosted) {
        m_commitPosted = true;
        QCoreApplication::postEvent(this, new QEvent(TurnEnd), Qt::HighEventPriority);
    }
}

void OperationJournal::showing()
{
    endTurn();
}

void OperationJournal::saved()
{
    // The state as the save found it: a later change of it makes the record unsaved again.
    const OperationState s = snapshot();
    m_stateChanged = false;
    m_journal.setState(s.toBytes(), s.location, s.keyword);
    m_journal.markSaved();
    commit();
}

void OperationJournal::stateChanged()
{
    m_stateChanged = true;
    // Not moved on by further changes: steady typing is written every second.
    if (!m_stateTimer.isActive() && m_journal.isKeeping())
        m_stateTimer.start();
}

void OperationJournal::endTurn()
{
    if (m_journal.hasPendingPieces())
        commit();
}

void OperationJournal::writeState()
{
    if (m_journal.isKeeping())
        commit();
}

void OperationJournal::commit()
{
    if (!m_journal.isKeeping())
        return;
    // The phase changes only in a handler that appends: the state is read at every
    // commit of pieces, otherwise only when a part of it told of a change.
    if (m_stateChanged || m_journal.hasPendingPieces()) {
        m_stateChanged = false;
        m_stateTimer.stop();
        const OperationState s = snapshot();
        m_journal.setState(s.toBytes(), s.location, s.keyword);
    }
    m_journal.setLines(m_form.memo->lineCount());
    if (m_journal.hasPending() && !m_journal.commit()) {
        if (m_journal.isDamaged()) {
            // The window's log is the whole operation: it goes into the archive anew.
            std::vector<journal::Piece> pieces;
            for (const platform::LogPiece& p : platform::LogPiece::fromDocument(*m_form.memo->document()))
                pieces.push_back(toJournal(p));
            m_journal.startAfresh(pieces);
        }
        tellLater();
        return;
    }
    // Trouble that the commit got over (a -wal deleted under it) is told all the same.
    if (m_journal.hasProblem())
        tellLater();
    Q_EMIT committed();
}

bool OperationJournal::event(QEvent* event)
{
    if (event->type() == TurnEnd) {
        m_commitPosted = false;
        endTurn();
        return true;
    }
    return QObject::event(event);
}

bool OperationJournal::eventFilter(QObject* watched, QEvent* event)
{
    // Ended by the operator: the record says so (it may be resumed all the same, when the
    // log was not saved).
    if (watched == &m_form && event->type() == QEvent::Close && m_journal.isKeeping()) {
        m_journal.markEnded();
        m_stateChanged = true;
        commit();
    }
    return QObject::eventFilter(watched, event);
}

void OperationJournal::tellLater()
{
    // Told when the turn is over, not in the middle of whatever found the trouble.
    if (m_tellPending)
        return;
    m_tellPending = true;
    QMetaObject::invokeMethod(this, &OperationJournal::tell, Qt::QueuedConnection);
}

void OperationJournal::tell()
{
    m_tellPending = false;
    const auto problem = m_journal.takeProblem();
    QString note;
    note.swap(m_note);
    // The archive's trouble goes to the window's status report, which says it without
    // taking a key while the operator works, and again after his next save. What the
    // start says of the operation it resumed answers his "Ja" there, in the box.
    if (problem && m_form.report)
        m_form.report->archiveTrouble(*problem, !m_journal.isKeeping() || m_journal.hasPending());
    if (!note.isEmpty())
        platform::Application::instance()->showError(note);
}

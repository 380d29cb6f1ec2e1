#include "mainwindow/OperationJournal.h"

#include "mainwindow/LogEntries.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"
#include "platform/ComboBox.h"
#include "platform/FontDialog.h"
#include "platform/RegionalSettings.h"
#include "platform/SortedListBox.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

OperationJournal::OperationJournal(TForm1& form) : QObject(&form), m_form(form)
{
    platform::Application::instance()->setTurnEnd([this] { turnEnd(); });
    form.installEventFilter(this);

    // The state is read again only when a part of it told of a change; the lists (which
    // may hold thousands of units) only when one of them changed. The phase changes only
    // in a handler that appends, which reads the state too.
    auto fieldChanged = [this] { m_stateChanged = true; };
    for (QLineEdit* field : {form.ort, form.st, form.datn})
        connect(field, &QLineEdit::textChanged, this, fieldChanged);
    for (QAction* type : {form.rm, form.ds, form.al})
        connect(type, &QAction::toggled, this, fieldChanged);
    auto listChanged = [this] {
        m_stateChanged = true;
        m_listsChanged = true;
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
    // What the last turn left (nothing, as a rule) goes to the disk with the components
    // still there.
    turnEnd();
    if (m_form.memo)
        m_form.memo->setSink(nullptr);
    platform::Application::instance()->setTurnEnd(nullptr);
}

bool OperationJournal::start()
{
    m_form.memo->setSink(this);
    if (m_off)
        return false;
    const bool open = m_journal.open();
    if (open) {
        if (const auto record = m_journal.resumable()) {
            const QString question =
                QStringLiteral("Das Protokoll des Einsatzes vom %1 (%2, %3 Zeilen) wurde nicht gespeichert. "
                               "Einsatz fortsetzen?")
                    .arg(record->begun, record->location)
                    .arg(record->lines);
            if (platform::Application::instance()->ask(question) && m_journal.resume(*record)) {
                restore(*record);
                return true;
            }
            m_journal.decline(record->id);
        }
        if (!m_journal.begin(
                platform::RegionalSettings::instance().timestamp(), m_form.memo->font().toString())
            && m_journal.isDamaged())
            m_journal.startAfresh({}, platform::Journal::State());
    }
    tellLater();
    return false;
}

void OperationJournal::started()
{
    turnEnd();
}

void OperationJournal::restore(const platform::Journal::Record& record)
{
    TForm1& f = m_form;
    const platform::Journal::State s = m_journal.state(record.id).value_or(platform::Journal::State());
    f.memo->replay(m_journal.pieces(record.id));
    for (const QString& name : s.station)
        f.s2->addSorted(name);
    for (const QString& name : s.operation)
        f.s4->addSorted(name);
    f.von->setItems(s.senders);
    f.an->setItems(s.addressees);
    f.rm->setChecked(s.type == 0);
    f.ds->setChecked(s.type == 1);
    f.al->setChecked(s.type == 2);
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
}

platform::Journal::State OperationJournal::snapshot()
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
    platform::Journal::State s = m_lists;
    s.active = !f.akt->isEnabled();
    s.location = f.ort->text();
    s.keyword = f.st->text();
    s.type = f.ds->isChecked() ? 1 : f.al->isChecked() ? 2 : 0;
    s.fileName = f.datn->text();
    s.lines = f.memo->lineCount();
    return s;
}

void OperationJournal::appended(const platform::LogPiece& piece)
{
    m_journal.add(piece);
}

void OperationJournal::saved()
{
    m_journal.markSaved();
}

void OperationJournal::turnEnd()
{
    if (!m_journal.isOpen())
        return;
    if (m_stateChanged || m_journal.hasPending()) {
        m_stateChanged = false;
        m_journal.setState(snapshot());
    }
    if (m_journal.hasPending() && !m_journal.commit()) {
        if (m_journal.isDamaged())
            m_journal.startAfresh(platform::LogPiece::fromDocument(*m_form.memo->document()), snapshot());
        tellLater();
    }
}

bool OperationJournal::eventFilter(QObject* watched, QEvent* event)
{
    // Ended by the operator: the record says so (it may be resumed all the same, when the
    // log was not saved).
    if (watched == &m_form && event->type() == QEvent::Close && m_journal.isOpen()) {
        m_journal.markEnded();
        turnEnd();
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
    if (const auto problem = m_journal.takeProblem())
        platform::Application::instance()->showError(*problem);
}

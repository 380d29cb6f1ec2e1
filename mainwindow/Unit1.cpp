#include "mainwindow/Unit1.h"

#include "info/Unit2.h"
#include "mainwindow/LogEntries.h"
#include "mainwindow/OperationJournal.h"
#include "mainwindow/StationLink.h"
#include "mainwindow/StatusReport.h"
#include "platform/Application.h"
#include "platform/DialogFrame.h"
#include "platform/Error.h"
#include "platform/FontDialog.h"
#include "platform/InputBox.h"
#include "platform/PrintDialog.h"
#include "platform/RegionalSettings.h"
#include "platform/WindowPlacement.h"
#include "ui_Unit1.h"

#include <QLayout>
#include <QShowEvent>

// Null at first; the constructor does not set it.
TForm1* Form1 = nullptr;

namespace {

QString timestamp()
{
    return platform::RegionalSettings::instance().timestamp();
}

// Only what fontd starts with: the handlers ask fontd for the font of emphasised lines, not this
// function.
QFont emphasisFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    f.setBold(true);
    return f;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::Form1>())
{
    ui->setupUi(this);
    Speichern1 = ui->Speichern1;
    N3 = ui->N3;
    Drucken1 = ui->Drucken1;
    N1 = ui->N1;
    Beenden1 = ui->Beenden1;
    Info1 = ui->Info1;
    rm = ui->rm;
    ds = ui->ds;
    al = ui->al;
    clientArea = ui->clientArea;
    Panel2 = ui->Panel2;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    von = ui->von;
    Label3 = ui->Label3;
    an = ui->an;
    Label4 = ui->Label4;
    text = ui->text;
    typ = ui->typ;
    ef = ui->ef;
    Splitter2 = ui->Splitter2;
    sb = ui->sb;
    Panel1 = ui->Panel1;
    PageControl1 = ui->PageControl1;
    ens = ui->ens;
    GroupBox1 = ui->GroupBox1;
    ort = ui->ort;
    akt = ui->akt;
    GroupBox2 = ui->GroupBox2;
    st = ui->st;
    TabSheet3 = ui->TabSheet3;
    Panel3 = ui->Panel3;
    s2 = ui->s2;
    eadd = ui->eadd;
    el = ui->el;
    eneu = ui->eneu;
    Panel4 = ui->Panel4;
    s4 = ui->s4;
    TabSheet2 = ui->TabSheet2;
    speich = ui->speich;
    GroupBox3 = ui->GroupBox3;
    datn = ui->datn;
    druck = ui->druck;
    Splitter1 = ui->Splitter1;
    memo = ui->memo;
    PopupMenu1 = ui->PopupMenu1;
    MainMenu1 = ui->MainMenu1;
    Datei1 = ui->Datei1;
    N2 = ui->N2;
    // The icon is read here by the PNG reader alone: named in the window description it
    // would be read by file name, which loads every image format plugin first.
    setWindowIcon(platform::Application::programIcon());
    // A single fixed frame: no resizing, no minimize or maximize box.
    setWindowFlags(platform::DialogFrame::mainWindowFlags());
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    fontd = new platform::FontDialog(emphasisFont(), this);
    fontd->setObjectName(QStringLiteral("fontd"));
    PrintDialog = new platform::PrintDialog(this);
    PrintDialog->setObjectName(QStringLiteral("PrintDialog"));
    report = new StatusReport(*sb, this);
    journal = new OperationJournal(*this);
    connect(journal, &OperationJournal::committed, report, &StatusReport::archiveWrote);

    using platform::connectHandler;
    connectHandler(memo, &platform::LogView::changed, this, &TForm1::memoChange);
    connectHandler(akt, &QAbstractButton::clicked, this, &TForm1::aktClick);
    connectHandler(ef, &QAbstractButton::clicked, this, &TForm1::efClick);
    connectHandler(rm, &QAction::triggered, this, &TForm1::rmClick);
    connectHandler(ds, &QAction::triggered, this, &TForm1::dsClick);
    connectHandler(al, &QAction::triggered, this, &TForm1::alClick);
    connectHandler(eadd, &QAbstractButton::clicked, this, &TForm1::eaddClick);
    connectHandler(el, &QAbstractButton::clicked, this, &TForm1::elClick);
    connectHandler(eneu, &QAbstractButton::clicked, this, &TForm1::eneuClick);
    connectHandler(speich, &QAbstractButton::clicked, this, &TForm1::speichClick);
    connectHandler(Speichern1, &QAction::triggered, this, &TForm1::speichClick);
    connectHandler(druck, &QAbstractButton::clicked, this, &TForm1::druckClick);
    connectHandler(Drucken1, &QAction::triggered, this, &TForm1::druckClick);
    connectHandler(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);
    connectHandler(Info1, &QAction::triggered, this, &TForm1::Info1Click);

    // The keyboard focus starts on the tab row of the page control.
    PageControl1->setFocus(Qt::OtherFocusReason);
}

// Deleting the journal also deletes the StationLink attached to it as its child. That link's
// destructor may wait up to CloseWait, 3000 ms, for the server to take the last entries, so the
// end of the window can take that long.
TForm1::~TForm1()
{
    // Before the components go: the journal reads them while it lives.
    delete journal;
    journal = nullptr;
}

void TForm1::showEvent(QShowEvent* event)
{
    // Qt sends a show event again on every restore from minimized; the first-show
    // work runs once per run, before the window is on the screen.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        platform::DialogFrame::prepareMainWindow(this);
        platform::WindowPlacement::place(this, platform::WindowPlacement::Rule::Centred);
        // An operation that an earlier run left unsaved may go on instead of a new one.
        if (!journal->start())
            platform::Application::instance()->guard([this] { FormShow(this); });
        journal->started();
        // Shared with the command post's other stations when a server is configured.
        StationLink::attach(*journal, *memo->viewport(), *report);
    }
    QMainWindow::showEvent(event);
}

// Begins the log of a new operation. It is skipped for a resumed one, which would otherwise get a
// second heading and opening entry.
void TForm1::FormShow(QObject*)
{
    // Line numbers of names too long for the list. They are reported only at the end, so that the
    // log has its heading and opening before the exception leaves this method.
    const QList<int> overlong = s2->loadFromFile(QStringLiteral("fahrzeuge.dat"));
    memo->setInsertionStyle(platform::LogView::stylesOf(fontd->font()));
    memo->setInsertionSize(12);
    memo->addLine(LogEntries::heading());
    memo->addLine(LogEntries::blank());
    memo->setInsertionStyle(platform::LogView::stylesOf(fontd->font()));
    memo->addLine(LogEntries::opening(timestamp()));
    if (!overlong.isEmpty()) {
        // Losing a unit silently is no option: the operator learns which lines were left out.
        QStringList lines;
        for (int n : overlong)
            lines << QStringLiteral("Zeile %1 der Datei fahrzeuge.dat ist länger als %2 Zeichen und wurde "
                                    "nicht übernommen")
                         .arg(n)
                         .arg(platform::SortedListBox::MaxNameLength);
        throw platform::Error(lines.join(u'\n'));
    }
}

// Follows the log's own change signal, so code that adds entries need not touch the status bar.
void TForm1::memoChange(QObject*)
{
    sb->setPanelText(QString::number(memo->lineCount()) + QStringLiteral(" Zeilen"));
}

// Logs the location and keyword, then moves the window to its next phase. Disabling akt prevents a
// second activation entry, and locking ort and st keeps the fields equal to what was logged. No
// handler here goes back to the earlier phase.
void TForm1::aktClick(QObject*)
{
    const auto emphasis = platform::LogView::stylesOf(fontd->font());
    memo->setInsertionStyle(emphasis);
    memo->addLine(LogEntries::activation(timestamp()));
    memo->addLine(LogEntries::blank());
    memo->setInsertionStyle(emphasis);
    memo->addLine(LogEntries::location(ort->text()));
    memo->setInsertionStyle(emphasis);
    memo->addLine(LogEntries::keyword(st->text()));
    memo->addLine(LogEntries::blank());
    akt->setEnabled(false);
    ort->setEnabled(false);
    st->setEnabled(false);
    ef->setEnabled(true);
    eadd->setEnabled(true);
    el->setEnabled(true);
}

void TForm1::efClick(QObject*)
{
    // The menu handlers keep one type checked. Were several checked, the last test would win, ds
    // before al before rm; with none the type stays empty.
    QString type;
    if (rm->isChecked())
        type = QStringLiteral("Rückmeldung");
    if (al->isChecked())
        type = QStringLiteral("Alarmierung");
    if (ds->isChecked())
        type = QStringLiteral("Durchsage");
    const QString when = timestamp();
    const QString sender = von->currentText();
    const QString addressee = an->currentText();
    const QString message = text->text();
    memo->addLine(LogEntries::message(when, type, sender, addressee, message));
}

// This and the next two handlers make the three actions exclusive. The own action is checked
// explicitly because a click toggles a checkable action: choosing the current type again would
// otherwise leave none checked. setChecked does not emit triggered, so the handlers do not call
// each other.
void TForm1::rmClick(QObject*)
{
    al->setChecked(false);
    ds->setChecked(false);
    rm->setChecked(true);
}

void TForm1::dsClick(QObject*)
{
    al->setChecked(false);
    ds->setChecked(true);
    rm->setChecked(false);
}

void TForm1::alClick(QObject*)
{
    al->setChecked(true);
    ds->setChecked(false);
    rm->setChecked(false);
}

void TForm1::refill(platform::ComboBox* combo)
{
    // Emptying the list empties the edit part too: what the operator typed or
    // picked is put back exactly.
    const QString typed = combo->currentText();
    // The text was read before this line, which empties it. It is put back even if it names a unit
    // no longer in s4, so removing a unit does not alter a message being prepared.
    combo->setItems(s4->names());
    combo->setEditText(typed);
}

void TForm1::eaddClick(QObject*)
{
    if (s2->selectedIndex() != -1) {
        // Entry and copy come before the deletion because both look the name up by index: once
        // entry 2 is deleted, index 2 means the following unit. The selection is cleared last, so
        // each move needs a fresh choice.
        memo->addLine(LogEntries::unitAssigned(timestamp(), s2->nameAt(s2->selectedIndex())));
        s4->addSorted(s2->nameAt(s2->selectedIndex()));
        s2->deleteAt(s2->selectedIndex());
        s2->clearSelectedIndex();
    }
    refill(an);
    refill(von);
}

// The reverse of eaddClick, with the same order of steps: the unit returns to s2 and leaves the
// choices of von and an.
void TForm1::elClick(QObject*)
{
    if (s4->selectedIndex() != -1) {
        memo->addLine(LogEntries::unitRemoved(timestamp(), s4->nameAt(s4->selectedIndex())));
        s2->addSorted(s4->nameAt(s4->selectedIndex()));
        s4->deleteAt(s4->selectedIndex());
        s4->clearSelectedIndex();
    }
    refill(an);
    refill(von);
}

void TForm1::eneuClick(QObject*)
{
    const QString name = platform::InputBox::query(
        QStringLiteral("Einheit einfügen"), QStringLiteral("Geben Sie den Namen ein"), QString());
    // The new name joins the available units only. It is neither logged nor written to
    // fahrzeuge.dat here, and von and an offer it once eaddClick has assigned it.
    if (!name.isEmpty())
        s2->addSorted(name);
}

void TForm1::speichClick(QObject*)
{
    memo->saveToFile(datn->text() + QStringLiteral(".rtf"));
    journal->saved();
    // The record is saved here: what the server or the archive lack of it is said now,
    // in answer to the save, as it was said in the status bar while he worked.
    const QString told = report->takeForSave();
    if (!told.isEmpty())
        platform::Application::instance()->showError(told);
}

void TForm1::druckClick(QObject*)
{
    if (PrintDialog->execute())
        memo->print(QStringLiteral("Varnok  Funkprotokoll"));
}

void TForm1::Beenden1Click(QObject*)
{
    // Goes through the close event, as the frame's close button does, so Application's event
    // filter on the main form ends the program either way.
    close();
}

void TForm1::Info1Click(QObject*)
{
    // Form2 has to exist before this entry is used.
    Form2->ShowModal();
}

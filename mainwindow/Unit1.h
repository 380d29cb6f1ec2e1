#pragma once

// The components are the form's interface: whoever uses them gets their classes.
#include "platform/ComboBox.h"
#include "platform/DockPanel.h"
#include "platform/Label.h"
#include "platform/LogView.h"
#include "platform/PageControl.h"
#include "platform/PushButton.h"
#include "platform/SortedListBox.h"
#include "platform/Splitter.h"
#include "platform/StatusBar.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace Ui {
class Form1;
}

class OperationJournal;
class StatusReport;

namespace platform {
class FontDialog;
class PrintDialog;
} // namespace platform

// The main window: the radio log, the top bar for messages, and the pages for the
// operation, the units and the output. Its components are the named members of
// the window description; the phase of the operation is nothing but the enabled
// flags of akt, ort, st, ef, eadd and el.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The components of the window description, named as there.
    QAction* Speichern1 = nullptr;
    QAction* N3 = nullptr;
    QAction* Drucken1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Beenden1 = nullptr;
    QAction* Info1 = nullptr;
    QAction* rm = nullptr;
    QAction* ds = nullptr;
    QAction* al = nullptr;
    platform::DockPanel* clientArea = nullptr;
    QFrame* Panel2 = nullptr;
    platform::Label* Label1 = nullptr;
    platform::Label* Label2 = nullptr;
    platform::ComboBox* von = nullptr;
    platform::Label* Label3 = nullptr;
    platform::ComboBox* an = nullptr;
    platform::Label* Label4 = nullptr;
    QLineEdit* text = nullptr;
    platform::PushButton* typ = nullptr;
    platform::PushButton* ef = nullptr;
    platform::Splitter* Splitter2 = nullptr;
    platform::StatusBar* sb = nullptr;
    platform::DockPanel* Panel1 = nullptr;
    platform::PageControl* PageControl1 = nullptr;
    QWidget* ens = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* ort = nullptr;
    platform::PushButton* akt = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* st = nullptr;
    QWidget* TabSheet3 = nullptr;
    QLabel* Panel3 = nullptr;
    platform::SortedListBox* s2 = nullptr;
    platform::PushButton* eadd = nullptr;
    platform::PushButton* el = nullptr;
    platform::PushButton* eneu = nullptr;
    QLabel* Panel4 = nullptr;
    platform::SortedListBox* s4 = nullptr;
    QWidget* TabSheet2 = nullptr;
    platform::PushButton* speich = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* datn = nullptr;
    platform::PushButton* druck = nullptr;
    platform::Splitter* Splitter1 = nullptr;
    platform::LogView* memo = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Datei1 = nullptr;
    QMenu* N2 = nullptr;

    platform::FontDialog* fontd = nullptr;
    platform::PrintDialog* PrintDialog = nullptr;
    // The operation's durable mirror: every entry on the disk the moment it is shown.
    OperationJournal* journal = nullptr;
    // What the operator is told of the server and the archive: the bar's second panel.
    StatusReport* report = nullptr;

    void FormShow(QObject* Sender);
    void memoChange(QObject* Sender);
    void aktClick(QObject* Sender);
    void efClick(QObject* Sender);
    void rmClick(QObject* Sender);
    void dsClick(QObject* Sender);
    void alClick(QObject* Sender);
    void eaddClick(QObject* Sender);
    void elClick(QObject* Sender);
    void eneuClick(QObject* Sender);
    void speichClick(QObject* Sender);
    void druckClick(QObject* Sender);
    void Beenden1Click(QObject* Sender);
    void Info1Click(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refill(platform::ComboBox* combo);

    std::unique_ptr<Ui::Form1> ui;
    bool m_shown = false;
};

extern TForm1* Form1;

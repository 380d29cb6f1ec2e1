#pragma once

#include "ui_Unit1.h"

#include <QMainWindow>

class OperationJournal;

namespace platform {
class FontDialog;
class PrintDialog;
class ComboBox;
} // namespace platform

// The main window: the radio log, the top bar for messages, and the pages for the
// operation, the units and the output. Its components are the named members of
// the window description; the phase of the operation is nothing but the enabled
// flags of akt, ort, st, ef, eadd and el.
class TForm1 : public QMainWindow, public Ui::Form1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    platform::FontDialog* fontd;
    platform::PrintDialog* PrintDialog;
    // The operation's durable mirror: every entry on the disk the moment it is shown.
    OperationJournal* journal;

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

    bool m_shown = false;
};

extern TForm1* Form1;

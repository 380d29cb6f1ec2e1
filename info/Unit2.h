#pragma once

#include <QDialog>
#include <QIcon>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QObject;
class TURLLabel;

namespace Ui {
class Form2;
}

// The info dialog: product name, version, the notices and the two links to the
// maker. Created once at start-up, hidden, and shown again by every "Info".
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Shows the dialog modally and returns when it has been closed. The first showing
    // centres it on the screen; later showings leave it where the user put it.
    int ShowModal();

    void Button1Click(QObject* Sender);

    // The components, named as in the window description.
    QFrame* Shape1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    TURLLabel* URLLabel1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    TURLLabel* URLLabel2 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* Button1 = nullptr;

private:
    void showIcon();

    std::unique_ptr<Ui::Form2> ui;
    QIcon m_icon;
    bool m_placed = false;
};

extern TForm2* Form2;

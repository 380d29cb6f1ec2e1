#include "info/Unit2.h"

#include "info/URLComps.h"
#include "platform/Application.h"
#include "platform/DialogFrame.h"
#include "platform/DialogKeys.h"
#include "platform/WindowPlacement.h"
#include "ui_Unit2.h"

#include <QPushButton>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::Form2>())
{
    ui->setupUi(this);
    Shape1 = ui->Shape1;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Label4 = ui->Label4;
    URLLabel1 = ui->URLLabel1;
    Label6 = ui->Label6;
    Label7 = ui->Label7;
    URLLabel2 = ui->URLLabel2;
    Image1 = ui->Image1;
    Button1 = ui->Button1;
    // Read by the PNG reader alone, as the main window's icon is (see pngResource).
    m_icon = platform::Application::programIcon();
    showIcon();

    // Window flags are not a property of the window description, so they are set here.
    setWindowFlags(platform::DialogFrame::flags());
    platform::DialogKeys::install(this);

    platform::connectHandler(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

TForm2::~TForm2() = default;

int TForm2::ShowModal()
{
    platform::DialogFrame::prepare(this);
    showIcon();
    if (!m_placed) {
        platform::WindowPlacement::place(this, platform::WindowPlacement::Rule::Centred);
        m_placed = true;
    }
    Button1->setFocus();
    return exec();
}

void TForm2::Button1Click(QObject* /*Sender*/)
{
    // Like the close box: ends the modal showing with the cancel result.
    close();
}

void TForm2::showIcon()
{
    // As many pixels as the screen has for the icon's 32: on a screen scaled by 2 the
    // image with twice the pixels, drawn one to one, not the small one enlarged.
    Image1->setPixmap(m_icon.pixmap(QSize(32, 32), devicePixelRatioF()));
}

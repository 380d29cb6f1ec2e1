/*
 * Builds both forms once the application object exists, runs it, and deletes them before it is
 * destroyed.
 */
#include "info/Unit2.h"
#include "mainwindow/Unit1.h"
#include "platform/Application.h"

int main(int argc, char* argv[])
{
    platform::Application app(argc, argv);
    app.setTitle(QStringLiteral("Varnok Funkprotokoll"));
    Form1 = new TForm1;
    app.addForm(Form1);
    Form2 = new TForm2;
    const int code = app.run();
    delete Form2;
    delete Form1;
    return code;
}

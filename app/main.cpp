#include "app/application_identity.h"
#include "frontend/qt_translations.h"
#include "app/quit_on_signal.h"
#include "app/tform1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    identifyApplication();
    installQtTranslations(app);
    TForm1 form;
    // A session logout quits without closing the window: save all the same.
    QObject::connect(&app, &QApplication::aboutToQuit, &form, &TForm1::close);
    closeOnTerminationSignals(form);
    form.show();
    return app.exec();
}

#include <QApplication>

#include "DesignedFaces.h"
#include "Language.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
    // Once the application object exists, the toolkit may read the installed fonts at any time.
    zantro::preferNewestFaces();
    QApplication application(argc, argv);
    // The desktop matches the window to its entry by this, and so finds its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZANTRO_APP_ID));
    zantro::speakTheDesktopLanguage();
    TForm1 Form1;
    Form1.show();
    application.exec();
    return 0;
}

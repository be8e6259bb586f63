// kuanbao: the desktop program. Starts up (single instance, login, shared
// connections), then shows the main window and lives in its event loop.

#include "dbaccess/dberror.h"
#include "ui/desktopstartup.h"
#include "ui/frmmain.h"
#include "ui/frmmsg.h"
#include "ui/platformtexts.h"
#include "ui/programend.h"
#include "ui/skin.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // No display name: the platform would add it to every window title. The
    // windows carry their own titles, the main window "库安宝".
    QApplication::setApplicationName(QStringLiteral("kuanbao"));
    LoadPlatformTranslations();
    Skin::applyApplicationLook(application);

    static AppState app;
    // Core procedures show their messages in the program's message box.
    app.Messages = frmMsg::seam();

    static DesktopStartup steps;
    static frmMain *mainWindow = nullptr;
    try {
        // Made, not shown, while the login dialog waits for the operator (or
        // while the connections open): its controls and pictures are ready
        // by the time the operator confirms, so that the wait after 确定 is
        // the server's.
        mainWindow = StartDesktop(app, steps).release();
        if (!mainWindow) {
            if (app.LastError.isEmpty())
                return 0;
            ShowPlatformWarning(app.LastError);
            return 1;
        }
        // The load handler runs before the window is first shown; the scan
        // it starts goes on while the window paints.
        mainWindow->load();
        mainWindow->show();
    } catch (const std::exception &error) {
        FatalError(describe(error));
        return 1;
    }
    return application.exec();
}

// kuanbao-screenshots: renders the program's real windows against the
// simulator's demo server into PNG files, for the README and for looking at
// the windows without a display. Usage: kuanbao-screenshots OUTPUT_FOLDER
// (run with QT_QPA_PLATFORM=offscreen).

#include "simserver.h"
#include "startup/startup.h"
#include "ui/frmabout.h"
#include "ui/frmmain.h"
#include "ui/frmmsg.h"
#include "ui/frmsqllogin.h"
#include "ui/skin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>

namespace {

bool save(QWidget &window, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool waitForRun(frmMain &window)
{
    QSignalSpy finished(&window, &frmMain::runFinished);
    return finished.wait(60000);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Skin::applyApplicationLook(application);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kuanbao-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    QFile scenario(QStringLiteral(KUANBAO_SOURCE_DIR "/tools/sqlsim/scenarios/demo.json"));
    if (!scenario.open(QIODevice::ReadOnly))
        return 2;
    SimServer server;
    if (!server.start(scenario.readAll())) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 2;
    }

    AppState app;
    app.Messages =
        std::shared_ptr<OperatorMessages>(&frmMsg::instance(), [](OperatorMessages *) {});
    app.ServerName = QStringLiteral("127.0.0.1,%1").arg(server.port());
    app.LoginName = QStringLiteral("sa");
    app.LoginPassword = QStringLiteral("sa");

    bool ok = true;
    {
        frmSQLLogin login(*app.Messages);
        login.cServer = app.ServerName;
        login.cUser = app.LoginName;
        login.cPwd = app.LoginPassword;
        QTimer::singleShot(0, &login, [&] {
            ok = save(login, folder, QStringLiteral("login.png")) && ok;
            login.done(0);
        });
        login.ConnSql();
    }

    OpenSession(app);
    frmMain window(app);
    window.show();
    window.load();
    ok = waitForRun(window) && ok;
    ok = save(window, folder, QStringLiteral("main-window-scan.png")) && ok;
    window.model().selectAll();
    window.Repair();
    ok = waitForRun(window) && ok;
    ok = save(window, folder, QStringLiteral("main-window-repaired.png")) && ok;

    frmAbout &about = frmAbout::instance();
    about.cName = QStringLiteral("库安宝");
    about.cVersion = QStringLiteral("V1.0");
    about.cCopyRight = AboutTexts::copyRight();
    about.cMaker = AboutTexts::maker();
    about.show();
    ok = save(about, folder, QStringLiteral("about.png")) && ok;

    frmMsg &box = frmMsg::instance();
    const struct
    {
        int kind;
        const char *text;
        const char *file;
    } messages[] = {{4, "输入数据库用户名或密码有误, 请重新输入!\n登录失败。", "message-error.png"},
                    {2, "是否继续升级？", "message-question.png"},
                    {1, "升级完毕", "message-notice.png"}};
    for (const auto &message : messages) {
        QTimer::singleShot(0, &box, [&] {
            ok = save(box, folder, QString::fromLatin1(message.file)) && ok;
            box.done(0);
        });
        box.ShowMsg(message.kind, QString::fromUtf8(message.text));
    }
    return ok ? 0 : 1;
}

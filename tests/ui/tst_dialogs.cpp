// The message box, the about window, the keys of the skinned dialogs, the
// keyboard's way through them, the platform's own texts in Chinese and the
// frameless windows' move rule, driven headless: modal boxes are answered by
// callbacks queued before they open.

#include "platform/buildinfo.h"
#include "platform/programdir.h"
#include "ui/frmabout.h"
#include "ui/frmacclogin.h"
#include "ui/frmmessagers.h"
#include "ui/frmmsg.h"
#include "ui/frmsqllogin.h"
#include "ui/platformtexts.h"
#include "ui/skin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs action once the box is open (its nested event loop is running).
void whenOpen(frmMsg &box, std::function<void()> action)
{
    QTimer::singleShot(0, &box, [&box, action] {
        if (!box.isVisible()) {
            QTimer::singleShot(10, &box, [&box, action] { whenOpen(box, action); });
            return;
        }
        action();
    });
}

QWidget *control(QWidget &window, const char *name)
{
    return window.findChild<QWidget *>(QString::fromLatin1(name));
}

QStringList visibleControls(frmMsg &box)
{
    QStringList shown;
    for (const char *name : {"picWarm", "picError", "picQuery", "cmdConfirm", "cmdYes", "cmdNo"}) {
        if (control(box, name)->isVisibleTo(&box))
            shown.append(QString::fromLatin1(name));
    }
    return shown;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // The program's fonts and palette, as the desktop program applies them.
    void initTestCase() { Skin::applyApplicationLook(*qApp); }
    void kinds_data();
    void kinds();
    void closeImageAnswersNo();
    void keptBetweenCalls();
    void emptyFirstMessage();
    void nestedMessage();
    void fontAndColour();
    void keysDoNotAnswer();
    void keysDoNotCloseDialogs_data();
    void keysDoNotCloseDialogs();
    void aboutDefaults();
    void aboutContactFromConfig_data();
    void aboutContactFromConfig();
    void movingBySurface();
    void loginByKeyboard();
    void messageByKeyboard_data();
    void messageByKeyboard();
    void platformTextsInChinese();
};

void TestDialogs::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("1 warning, confirm")
        << 1 << QStringList{"picWarm", "cmdConfirm"} << "cmdConfirm" << -1;
    QTest::newRow("2 question, yes")
        << 2 << QStringList{"picQuery", "cmdYes", "cmdNo"} << "cmdYes" << 1;
    QTest::newRow("2 question, no")
        << 2 << QStringList{"picQuery", "cmdYes", "cmdNo"} << "cmdNo" << 0;
    QTest::newRow("3 warning question, yes")
        << 3 << QStringList{"picWarm", "cmdYes", "cmdNo"} << "cmdYes" << 1;
    QTest::newRow("4 error, confirm")
        << 4 << QStringList{"picError", "cmdConfirm"} << "cmdConfirm" << -1;
    QTest::newRow("unknown kind: only the close image") << 9 << QStringList{} << "picExit" << 0;
}

void TestDialogs::kinds()
{
    QFETCH(int, kind);
    QFETCH(QStringList, shown);
    QFETCH(QString, press);
    QFETCH(int, answer);

    frmMsg box;
    QStringList seen;
    whenOpen(box, [&] {
        seen = visibleControls(box);
        QTest::mouseClick(box.findChild<QWidget *>(press), Qt::LeftButton);
    });
    const int result = box.ShowMsg(kind, QStringLiteral("输入数据库用户名或密码有误, 请重新输入!"));
    QCOMPARE(seen, shown);
    QCOMPARE(result, answer);
    QCOMPARE(int(box.iValue), answer);
    QVERIFY(!box.isVisible());
}

void TestDialogs::closeImageAnswersNo()
{
    frmMsg box;
    whenOpen(box, [&] { QTest::mouseClick(control(box, "picExit"), Qt::LeftButton); });
    QCOMPARE(box.ShowMsg(2, QStringLiteral("是否继续？")), 0);
}

void TestDialogs::keptBetweenCalls()
{
    frmMsg box;
    whenOpen(box, [&] { QTest::mouseClick(control(box, "cmdConfirm"), Qt::LeftButton); });
    QCOMPARE(box.ShowMsg(1, QStringLiteral("升级完毕")), -1);

    // Kind 0 and the empty text keep the previous ones.
    QString text;
    QStringList seen;
    whenOpen(box, [&] {
        text = box.findChild<QPlainTextEdit *>(QStringLiteral("txtMessage"))->toPlainText();
        seen = visibleControls(box);
        QTest::mouseClick(control(box, "cmdConfirm"), Qt::LeftButton);
    });
    QCOMPARE(box.ShowMsg(0, QString()), -1);
    QCOMPARE(text, QStringLiteral("升级完毕"));
    QCOMPARE(seen, (QStringList{"picWarm", "cmdConfirm"}));
}

void TestDialogs::emptyFirstMessage()
{
    frmMsg box;
    QString text;
    whenOpen(box, [&] {
        text = box.findChild<QPlainTextEdit *>(QStringLiteral("txtMessage"))->toPlainText();
        QTest::mouseClick(control(box, "picExit"), Qt::LeftButton);
    });
    box.ShowMsg(0, QString());
    QCOMPARE(text, QStringLiteral("消息为空"));
    QCOMPARE(box.cMessage, QStringLiteral("消息为空"));
    QVERIFY(visibleControls(box).isEmpty());
}

void TestDialogs::nestedMessage()
{
    frmMsg box;
    int nestedAnswer = 99;
    QString textAfterNested;
    whenOpen(box, [&] {
        nestedAnswer = box.ShowMsg(4, QStringLiteral("第二条消息"));
        textAfterNested =
            box.findChild<QPlainTextEdit *>(QStringLiteral("txtMessage"))->toPlainText();
        QTest::mouseClick(control(box, "cmdConfirm"), Qt::LeftButton);
    });
    // The open box answers the nested call at once with 0 and shows its text;
    // the first call gets the answer of the button finally pressed.
    QCOMPARE(box.ShowMsg(2, QStringLiteral("第一条消息")), -1);
    QCOMPARE(nestedAnswer, 0);
    QCOMPARE(textAfterNested, QStringLiteral("第二条消息"));
}

void TestDialogs::fontAndColour()
{
    frmMsg box;
    whenOpen(box, [&] { QTest::mouseClick(control(box, "cmdConfirm"), Qt::LeftButton); });
    box.ShowMsg(1, QStringLiteral("默认字体"));
    QVERIFY(box.iFontSize > 0);
    QVERIFY(box.lForeColor != 0);
    QCOMPARE(ColourFromLong(box.lForeColor), Skin::textColour());

    // A caller's own size and colour (0x00BBGGRR) are used and kept.
    box.iFontSize = 14;
    box.lForeColor = 0x0000ff; // red
    QFont font;
    QColor colour;
    whenOpen(box, [&] {
        auto *text = box.findChild<QPlainTextEdit *>(QStringLiteral("txtMessage"));
        font = text->font();
        colour = text->palette().color(QPalette::Text);
        QTest::mouseClick(control(box, "cmdConfirm"), Qt::LeftButton);
    });
    box.ShowMsg(1, QStringLiteral("红色大字"));
    QCOMPARE(qRound(font.pointSizeF()), 14);
    QCOMPARE(colour, QColor(Qt::red));
    QCOMPARE(int(box.iFontSize), 14);
}

void TestDialogs::keysDoNotAnswer()
{
    frmMsg box;
    bool stillOpen = false;
    whenOpen(box, [&] {
        QTest::keyClick(&box, Qt::Key_Escape);
        QTest::keyClick(&box, Qt::Key_Return);
        stillOpen = box.isVisible();
        QTest::mouseClick(control(box, "cmdYes"), Qt::LeftButton);
    });
    QCOMPARE(box.ShowMsg(3, QStringLiteral("确认删除？")), 1);
    QVERIFY(stillOpen);
}

void TestDialogs::keysDoNotCloseDialogs_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("key");
    const struct
    {
        const char *name;
        int key;
    } rows[] = {{"frmSQLLogin", Qt::Key_Escape},
                {"frmSQLLogin", Qt::Key_Return},
                {"frmSQLLogin", Qt::Key_Enter},
                {"frmMessageRS", Qt::Key_Escape},
                {"frmMessageRS", Qt::Key_Return},
                {"frmMessageRS", Qt::Key_Enter},
                // Return and Enter confirm the account dialog.
                {"frmAccLogin", Qt::Key_Escape}};
    for (const auto &row : rows)
        QTest::addRow("%s, %s", row.name, qPrintable(QKeySequence(row.key).toString()))
            << QString::fromLatin1(row.name) << row.key;
}

void TestDialogs::keysDoNotCloseDialogs()
{
    QFETCH(QString, dialog);
    QFETCH(int, key);
    frmMsg messages;
    AppState app;
    std::unique_ptr<QDialog> window;
    if (dialog == u"frmSQLLogin")
        window = std::make_unique<frmSQLLogin>(messages);
    else if (dialog == u"frmMessageRS")
        window = std::make_unique<frmMessageRS>();
    else
        window = std::make_unique<frmAccLogin>(app);
    QCOMPARE(window->objectName(), dialog);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::keyClick(window.get(), Qt::Key(key));
    QVERIFY(window->isVisible());
    // The close image still ends it.
    QTest::mouseClick(control(*window, "picExit"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

void TestDialogs::aboutDefaults()
{
    frmAbout about;
    about.show();
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("LabToolText"))->text(),
             QStringLiteral("未命名V1.0"));
    for (const char *name : {"labMaker", "labCopyRight"})
        QVERIFY(!about.findChild<QLabel *>(QString::fromLatin1(name))->text().isEmpty());
    QVERIFY(
        !about.findChild<QPlainTextEdit *>(QStringLiteral("txtMessage"))->toPlainText().isEmpty());
    QCOMPARE(about.cName, QStringLiteral("未命名"));
    QCOMPARE(about.cVersion, QStringLiteral("V1.0"));
    // The build's version stands apart from cVersion, as kuanbao-cli prints it.
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("labBuild"))->text(),
             QStringLiteral("程序版本 ") + BuildVersion());
    QVERIFY(
        about.rect().contains(about.findChild<QLabel *>(QStringLiteral("labBuild"))->geometry()));
    // Where the repair journal is kept, below it.
    const auto *journal = about.findChild<QLabel *>(QStringLiteral("labJournal"));
    QCOMPARE(journal->toolTip(), DefaultJournalPath());
    QVERIFY2(journal->text().startsWith(QStringLiteral("修复日志：")) &&
                 journal->text().endsWith(QStringLiteral("journal.log")),
             qPrintable(journal->text()));
    QVERIFY(about.rect().contains(journal->geometry()));
    QVERIFY(journal->geometry().top() >=
            about.findChild<QLabel *>(QStringLiteral("labBuild"))->geometry().bottom());

    // Values set before showing win over the defaults.
    frmAbout named;
    named.cName = QStringLiteral("库安宝");
    named.cVersion = QStringLiteral("V1.0");
    named.show();
    QCOMPARE(named.findChild<QLabel *>(QStringLiteral("LabToolText"))->text(),
             QStringLiteral("库安宝V1.0"));
    QTest::mouseClick(control(named, "picExit"), Qt::LeftButton);
    QVERIFY(!named.isVisible());
}

void TestDialogs::movingBySurface()
{
    frmAbout about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QPoint start = about.pos();
    // A bare spot: below the emblem, left of the copyright heading.
    const QPoint bare(Skin::px(120), Skin::px(1300));
    QVERIFY(!about.childAt(bare));

    QTest::mousePress(&about, Qt::RightButton, {}, bare);
    QTest::mouseMove(&about, bare + QPoint(30, 20));
    QTest::mouseRelease(&about, Qt::RightButton, {}, bare + QPoint(30, 20));
    QCOMPARE(about.pos(), start);

    QTest::mousePress(&about, Qt::LeftButton, {}, bare);
    QTest::mouseMove(&about, bare + QPoint(30, 20));
    QTest::mouseRelease(&about, Qt::LeftButton, {}, bare + QPoint(30, 20));
    QTRY_VERIFY(about.pos() != start);

    // A press on a control does not move the window.
    const QPoint moved = about.pos();
    QWidget *label = control(about, "LabToolText");
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(label, QPoint(40, 30));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(40, 30));
    QCOMPARE(about.pos(), moved);
}

// The main window's contact lines for the about window: Config.INI's
// [About] Contact= and Web= (read whole, so a web address keeps its "//"),
// the project's own where a value is missing.
void TestDialogs::aboutContactFromConfig_data()
{
    QTest::addColumn<QByteArray>("config"); // empty: no Config.INI
    QTest::addColumn<QString>("maker");
    const QString defaultContact = QStringLiteral("https://github.com/kuanbao/kuanbao/issues");
    const QString defaultWeb = QStringLiteral("https://github.com/kuanbao/kuanbao");
    QTest::newRow("no file") << QByteArray()
                             << "技术支持：" + defaultContact + "\n网址：" + defaultWeb;
    QTest::newRow("both given")
        << QByteArray("[About]\r\nContact=张工 13800000000\r\nWeb=https://example.cn/kb\r\n")
        << QStringLiteral("技术支持：张工 13800000000\n网址：https://example.cn/kb");
    QTest::newRow("web only") << QByteArray("[About]\r\nWeb=http://a.cn\r\n")
                              << "技术支持：" + defaultContact + "\n网址：http://a.cn";
}

void TestDialogs::aboutContactFromConfig()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, maker);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SetProgramDir(folder.path());
    if (!config.isEmpty()) {
        QFile file(QDir(folder.path()).filePath(QStringLiteral("Config.INI")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
    }
    const QString text = AboutTexts::maker();
    SetProgramDir(QString());
    QCOMPARE(text, maker);

    // Both lines show whole in the about window.
    frmAbout about;
    about.cMaker = text;
    about.show();
    auto *label = about.findChild<QLabel *>(QStringLiteral("labMaker"));
    QCOMPARE(label->text(), text);
    const QFontMetrics metrics(label->font());
    for (const QString &line : text.split(u'\n'))
        QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));
    QVERIFY(2 * metrics.lineSpacing() <= label->height());
}

// The login dialog from the keyboard: the text boxes in their designed
// order, then 确定 and 取消; Space presses the button with the focus, Enter
// presses none.
void TestDialogs::loginByKeyboard()
{
    frmMsg messages;
    frmSQLLogin login(messages);
    QStringList order;
    bool enterIgnored = false;
    QTimer::singleShot(0, &login, [&] {
        QApplication::setActiveWindow(&login);
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        // The focus is on 确定 again after a round; Enter does nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cmdConfirm"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        enterIgnored = login.isVisible();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // 取消
    });
    login.ConnSql();
    // Started in the login name: password, server, 确定, 取消, login name.
    QCOMPARE(order, (QStringList{"txtPwd", "txtServerName", "cmdConfirm", "cmdCancel", "txtUser"}));
    QVERIFY(enterIgnored);
    QVERIFY(!login.bSuccess);
}

// The message box's buttons take the keyboard's focus in turn; Space
// answers with the one that has it.
void TestDialogs::messageByKeyboard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("answer");
    QTest::newRow("question, first button") << 2 << 0 << 1;
    QTest::newRow("question, second button") << 2 << 1 << 0;
    QTest::newRow("notice") << 1 << 0 << -1;
}

void TestDialogs::messageByKeyboard()
{
    QFETCH(int, kind);
    QFETCH(int, tabs);
    QFETCH(int, answer);
    frmMsg box;
    whenOpen(box, [&] {
        QApplication::setActiveWindow(&box);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        for (int i = 0; i < tabs; ++i) {
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        QTest::keyClick(focus, Qt::Key_Space);
    });
    QCOMPARE(box.ShowMsg(kind, QStringLiteral("是否继续？")), answer);
}

// Qt's own texts, such as the platform message box's button, read Chinese.
void TestDialogs::platformTextsInChinese()
{
    QVERIFY2(LoadPlatformTranslations(),
             qPrintable("qtbase_zh_CN.qm is missing in " + PlatformTranslationsFolder() +
                        " (qt6-translations-l10n)"));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("库安宝"),
                    QStringLiteral("您的计算机上已经运行了此程序"), QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"

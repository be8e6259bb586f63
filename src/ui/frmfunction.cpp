// The function test window.
#include "frmfunction.h"

#include "dialogchrome.h"
#include "product/versionprobe.h"

#include <QPlainTextEdit>

namespace {

constexpr int WidthTwips = 5400;
constexpr int HeightTwips = 3240;

} // namespace

frmFunction::frmFunction(AppState &app, QWidget *parent) : Skinned<QWidget>(parent), m_app(app)
{
    setObjectName(QStringLiteral("frmFunction"));
    setWindowTitle(QStringLiteral("功能测试"));
    setFixedSize(Skin::size(WidthTwips, HeightTwips));

    SkinImage *picExit = AddDialogChrome(this, QStringLiteral("功能测试"));
    connect(picExit, &SkinImage::clicked, this, &QWidget::close);

    m_txtResult = new QPlainTextEdit(QStringLiteral("检测结果"), this);
    m_txtResult->setObjectName(QStringLiteral("txtResult"));
    m_txtResult->setReadOnly(true);
    m_txtResult->setGeometry(Skin::rect(360, 600, WidthTwips - 720, 1680));
    m_txtResult->setFont(Skin::uiFont(10));
    QPalette palette = m_txtResult->palette();
    palette.setColor(QPalette::Base, QColor(249, 249, 249));
    palette.setColor(QPalette::Text, Skin::textColour());
    m_txtResult->setPalette(palette);

    constexpr int ButtonTop = 2580;
    auto *cmdVersion =
        new SkinButton(QStringLiteral("青禾版本"), QStringLiteral("青禾版本"), 1215, 375, this);
    cmdVersion->setObjectName(QStringLiteral("cmdVersion"));
    cmdVersion->move(Skin::point(360, ButtonTop));
    connect(cmdVersion, &SkinButton::clicked, this,
            [this] { showResult(VersionCommandText(m_app)); });
    auto *cmdSoftInstPath =
        new SkinButton(QStringLiteral("安装路径"), QStringLiteral("安装路径"), 1215, 375, this);
    cmdSoftInstPath->setObjectName(QStringLiteral("cmdSoftInstPath"));
    cmdSoftInstPath->move(Skin::point(1755, ButtonTop));
    connect(cmdSoftInstPath, &SkinButton::clicked, this,
            [this] { showResult(InstallPathCommandText(m_app)); });
    // "所有功能" has no command of its own; it shows disabled rather than
    // offer the operator a button that does nothing.
    auto *command1 =
        new SkinButton(QStringLiteral("所有功能"), QStringLiteral("所有功能"), 1215, 375, this);
    command1->setObjectName(QStringLiteral("Command1"));
    command1->move(Skin::point(WidthTwips - 360 - 1215, ButtonTop));
    command1->setEnabled(false);
}

QString frmFunction::resultText() const
{
    return m_txtResult->toPlainText();
}

void frmFunction::showResult(const QString &text)
{
    m_txtResult->setPlainText(text);
}

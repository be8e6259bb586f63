// The function test window.
#include "frmfunction.h"

#include "product/versionprobe.h"

#include <QPlainTextEdit>

namespace {

constexpr int WidthTwips = 5400;
constexpr int HeightTwips = 3240;

} // namespace

frmFunction::frmFunction(AppState &app, QWidget *parent)
    : SkinnedDialog<QWidget>({"frmFunction", QStringLiteral("功能测试"), WidthTwips, HeightTwips},
                             parent),
      m_app(app)
{
    m_txtResult = new QPlainTextEdit(QStringLiteral("检测结果"), this);
    m_txtResult->setObjectName(QStringLiteral("txtResult"));
    m_txtResult->setAccessibleName(QStringLiteral("检测结果"));
    m_txtResult->setReadOnly(true);
    m_txtResult->setGeometry(Skin::rect(360, 600, WidthTwips - 720, 1680));
    m_txtResult->setFont(Skin::uiFont(10));
    QPalette palette = m_txtResult->palette();
    palette.setColor(QPalette::Base, QColor(249, 249, 249));
    palette.setColor(QPalette::Text, Skin::textColour());
    m_txtResult->setPalette(palette);

    constexpr int ButtonTop = 2580;
    constexpr int ButtonWidth = 1215;
    auto *cmdVersion = new SkinButton("cmdVersion", QStringLiteral("青禾版本"),
                                      {360, ButtonTop, ButtonWidth}, this);
    connect(cmdVersion, &SkinButton::clicked, this,
            [this] { showResult(VersionCommandText(m_app)); });
    auto *cmdSoftInstPath = new SkinButton("cmdSoftInstPath", QStringLiteral("安装路径"),
                                           {1755, ButtonTop, ButtonWidth}, this);
    connect(cmdSoftInstPath, &SkinButton::clicked, this,
            [this] { showResult(InstallPathCommandText(m_app)); });
    // "所有功能" has no command of its own; it shows disabled rather than
    // offer the operator a button that does nothing.
    auto *command1 = new SkinButton("Command1", QStringLiteral("所有功能"),
                                    {WidthTwips - 360 - ButtonWidth, ButtonTop, ButtonWidth}, this);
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

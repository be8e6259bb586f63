// The upgrade wizard's window.
#include "frmtaccupdate.h"

#include "dialogchrome.h"

#include <QProgressBar>
#include <algorithm>

namespace {

constexpr int WidthTwips = 7200;
constexpr int HeightTwips = 3960;
constexpr int ButtonTop = 3240;
constexpr int ButtonWidth = 1215;

} // namespace

frmTAccUpdate::frmTAccUpdate(AppState &app, UpgradeSettings settings, QWidget *parent)
    : SkinnedDialog<QWidget>({"frmTAccUpdate", QStringLiteral("账套升级"), WidthTwips, HeightTwips},
                             parent),
      m_app(app), m_wizard(app, settings), m_runner(app)
{
    connect(&m_runner, &BackgroundRunner::finished, this, &frmTAccUpdate::commandFinished);
    // A command that fails outside its own reporting is shown like its own
    // failures.
    connect(&m_runner, &BackgroundRunner::failed, this, [this](const QString &description) {
        m_app.Messages->ShowMsg(MessageKind::Error, description);
    });

    auto *labHintText = new QLabel(this);
    labHintText->setObjectName(QStringLiteral("labHintText"));
    labHintText->setWordWrap(true);
    labHintText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labHintText->setText(
        QStringLiteral("“提取”把脚本目录 %1 下各组的升级脚本编入 Tempdb 的 %2 表。\n"
                       "第一个“Command1”按升级清单执行 8.520 版批次 J，第二个执行批次 K，"
                       "对象为当前账套数据库。")
            .arg(settings.ScriptFolder, settings.TableName));
    labHintText->setGeometry(Skin::rect(360, 570, WidthTwips - 720, 960));

    m_labTask = new QLabel(QStringLiteral("任务：无"), this);
    m_labTask->setObjectName(QStringLiteral("labTask"));
    QFont taskFont = Skin::uiFont(9);
    taskFont.setBold(true);
    m_labTask->setFont(taskFont);
    m_labTask->setGeometry(Skin::rect(360, 1680, WidthTwips - 720, 300));

    m_labState = new QLabel(QStringLiteral("进度状态"), this);
    m_labState->setObjectName(QStringLiteral("labState"));
    m_labState->setGeometry(Skin::rect(360, 2040, WidthTwips - 720, 300));

    m_proStep = new QProgressBar(this);
    m_proStep->setObjectName(QStringLiteral("proStep"));
    m_proStep->setAccessibleName(QStringLiteral("进度"));
    m_proStep->setGeometry(Skin::rect(360, 2460, WidthTwips - 720, 300));
    m_proStep->setRange(0, 1);
    m_proStep->setValue(0);
    m_proStep->setTextVisible(false);

    m_cmdSQL =
        new SkinButton("cmdSQL", QStringLiteral("提取"), {360, ButtonTop, ButtonWidth}, this);
    connect(m_cmdSQL, &SkinButton::clicked, this, [this] {
        start(QStringLiteral("任务：提取脚本"), [this] { return m_wizard.Extract(); });
    });
    m_cmdCommand1 = new SkinButton("cmdCommand1", QStringLiteral("Command1"),
                                   {360 + ButtonWidth + 180, ButtonTop, ButtonWidth}, this);
    m_cmdCommand1->setToolTip(QStringLiteral("升级批次 J"));
    connect(m_cmdCommand1, &SkinButton::clicked, this, [this] {
        start(QStringLiteral("任务：升级批次 J"), [this] { return m_wizard.RunBatchJ(); });
    });
    m_cmdCommand2 = new SkinButton("cmdCommand2", QStringLiteral("Command1"),
                                   {360 + 2 * (ButtonWidth + 180), ButtonTop, ButtonWidth}, this);
    m_cmdCommand2->setToolTip(QStringLiteral("升级批次 K"));
    connect(m_cmdCommand2, &SkinButton::clicked, this, [this] {
        start(QStringLiteral("任务：升级批次 K"), [this] { return m_wizard.RunBatchK(); });
    });

    // Controls of the design without a command of their own.
    const struct
    {
        const char *name;
        const char *text;
    } unused[] = {{"cmdFront", "上一步"},
                  {"cmdNext", "下一步"},
                  {"cmdFinish", "完成"},
                  {"cmdConfirm", "确定"},
                  {"cmdCancel", "取消"}};
    for (const auto &control : unused) {
        auto *button = new SkinButton(control.name, QString::fromUtf8(control.text), {}, this);
        button->hide();
    }

    UpgradeBatchRunner &runner = m_wizard.runner();
    connect(&runner, &UpgradeBatchRunner::batchStarted, this, [this](int count) {
        m_proStep->setRange(0, std::max(count, 1));
        m_proStep->setValue(0);
        if (count == 0)
            m_labState->setText(QStringLiteral("升级清单中没有这一批次的脚本"));
    });
    connect(&runner, &UpgradeBatchRunner::stepStarted, this,
            [this](int, const QString &show) { m_labState->setText(show); });
    connect(&runner, &UpgradeBatchRunner::stepFinished, this,
            [this](int index, const QString &) { m_proStep->setValue(index + 1); });
}

void frmTAccUpdate::closeClicked()
{
    if (!isRunning())
        close();
}

void frmTAccUpdate::start(const QString &task, std::function<bool()> command)
{
    if (isRunning())
        return;
    m_labTask->setText(task);
    m_labState->setText(QString());
    // Busy until the runner says how many scripts there are.
    m_proStep->setRange(0, 0);
    m_succeeded = false;
    setRunning(true);
    m_runner.start([this, command = std::move(command)] { m_succeeded = command(); });
}

void frmTAccUpdate::commandFinished()
{
    if (m_proStep->maximum() == 0)
        m_proStep->setRange(0, 1);
    if (m_succeeded)
        m_proStep->setValue(m_proStep->maximum());
    m_labState->setText(m_succeeded ? QStringLiteral("完成")
                                    : QStringLiteral("未完成，原因见提示"));
    setRunning(false);
    emit runFinished(m_succeeded);
}

void frmTAccUpdate::setRunning(bool running)
{
    for (QWidget *command :
         {static_cast<QWidget *>(m_cmdSQL), static_cast<QWidget *>(m_cmdCommand1),
          static_cast<QWidget *>(m_cmdCommand2), static_cast<QWidget *>(picExit())})
        command->setEnabled(!running);
}

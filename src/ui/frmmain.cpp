#include "frmmain.h"

#include "frmabout.h"
#include "frmmessagers.h"
#include "programend.h"
#include "repair/checkdb.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>
#include <QTimer>

namespace {

constexpr int WidthTwips = 11970;
constexpr int HeightTwips = 8820;
constexpr int HeaderHeightTwips = 500;
// Column widths in twips; column 0 (the database name) is hidden.
constexpr int ColumnWidthsTwips[] = {0, 500, 800, 2000, 500, 4000, 3000};

QRect pixels(const TwipRect &r)
{
    return Skin::rect(r.left, r.top, r.width, r.height);
}

} // namespace

frmMain::frmMain(AppState &app, QWidget *parent) : Skinned<QWidget>(parent), m_app(app), m_run(app)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("库安宝"));
    resize(Skin::size(WidthTwips, HeightTwips));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Skin::bodyColour());
    setPalette(palette);

    buildFrame();

    m_labCaption = new SkinLabel(QStringLiteral("库安宝"), this);
    m_labCaption->setObjectName(QStringLiteral("labCaption"));
    m_labCaption->setFont(Skin::titleFont());
    m_labCaption->setStyleSheet(QStringLiteral("color: white;"));
    m_labCaption->move(Skin::point(240, 120));

    m_labAbout = new SkinLabel(QStringLiteral("关于"), this);
    m_labAbout->setObjectName(QStringLiteral("labAbout"));
    m_labAbout->setStyleSheet(QStringLiteral("color: white;"));
    m_labAbout->setCursor(Qt::PointingHandCursor);
    m_skinControls.insert(QStringLiteral("labAbout"), m_labAbout);
    connect(m_labAbout, &SkinLabel::clicked, this, &frmMain::about);

    m_imgExit = new SkinLabel(Skin::titleButton(Skin::TitleButton::Close), this);
    m_imgExit->setObjectName(QStringLiteral("imgExit"));
    m_imgExit->setToolTip(QStringLiteral("关闭"));
    m_skinControls.insert(QStringLiteral("imgExit"), m_imgExit);
    connect(m_imgExit, &SkinLabel::clicked, this, &frmMain::quit);
    const struct
    {
        const char *name;
        Skin::TitleButton picture;
        const char *tip;
    } hidden[] = {{"imgResum", Skin::TitleButton::Restore, "还原"},
                  {"imgMax", Skin::TitleButton::Maximise, "最大化"},
                  {"imgMin", Skin::TitleButton::Minimise, "最小化"}};
    for (const auto &button : hidden) {
        auto *image = new SkinLabel(Skin::titleButton(button.picture), this);
        image->setObjectName(QString::fromLatin1(button.name));
        image->setToolTip(QString::fromUtf8(button.tip));
        image->hide();
        m_skinControls.insert(image->objectName(), image);
    }

    m_grdTable = new QTableView(this);
    m_grdTable->setObjectName(QStringLiteral("grdTable"));
    m_grdTable->setGeometry(Skin::rect(360, 600, 11295, 6135));
    m_grdTable->setFont(Skin::gridFont());
    m_grdTable->setModel(&m_model);
    m_grdTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grdTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grdTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grdTable->setAlternatingRowColors(true);
    m_grdTable->verticalHeader()->setDefaultSectionSize(Skin::px(255) + 4);
    m_grdTable->horizontalHeader()->setFixedHeight(Skin::px(HeaderHeightTwips));
    m_grdTable->horizontalHeader()->setHighlightSections(false);
    m_grdTable->horizontalHeader()->setStretchLastSection(false);
    m_grdTable->setWordWrap(false);
    m_grdTable->setTextElideMode(Qt::ElideNone);
    // The hidden column 0 is the grid's fixed column: rows carry no numbers.
    m_grdTable->verticalHeader()->hide();
    m_grdTable->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px 2px; }"));
    connect(m_grdTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!m_run.isRunning())
            m_model.toggle(index.row(), index.column());
    });
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (int column = 0; column < AbnormalDatabaseModel::ColumnCount; ++column) {
            const int width = ColumnWidthsTwips[column];
            m_grdTable->setColumnHidden(column, width == 0);
            if (width > 0)
                m_grdTable->setColumnWidth(column, Skin::px(width));
        }
        m_grdTable->setCurrentIndex(m_model.index(0, AbnormalDatabaseModel::ColumnTick));
    });

    m_cmdSelect = new SkinButton("cmdSelect", QStringLiteral("全选"), {360, 6960}, this);
    connect(m_cmdSelect, &SkinButton::clicked, this, [this] { m_model.selectAll(); });
    m_cmdClear = new SkinButton("cmdClear", QStringLiteral("全清"), {1560, 6960}, this);
    connect(m_cmdClear, &SkinButton::clicked, this, [this] { m_model.clearAll(); });
    m_cmdBrush = new SkinButton("cmdBrush", QStringLiteral("刷新"), {10680, 6960}, this);
    m_cmdBrush->setToolTip(QString());
    connect(m_cmdBrush, &SkinButton::clicked, this, &frmMain::LoadAcc);

    m_proDB = new QProgressBar(this);
    m_proDB->setObjectName(QStringLiteral("ProDB"));
    m_proDB->setGeometry(Skin::rect(360, 7560, 11250, 375));
    m_proDB->setRange(0, 100);
    m_proDB->setValue(0);
    m_proDB->setTextVisible(false);

    m_labReport = new QLabel(QStringLiteral("结果报告"), this);
    m_labReport->setObjectName(QStringLiteral("labReport"));
    QFont reportFont = Skin::uiFont(10);
    reportFont.setBold(true);
    m_labReport->setFont(reportFont);
    m_labReport->setGeometry(Skin::rect(480, 8280, 8900, 330));
    connect(&m_model, &AbnormalDatabaseModel::reportChanged, this, &frmMain::showReport);

    m_cmdConfirm = new SkinButton("cmdConfirm", QStringLiteral("确定"), {9600, 8160}, this);
    connect(m_cmdConfirm, &SkinButton::clicked, this, &frmMain::Repair);
    m_cmdCancel = new SkinButton("cmdCancel", QStringLiteral("取消"), {10725, 8160}, this);
    connect(m_cmdCancel, &SkinButton::clicked, this, &frmMain::quit);
    m_cmdStop = new SkinButton("cmdStop", QStringLiteral("停止"), {2400, 8160}, this);
    m_cmdStop->hide();
    connect(m_cmdStop, &SkinButton::clicked, this, [this] {
        StopRequested = true;
        m_run.requestStop();
        m_cmdStop->setEnabled(false);
    });

    // Controls of the design without behaviour.
    const struct
    {
        const char *name;
        const char *text;
    } unused[] = {{"lbl", "进度状态"},
                  {"labLogin", "账套注册"},
                  {"labFormat", "表样格式"},
                  {"labConfig", "参数定义"}};
    for (const auto &control : unused) {
        auto *label = new QLabel(QString::fromUtf8(control.text), this);
        label->setObjectName(QString::fromLatin1(control.name));
        label->hide();
    }
    auto *cmdPrint = new SkinButton("cmdPrint", QStringLiteral("输出"), {}, this);
    cmdPrint->hide();
    auto *txtText = new QLineEdit(this);
    txtText->setObjectName(QStringLiteral("txtText"));
    txtText->hide();

    connect(&m_run, &BackgroundRun::scanFinished, this,
            [this](const ScanResult &result) { BackgroundRun::apply(result, m_model); });
    connect(&m_run, &BackgroundRun::scanFailed, this, [](const QString &description) {
        // A failed scan is not trapped: the program ends with its description.
        FatalError(description);
    });
    connect(&m_run, &BackgroundRun::progressStarted, this, [this](int maximum) {
        m_proDB->setRange(0, maximum);
        m_proDB->setValue(0);
    });
    connect(&m_run, &BackgroundRun::progressChanged, m_proDB, &QProgressBar::setValue);
    connect(&m_run, &BackgroundRun::rowReported, this, [this](int row, const QString &report) {
        m_model.setCell(row, AbnormalDatabaseModel::ColumnReport, report);
    });
    connect(&m_run, &BackgroundRun::repairFinished, this,
            [this](const QString &text, ReportColour colour) { m_model.setReport(text, colour); });
    connect(&m_run, &BackgroundRun::repairFailed, this,
            [](const QString &description) { FatalError(description); });
    connect(&m_run, &BackgroundRun::logsRebuilt, this,
            [this](const QStringList &databases, const QStringList &movedFiles) {
                m_rebuilt = databases;
                m_movedFiles = movedFiles;
            });
    connect(&m_run, &BackgroundRun::journalFailed, this,
            [this](const QString &description) { m_journalError = description; });
    connect(&m_run, &BackgroundRun::checkDbFinished, this,
            [this](const QList<CheckDbOutcome> &outcomes) { m_checkDbOutcomes = outcomes; });
    connect(&m_run, &BackgroundRun::checkDbFailed, this, [this](const QString &description) {
        m_app.Messages->ShowMsg(MessageKind::Error,
                                QStringLiteral("DBCC CHECKDB 未能完成：") + description);
    });
    connect(&m_run, &BackgroundRun::finished, this, [this] {
        setRunning(false, false);
        emit runFinished();
        // The operator hears of the run's aftermath once the window is idle.
        if (m_ended == Ended::Repair)
            QTimer::singleShot(0, this, &frmMain::afterRepair);
        else if (m_ended == Ended::CheckDb)
            QTimer::singleShot(0, this, &frmMain::showCheckDbOutcomes);
        m_ended = Ended::Scan;
    });

    applySkinGeometry();
}

void frmMain::buildFrame()
{
    const struct
    {
        const char *name;
        Skin::FramePiece piece;
    } pieces[] = {{"impTopLeft", Skin::FramePiece::TopLeft},
                  {"imgTopRight", Skin::FramePiece::TopRight},
                  {"imgBottomLeft", Skin::FramePiece::BottomLeft},
                  {"imgBottomRight", Skin::FramePiece::BottomRight},
                  {"imgTop", Skin::FramePiece::Top},
                  {"imgBottom", Skin::FramePiece::Bottom},
                  {"imgLeft", Skin::FramePiece::Left},
                  {"imgRight", Skin::FramePiece::Right}};
    for (const auto &piece : pieces) {
        auto *image = new SkinLabel(Skin::frame(piece.piece), this);
        image->setObjectName(QString::fromLatin1(piece.name));
        m_skinControls.insert(image->objectName(), image);
    }
}

void frmMain::applySkinGeometry()
{
    const QMap<QString, const TwipRect *> places{
        {QStringLiteral("impTopLeft"), &m_skin.impTopLeft},
        {QStringLiteral("imgTopRight"), &m_skin.imgTopRight},
        {QStringLiteral("imgBottomLeft"), &m_skin.imgBottomLeft},
        {QStringLiteral("imgBottomRight"), &m_skin.imgBottomRight},
        {QStringLiteral("imgTop"), &m_skin.imgTop},
        {QStringLiteral("imgBottom"), &m_skin.imgBottom},
        {QStringLiteral("imgLeft"), &m_skin.imgLeft},
        {QStringLiteral("imgRight"), &m_skin.imgRight},
        {QStringLiteral("imgExit"), &m_skin.imgExit},
        {QStringLiteral("imgResum"), &m_skin.imgResum},
        {QStringLiteral("imgMax"), &m_skin.imgMax},
        {QStringLiteral("imgMin"), &m_skin.imgMin},
        {QStringLiteral("labAbout"), &m_skin.labAbout}};
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        if (QWidget *control = m_skinControls.value(it.key()))
            control->setGeometry(pixels(*it.value()));
    }
    // The title strip lies under everything else of the title bar.
    for (const char *name : {"imgTop", "impTopLeft", "imgTopRight"})
        m_skinControls.value(QString::fromLatin1(name))->lower();
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    Skinned<QWidget>::resizeEvent(event);
    LayoutSkin(m_skin, width() * Skin::TwipsPerPixel, height() * Skin::TwipsPerPixel);
    applySkinGeometry();
}

void frmMain::load()
{
    SetCaption();
    LoadAcc();
}

void frmMain::SetCaption()
{
    m_labCaption->setText(QStringLiteral("库安宝") + QStringLiteral(" For ") + m_app.ProductKind +
                          QStringLiteral(" 数据库版本：") + m_app.ServerVersion);
    m_labCaption->adjustSize();
}

void frmMain::LoadAcc()
{
    if (m_run.isRunning())
        return;
    setRunning(true, false);
    m_labReport->setText(QStringLiteral("正在检测异常数据库……"));
    m_run.startScan();
}

void frmMain::Repair()
{
    if (m_run.isRunning())
        return;
    StopRequested = false;
    m_rebuilt.clear();
    m_movedFiles.clear();
    m_journalError.clear();
    m_ended = Ended::Repair;
    setRunning(true, true);
    m_run.startRepair(m_model);
}

void frmMain::CheckDb(const QStringList &databases)
{
    if (m_run.isRunning() || databases.isEmpty())
        return;
    StopRequested = false;
    m_checkDbOutcomes.clear();
    m_ended = Ended::CheckDb;
    setRunning(true, true);
    m_labReport->setText(QStringLiteral("正在运行 DBCC CHECKDB……"));
    m_run.startCheckDb(databases);
}

// After a repair: a journal that could not be written, and the databases
// whose log was rebuilt, with the offer to check them now.
void frmMain::afterRepair()
{
    if (!m_journalError.isEmpty())
        m_app.Messages->ShowMsg(MessageKind::Warning, m_journalError);
    if (m_rebuilt.isEmpty())
        return;
    const int answer =
        m_app.Messages->ShowMsg(MessageKind::Question, LogRebuiltQuestion(m_rebuilt, m_movedFiles));
    if (answer == MessageAnswer::Yes)
        CheckDb(m_rebuilt);
}

// One row per database checked: its name, the allocation and consistency
// errors found, or why the check did not run.
void frmMain::showCheckDbOutcomes()
{
    if (m_checkDbOutcomes.isEmpty())
        return;
    std::vector<std::vector<DbValue>> rows;
    bool clean = true;
    for (const CheckDbOutcome &outcome : std::as_const(m_checkDbOutcomes)) {
        clean = clean && outcome.clean();
        rows.push_back(
            {outcome.database,
             outcome.ran ? DbValue(QString::number(outcome.allocationErrors)) : DbValue(),
             outcome.ran ? DbValue(QString::number(outcome.consistencyErrors)) : DbValue(),
             outcome.failure});
    }
    frmMessageRS box(this);
    box.iType = clean ? 1 : 4;
    box.cMessage = clean
                       ? QStringLiteral("DBCC CHECKDB 未发现错误。")
                       : QStringLiteral("DBCC CHECKDB 发现错误或未能运行，请查看下表，必要时从备份"
                                        "还原。");
    box.records = RecordSet({QStringLiteral("数据库"), QStringLiteral("分配错误"),
                             QStringLiteral("一致性错误"), QStringLiteral("失败原因")},
                            std::move(rows));
    box.ShowModal();
}

void frmMain::setRunning(bool running, bool repair)
{
    for (QWidget *command :
         {static_cast<QWidget *>(m_cmdSelect), static_cast<QWidget *>(m_cmdClear),
          static_cast<QWidget *>(m_cmdBrush), static_cast<QWidget *>(m_cmdConfirm),
          static_cast<QWidget *>(m_cmdCancel), static_cast<QWidget *>(m_imgExit),
          static_cast<QWidget *>(m_labAbout)})
        command->setEnabled(!running);
    m_cmdStop->setEnabled(true);
    m_cmdStop->setVisible(running && repair);
    if (!running)
        showReport();
}

void frmMain::showReport()
{
    if (m_run.isRunning() && m_model.reportText().isEmpty())
        return;
    m_labReport->setText(m_model.reportText());
    QPalette palette = m_labReport->palette();
    palette.setColor(QPalette::WindowText,
                     Skin::reportColour(m_model.reportColour() == ReportColour::Red));
    m_labReport->setPalette(palette);
}

void frmMain::quit()
{
    if (m_run.isRunning())
        return;
    EndProgram(0);
}

void frmMain::about()
{
    frmAbout &window = frmAbout::instance();
    window.cName = QStringLiteral("库安宝");
    window.cVersion = QStringLiteral("V1.0");
    window.cCopyRight = AboutTexts::copyRight();
    window.cMaker = AboutTexts::maker();
    window.show();
    window.raise();
}

#include "frmmain.h"

#include "frmabout.h"
#include "frmmessagers.h"
#include "frmmsg.h"
#include "programend.h"
#include "repair/checkdb.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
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

// A text wider than its column ends in "…" where it is cut: a path in its
// middle, so that its beginning and its file name show, a report at its end.
// The tooltip holds all of it.
class ElidingDelegate : public QStyledItemDelegate
{
public:
    ElidingDelegate(Qt::TextElideMode mode, QObject *parent)
        : QStyledItemDelegate(parent), m_mode(mode)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = m_mode;
    }

private:
    Qt::TextElideMode m_mode;
};

// The progress bar, full width when idle; while a run lasts it leaves room
// at its right end for the stop button.
const TwipRect ProgressBar{360, 7560, 11250, 375};
const TwipRect ProgressBarBesideStop{360, 7560, 10200, 375};

} // namespace

frmMain::frmMain(AppState &app, QWidget *parent) : Skinned<QWidget>(parent), m_app(app), m_run(app)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("库安宝"));
    setAccessibleName(QStringLiteral("库安宝"));
    resize(Skin::size(WidthTwips, HeightTwips));
    setMainWindow(this);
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
    m_imgExit->setAccessibleName(QStringLiteral("关闭"));
    m_skinControls.insert(QStringLiteral("imgExit"), m_imgExit);
    connect(m_imgExit, &SkinLabel::clicked, this, &frmMain::requestClose);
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
        image->setAccessibleName(QString::fromUtf8(button.tip));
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
    m_grdTable->setAccessibleName(QStringLiteral("异常数据库列表"));
    m_grdTable->setWordWrap(false);
    m_grdTable->setTextElideMode(Qt::ElideNone);
    // Tab leaves the grid for the buttons rather than walking its cells.
    m_grdTable->setTabKeyNavigation(false);
    m_grdTable->setItemDelegateForColumn(AbnormalDatabaseModel::ColumnPath,
                                         new ElidingDelegate(Qt::ElideMiddle, m_grdTable));
    m_grdTable->setItemDelegateForColumn(AbnormalDatabaseModel::ColumnReport,
                                         new ElidingDelegate(Qt::ElideRight, m_grdTable));
    // The hidden column 0 is the grid's fixed column: rows carry no numbers.
    m_grdTable->verticalHeader()->hide();
    connect(m_grdTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!m_run.isRunning())
            m_model.toggle(index.row(), index.column());
    });
    // Set once here: the model's columns never change, so the header keeps
    // its sections across a reset and a scan's rows paint once. A width first
    // set after the reset would paint the whole grid a second time.
    for (int column = 0; column < AbnormalDatabaseModel::ColumnCount; ++column) {
        const int width = ColumnWidthsTwips[column];
        m_grdTable->setColumnHidden(column, width == 0);
        if (width > 0)
            m_grdTable->setColumnWidth(column, Skin::px(width));
    }
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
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
    m_proDB->setAccessibleName(QStringLiteral("进度"));
    m_proDB->setGeometry(pixels(ProgressBar));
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
    m_cmdStop = new SkinButton("cmdStop", QStringLiteral("停止"), {10680, 7560}, this);
    m_cmdStop->hide();
    connect(m_cmdStop, &SkinButton::clicked, this, &frmMain::stopClicked);
    m_watch = new QTimer(this);
    m_watch->setInterval(250);
    connect(m_watch, &QTimer::timeout, this, &frmMain::showRunState);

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
    connect(&m_run, &BackgroundRun::cancelled, this, [this](const QString &description) {
        // A cancelled scan lists nothing: the rows of an earlier scan would
        // no longer be what the server reports.
        if (m_ended == Ended::Scan)
            m_model.setScanResult(m_model.header(), {});
        m_model.setReport(description, ReportColour::Red);
    });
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
        ++m_handled;
        showRunState();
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
    connect(&m_run, &BackgroundRun::finished, this, &frmMain::runEnded);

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
    // The window ends where the frame's rounded corners end (on a platform
    // that shows windows).
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        setMask(Skin::windowMask(size()));
}

void frmMain::showEvent(QShowEvent *event)
{
    // Placed in the centre of the screen when first shown; where the
    // operator moves it, it stays.
    if (!m_placed) {
        m_placed = true;
        centreOnScreen(this);
    }
    Skinned<QWidget>::showEvent(event);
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
    m_ended = Ended::Scan;
    m_proDB->setRange(0, 100);
    m_proDB->setValue(0);
    m_run.startScan();
    setRunning(true);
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
    m_ticked = 0;
    m_handled = 0;
    for (int row = 0; row < m_model.abnormalCount(); ++row)
        m_ticked += m_model.isTicked(row) ? 1 : 0;
    m_run.startRepair(m_model);
    setRunning(true);
}

void frmMain::CheckDb(const QStringList &databases)
{
    if (m_run.isRunning() || databases.isEmpty())
        return;
    StopRequested = false;
    m_checkDbOutcomes.clear();
    m_ended = Ended::CheckDb;
    m_run.startCheckDb(databases);
    setRunning(true);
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

void frmMain::setRunning(bool running)
{
    for (QWidget *command :
         {static_cast<QWidget *>(m_cmdSelect), static_cast<QWidget *>(m_cmdClear),
          static_cast<QWidget *>(m_cmdBrush), static_cast<QWidget *>(m_cmdConfirm),
          static_cast<QWidget *>(m_cmdCancel), static_cast<QWidget *>(m_labAbout)})
        command->setEnabled(!running);
    // The close image stays: during a run it asks whether to stop and close.
    m_proDB->setGeometry(pixels(running ? ProgressBarBesideStop : ProgressBar));
    m_cmdStop->setVisible(running);
    if (running) {
        m_watch->start();
        showRunState();
    } else {
        m_watch->stop();
        m_cmdStop->setToolTip(QStringLiteral("停止"));
        showReport();
    }
}

// While a run lasts: what it does and how far it got, whether a stop was
// asked for, and, once its statement has waited for the server longer than
// a few seconds, the offer to cancel that statement with the stop button.
void frmMain::showRunState()
{
    if (!m_run.isRunning())
        return;
    const qint64 waited = m_run.statementWaitMs();
    // A cancel the server has not answered yet is not offered again.
    const bool cancelling = m_run.cancelPending();
    const bool cancelOffered = !cancelling && waited >= CancelOfferMs;
    // A repair and a check stop between databases; a scan has no such point.
    const bool stoppable = m_ended != Ended::Scan && !m_run.stopRequested();
    m_cmdStop->setEnabled(cancelOffered || stoppable);
    m_cmdStop->setToolTip(cancelOffered ? QStringLiteral("停止：取消等待服务器的语句")
                                        : QStringLiteral("停止"));

    QString text;
    switch (m_ended) {
    case Ended::Repair: {
        const int current = std::min(m_handled + 1, std::max(m_ticked, 1));
        text = (m_run.stopRequested() ? QStringLiteral("正在停止：%1/%2")
                                      : QStringLiteral("正在修复：%1/%2"))
                   .arg(current)
                   .arg(m_ticked);
        break;
    }
    case Ended::CheckDb:
        text = QStringLiteral("正在运行 DBCC CHECKDB……");
        break;
    case Ended::Scan:
        text = QStringLiteral("正在检测异常数据库……");
        break;
    }
    if (cancelling)
        text += QStringLiteral("（正在取消，等待服务器答复）");
    else if (cancelOffered)
        text += QStringLiteral("（服务器%1秒未答复，可按“停止”取消）").arg(waited / 1000);
    else if (m_quitWhenStopped)
        text += QStringLiteral("（结束后退出程序）");
    m_labReport->setText(text);
    QPalette palette = m_labReport->palette();
    palette.setColor(QPalette::WindowText, Skin::reportColour(false));
    m_labReport->setPalette(palette);
}

void frmMain::showReport()
{
    if (m_run.isRunning())
        return;
    m_labReport->setText(m_model.reportText());
    QPalette palette = m_labReport->palette();
    palette.setColor(QPalette::WindowText,
                     Skin::reportColour(m_model.reportColour() == ReportColour::Red));
    m_labReport->setPalette(palette);
}

// A repair stops before its next row; a statement that has waited for the
// server longer than a few seconds is cancelled at once, and the run stops
// after it.
void frmMain::stopClicked()
{
    if (!m_run.isRunning())
        return;
    StopRequested = true;
    if (m_run.statementWaitMs() >= CancelOfferMs && !m_run.cancelPending())
        m_run.cancelStatement();
    else
        m_run.requestStop();
    showRunState();
}

// The close image and the window system's close request: idle, the program
// ends as with the cancel button. During a run the operator is asked first;
// on "是" the run stops (a repair after the current database) and the
// program ends once it has, so no database is left half done and no thread
// is cut off.
void frmMain::requestClose()
{
    if (!m_run.isRunning()) {
        quit();
        return;
    }
    if (m_quitWhenStopped || (m_closeQuestion && m_closeQuestion->isVisible()))
        return;
    if (!m_closeQuestion)
        m_closeQuestion = new frmMsg(this);
    QString question;
    switch (m_ended) {
    case Ended::Repair:
        question = QStringLiteral("正在修复数据库。是否在当前数据库处理完毕后停止修复并退出？");
        break;
    case Ended::CheckDb:
        question = QStringLiteral("正在运行 DBCC CHECKDB。是否在当前数据库检查完毕后停止并退出？");
        break;
    case Ended::Scan:
        question = QStringLiteral("正在检测异常数据库。是否在检测结束后退出？");
        break;
    }
    const int answer = m_closeQuestion->ShowMsg(MessageKind::Question, question);
    if (answer != MessageAnswer::Yes)
        return;
    if (!m_run.isRunning()) {
        quit();
        return;
    }
    m_quitWhenStopped = true;
    StopRequested = true;
    m_run.requestStop();
    showRunState();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // The window never closes by itself: hidden, it would leave the program
    // running unseen, holding the single-instance lock.
    event->ignore();
    requestClose();
}

void frmMain::runEnded()
{
    setRunning(false);
    emit runFinished();
    const Ended ended = std::exchange(m_ended, Ended::Scan);
    if (m_quitWhenStopped) {
        quit();
        return;
    }
    // The operator hears of the run's aftermath once the window is idle.
    if (ended == Ended::Repair)
        QTimer::singleShot(0, this, &frmMain::afterRepair);
    else if (ended == Ended::CheckDb)
        QTimer::singleShot(0, this, &frmMain::showCheckDbOutcomes);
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
    if (!window.isVisible())
        centreOnMainWindow(&window);
    window.show();
    window.raise();
}

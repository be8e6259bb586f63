// kuanbao-cli: the scan and the repair of the desktop program, the product
// version probe and the account upgrade, for administrators who work over a
// remote shell or script them.

#include "dbaccess/connection.h"
#include "dbaccess/dberror.h"
#include "dbaccess/sqlscript.h"
#include "platform/buildinfo.h"
#include "platform/filesystem.h"
#include "product/versionprobe.h"
#include "repair/abnormaldatabasemodel.h"
#include "repair/checkdb.h"
#include "repair/repairactions.h"
#include "repair/repairdriver.h"
#include "repair/scan.h"
#include "session/appstate.h"
#include "session/sqllogin.h"
#include "startup/startup.h"
#include "upgrade/upgradewizard.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>

namespace {

constexpr int ExitAllRepaired = 0;
constexpr int ExitNotRepaired = 1;
constexpr int ExitUsage = 2;

const char HelpText[] =
    "用法:\n"
    "  kuanbao-cli [--server S] [--user U] [--password P | --password-stdin] scan [--json]\n"
    "  kuanbao-cli [--server S] [--user U] [--password P | --password-stdin]\n"
    "              [--journal FILE] repair (--all | [--] NAME...) [--checkdb]\n"
    "              [--dry-run] [--json]\n"
    "  kuanbao-cli [连接选项] product-version [--json]\n"
    "  kuanbao-cli [连接选项] upgrade catalogue [--dry-run] [--json]\n"
    "  kuanbao-cli [连接选项] upgrade run --version V --batch B --database NAME\n"
    "              [--user-data 0|1] [--dry-run] [--json]\n"
    "\n"
    "列出 SQL Server 上处于异常状态的数据库（scan），或检测并修复其中选定的数据库\n"
    "（repair），与桌面程序的检测和修复相同；检测青禾软件的版本和安装路径\n"
    "（product-version）；编目升级脚本或对账套数据库执行一个升级批次（upgrade）。\n"
    "\n"
    "连接选项（默认值取自 Config.INI 的 [Login] 节，没有时为 127.0.0.1、SA、空密码；\n"
    "Config.INI 先在程序目录下找，安装在 /usr/bin 的程序再找 ~/.config/kuanbao\n"
    "（$XDG_CONFIG_HOME/kuanbao）和 /etc/kuanbao，用找到的第一个）:\n"
    "  --server S          SQL Server 实例，例如 127.0.0.1、host,1433、host\\实例名\n"
    "  --user U            SQL Server 登录名（系统管理员）\n"
    "  --password P        密码（会出现在进程列表中）\n"
    "  --password-stdin    从标准输入读取一行作为密码\n"
    "  --timeout SECONDS   每条语句最多等待服务器的秒数，0 为不限（默认取 Config.INI\n"
    "                      [Options] 节的 CommandTimeout，没有时为 300）\n"
    "\n"
    "命令:\n"
    "  scan                列出异常数据库：数据库、账套号、账套名称、年度、数据文件路径，\n"
    "                      最后一行为检测结果\n"
    "  repair --all        修复检测到的全部异常数据库\n"
    "  repair NAME...      只修复列出的数据库（须在检测结果中）；\n"
    "                      \"--\" 之后的参数都是数据库名，即使以 \"-\" 开头\n"
    "  repair --checkdb    修复后对重建了日志的数据库运行\n"
    "                      DBCC CHECKDB (N'…') WITH NO_INFOMSGS, ALL_ERRORMSGS，\n"
    "                      逐个报告分配错误和一致性错误的个数\n"
    "  product-version     青禾软件的版本（由 Config.mdb 的 Product 表命名）和安装路径\n"
    "  upgrade catalogue   把脚本目录 C:\\Z5OZIZ\\Admin\\sqlfile8520 下各组的脚本编目到\n"
    "                      Tempdb 的 UpdateTable 表（隐藏和系统文件除外）；失败时原表不变\n"
    "  upgrade run         按系统数据库 UA_Upgrade 表列出的顺序，对账套数据库 NAME 执行\n"
    "                      版本 V、批次 B 的升级脚本（--user-data 默认 1）；全部成功后\n"
    "                      才在 accinformation 中记录批次；表中没有该批次的脚本时不记录\n"
    "Windows 路径（C:\\…）按 Config.INI 的 [Drives] 节映射到本机目录，例如 C=/srv/winc。\n"
    "\n"
    "其他选项:\n"
    "  --dry-run           只检测状态，列出修复将执行的语句和将移走的文件（upgrade：\n"
    "                      将执行的语句和脚本批次），不改变服务器和磁盘上的任何内容\n"
    "  --json              以一个 JSON 文档输出\n"
    "  --journal FILE      修复日志写到 FILE，而不是 $XDG_STATE_HOME/kuanbao/journal.log\n"
    "                      （默认 ~/.local/state/kuanbao/journal.log）\n"
    "  --help              显示本说明\n"
    "  --version           单独使用时显示本程序的版本\n"
    "\n"
    "修复不删除任何文件：旧日志文件在原目录中改名为 <文件名>.<yyyyMMdd-HHmmss>.old，\n"
    "修复失败且原处没有新日志时改回原名。修复只有在数据文件所在的计算机上运行才有效。\n"
    "每次有改动的修复都在修复日志中追加：时间、服务器、登录名、程序版本，执行的每条\n"
    "语句及结果，移动的每个文件，以及每个数据库的最终报告（不含密码）。重建了日志的\n"
    "数据库事务一致性可能已丢失，程序在标准错误上提示运行 DBCC CHECKDB。\n"
    "\n"
    "退出状态:\n"
    "  0  选定的数据库全部修复成功（scan：检测完成；product-version：找到版本；\n"
    "     upgrade：全部完成）\n"
    "  1  有数据库未能修复，或 --checkdb 发现错误或未能运行（product-version：未找到\n"
    "     版本；upgrade：有脚本或语句失败、批次没有脚本或未能记录）\n"
    "  2  用法错误、登录失败或无法检测\n";

struct Options
{
    std::optional<QString> server;
    std::optional<QString> user;
    std::optional<QString> password;
    bool passwordFromStdin = false;
    std::optional<int> timeout;
    QString command;
    bool all = false;
    bool dryRun = false;
    bool json = false;
    bool checkDb = false;
    std::optional<QString> journal;
    QStringList names;
    bool help = false;
    bool showVersion = false;
    // upgrade run
    QString version;
    QString batch;
    QString database;
    int userData = 1;
};

class UsageError
{
public:
    explicit UsageError(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

void printError(const QString &message)
{
    QTextStream err(stderr);
    err << "kuanbao-cli: " << message << Qt::endl;
}

// The statement time-out of --timeout: whole seconds, 0 for no limit.
int parseTimeout(const QString &text)
{
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (!ok || seconds < 0 || seconds > 86400)
        throw UsageError(
            QStringLiteral("--timeout 须为 0 到 86400 之间的整数秒数（%1）").arg(text));
    return seconds;
}

Options parseArguments(const QStringList &arguments)
{
    // Options may stand anywhere; after "--" every argument is a command or
    // a name, and an option's value is taken as it is even when it looks
    // like an option ("--password --help").
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption server(QStringLiteral("server"), {}, QStringLiteral("S"));
    const QCommandLineOption user(QStringLiteral("user"), {}, QStringLiteral("U"));
    const QCommandLineOption password(QStringLiteral("password"), {}, QStringLiteral("P"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption all(QStringLiteral("all"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption checkDb(QStringLiteral("checkdb"));
    const QCommandLineOption journal(QStringLiteral("journal"), {}, QStringLiteral("FILE"));
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    const QCommandLineOption version(QStringLiteral("version"), {}, QStringLiteral("V"));
    const QCommandLineOption batch(QStringLiteral("batch"), {}, QStringLiteral("B"));
    const QCommandLineOption databaseName(QStringLiteral("database"), {}, QStringLiteral("NAME"));
    const QCommandLineOption userData(QStringLiteral("user-data"), {}, QStringLiteral("0|1"));
    parser.addOptions({server, user, password, passwordStdin, timeout, json, all, dryRun, checkDb,
                       journal, help, version, batch, databaseName, userData});

    // "--version" alone asks for the program's version; with "upgrade run"
    // the option names the version to upgrade to and takes a value.
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("--version")) {
        Options options;
        options.showVersion = true;
        return options;
    }
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.first();
            throw UsageError(
                QStringLiteral("未知选项 %1")
                    .arg((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name));
        }
        throw UsageError(QStringLiteral("选项缺少值（%1）").arg(parser.errorText()));
    }

    Options options;
    if (parser.isSet(help)) {
        options.help = true;
        return options;
    }
    if (parser.isSet(server))
        options.server = parser.value(server);
    if (parser.isSet(user))
        options.user = parser.value(user);
    if (parser.isSet(password))
        options.password = parser.value(password);
    options.passwordFromStdin = parser.isSet(passwordStdin);
    if (parser.isSet(timeout))
        options.timeout = parseTimeout(parser.value(timeout));
    options.json = parser.isSet(json);
    options.all = parser.isSet(all);
    options.dryRun = parser.isSet(dryRun);
    options.checkDb = parser.isSet(checkDb);
    if (parser.isSet(journal)) {
        options.journal = parser.value(journal);
        if (options.journal->isEmpty())
            throw UsageError(QStringLiteral("--journal 需要一个文件名"));
    }
    options.names = parser.positionalArguments();
    if (!options.names.isEmpty())
        options.command = options.names.takeFirst();

    if (options.command.isEmpty())
        throw UsageError(QStringLiteral("缺少命令 scan、repair、product-version 或 upgrade"));
    if (options.command != QLatin1String("repair") && (options.checkDb || options.journal))
        throw UsageError(QStringLiteral("--checkdb 和 --journal 只用于 repair"));
    if (options.password && options.passwordFromStdin)
        throw UsageError(QStringLiteral("--password 与 --password-stdin 只能用一个"));
    const bool upgradeRun = options.command == QLatin1String("upgrade") &&
                            options.names == QStringList{QStringLiteral("run")};
    if (!upgradeRun && (parser.isSet(version) || parser.isSet(batch) ||
                        parser.isSet(databaseName) || parser.isSet(userData)))
        throw UsageError(
            QStringLiteral("--version、--batch、--database、--user-data 只用于 upgrade run"));
    if (options.command == QLatin1String("product-version")) {
        if (options.all || options.dryRun || !options.names.isEmpty())
            throw UsageError(QStringLiteral("product-version 不接受 --all、--dry-run 或参数"));
    } else if (options.command == QLatin1String("upgrade")) {
        if (options.all)
            throw UsageError(QStringLiteral("upgrade 不接受 --all"));
        if (options.names == QStringList{QStringLiteral("catalogue")}) {
        } else if (upgradeRun) {
            options.version = parser.value(version);
            options.batch = parser.value(batch);
            options.database = parser.value(databaseName);
            if (options.version.isEmpty() || options.batch.isEmpty() || options.database.isEmpty())
                throw UsageError(
                    QStringLiteral("upgrade run 需要 --version、--batch 和 --database"));
            if (parser.isSet(userData)) {
                const QString flag = parser.value(userData);
                if (flag != QLatin1String("0") && flag != QLatin1String("1"))
                    throw UsageError(QStringLiteral("--user-data 只能是 0 或 1"));
                options.userData = flag.toInt();
            }
        } else {
            throw UsageError(QStringLiteral("upgrade 需要子命令 catalogue 或 run"));
        }
    } else if (options.command == QLatin1String("scan")) {
        if (options.all || options.dryRun || !options.names.isEmpty())
            throw UsageError(QStringLiteral("scan 不接受 --all、--dry-run 或数据库名"));
    } else if (options.command == QLatin1String("repair")) {
        if (options.all == !options.names.isEmpty())
            throw UsageError(QStringLiteral("repair 需要 --all 或数据库名之一"));
        if (options.checkDb && options.dryRun)
            throw UsageError(QStringLiteral("--checkdb 不能与 --dry-run 同用"));
    } else {
        throw UsageError(QStringLiteral("未知命令 %1").arg(options.command));
    }
    return options;
}

// The login values the desktop program's login dialog would offer: its
// defaults, replaced by the [Login] values of Config.INI (beside the program,
// or in the configuration folders of an installed one).
void loadLoginDefaults(AppState &app)
{
    SqlLoginForm form;
    LoadLoginPresets(form);
    form.load();
    app.ServerName = form.cServer;
    app.LoginName = form.cUser;
    app.LoginPassword = form.cPwd;
}

QString readPasswordLine()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

QString colourName(ReportColour colour)
{
    return colour == ReportColour::Red ? QStringLiteral("red") : QStringLiteral("blue");
}

// Scanned row as printed: database, account number, account name, year, path.
QJsonObject rowObject(const AbnormalDatabaseModel &model, int row)
{
    using M = AbnormalDatabaseModel;
    return QJsonObject{
        {QStringLiteral("database"), model.cell(row, M::ColumnDB)},
        {QStringLiteral("accountNumber"), model.cell(row, M::ColumnAccountNumber)},
        {QStringLiteral("accountName"), model.cell(row, M::ColumnAccountName)},
        {QStringLiteral("year"), model.cell(row, M::ColumnYear)},
        {QStringLiteral("path"), model.cell(row, M::ColumnPath)},
    };
}

QJsonObject serverObject(const AppState &app)
{
    return QJsonObject{{QStringLiteral("server"), app.ServerName},
                       {QStringLiteral("serverVersion"), app.ServerVersion},
                       {QStringLiteral("productKind"), app.ProductKind}};
}

int runScan(const AppState &app, const AbnormalDatabaseModel &model, bool json)
{
    using M = AbnormalDatabaseModel;
    QTextStream out(stdout);
    if (json) {
        QJsonArray rows;
        for (int row = 0; row < model.abnormalCount(); ++row)
            rows.append(rowObject(model, row));
        QJsonObject document = serverObject(app);
        document.insert(QStringLiteral("columns"), QJsonArray::fromStringList(model.header()));
        document.insert(QStringLiteral("databases"), rows);
        document.insert(QStringLiteral("abnormalCount"), model.abnormalCount());
        document.insert(QStringLiteral("report"), model.reportText());
        document.insert(QStringLiteral("reportColour"), colourName(model.reportColour()));
        out << QJsonDocument(document).toJson(QJsonDocument::Indented);
        return ExitAllRepaired;
    }
    const QStringList &header = model.header();
    const int shown[] = {M::ColumnDB, M::ColumnAccountNumber, M::ColumnAccountName, M::ColumnYear,
                         M::ColumnPath};
    QStringList headings;
    for (int column : shown)
        headings.append(header.value(column));
    out << headings.join(QLatin1Char('\t')) << '\n';
    for (int row = 0; row < model.abnormalCount(); ++row) {
        QStringList cells;
        for (int column : shown)
            cells.append(model.cell(row, column));
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out << model.reportText() << Qt::endl;
    return ExitAllRepaired;
}

QString changeText(const PlannedChange &change)
{
    switch (change.kind) {
    case PlannedChange::Kind::Statement:
        break;
    case PlannedChange::Kind::FileMove:
        return QStringLiteral("移动文件：") + change.text + QStringLiteral(" -> ") + change.to;
    case PlannedChange::Kind::FileMoveBack:
        return QStringLiteral("移回文件：") + change.text + QStringLiteral(" -> ") + change.to;
    }
    return QStringLiteral("执行语句：") + change.text;
}

QString changeKind(PlannedChange::Kind kind)
{
    switch (kind) {
    case PlannedChange::Kind::Statement:
        break;
    case PlannedChange::Kind::FileMove:
        return QStringLiteral("moveFile");
    case PlannedChange::Kind::FileMoveBack:
        return QStringLiteral("moveFileBack");
    }
    return QStringLiteral("statement");
}

QJsonArray movedFilesArray(const std::vector<MovedFile> &files)
{
    QJsonArray moved;
    for (const MovedFile &file : files)
        moved.append(
            QJsonObject{{QStringLiteral("from"), file.from}, {QStringLiteral("to"), file.to}});
    return moved;
}

QJsonObject checkDbObject(const CheckDbOutcome &outcome)
{
    if (!outcome.ran)
        return QJsonObject{{QStringLiteral("error"), outcome.failure}};
    return QJsonObject{{QStringLiteral("allocationErrors"), outcome.allocationErrors},
                       {QStringLiteral("consistencyErrors"), outcome.consistencyErrors}};
}

int runRepair(AppState &app, AbnormalDatabaseModel &model, const Options &options)
{
    using M = AbnormalDatabaseModel;
    QStringList notListed;
    if (options.all) {
        model.selectAll();
    } else {
        for (const QString &name : options.names) {
            int found = -1;
            for (int row = 0; row < model.abnormalCount() && found < 0; ++row) {
                if (model.cell(row, M::ColumnDB) == name)
                    found = row;
            }
            for (int row = 0; row < model.abnormalCount() && found < 0; ++row) {
                if (model.cell(row, M::ColumnDB).compare(name, Qt::CaseInsensitive) == 0)
                    found = row;
            }
            if (found < 0) {
                printError(QStringLiteral("数据库 %1 不在异常数据库列表中，未修复").arg(name));
                notListed.append(name);
            } else {
                model.setCell(found, M::ColumnTick, QStringLiteral("Y"));
            }
        }
    }

    QTextStream out(stdout);
    QJsonArray rows;
    std::optional<DryRunRepairActions> dryRun;
    if (options.dryRun)
        dryRun.emplace(*app.MasterConn, *app.Files);

    RepairDriver driver(app);
    if (options.journal)
        driver.setJournalPath(*options.journal);
    std::map<int, qsizetype> jsonRowOf; // model row -> index in rows
    QObject::connect(&driver, &RepairDriver::rowHandled, [&](int row, const QString &state) {
        const QString name = model.cell(row, M::ColumnDB);
        const QString report = model.cell(row, M::ColumnReport);
        const RowOutcome outcome = driver.outcome(row);
        const std::vector<PlannedChange> changes =
            dryRun ? dryRun->takeChanges() : std::vector<PlannedChange>();
        if (options.json) {
            QJsonObject object = rowObject(model, row);
            object.insert(QStringLiteral("state"), state);
            object.insert(QStringLiteral("report"), report);
            object.insert(QStringLiteral("repaired"), report == QStringLiteral("成功修复"));
            if (dryRun) {
                QJsonArray planned;
                for (const PlannedChange &change : changes) {
                    QJsonObject item{{QStringLiteral("kind"), changeKind(change.kind)},
                                     {QStringLiteral("text"), change.text}};
                    if (change.kind != PlannedChange::Kind::Statement)
                        item.insert(QStringLiteral("to"), change.to);
                    planned.append(item);
                }
                object.insert(QStringLiteral("changes"), planned);
            } else {
                object.insert(QStringLiteral("logRebuilt"), outcome.logRebuilt);
                object.insert(QStringLiteral("movedFiles"), movedFilesArray(outcome.movedFiles));
            }
            jsonRowOf[row] = rows.size();
            rows.append(object);
            return;
        }
        if (dryRun) {
            out << name << "\t状态：" << state << '\n';
            for (const PlannedChange &change : changes)
                out << "  " << changeText(change) << '\n';
            out << "  预计结果：" << report << '\n';
        } else {
            // One row a line: a report of several server messages keeps
            // them on its row (the JSON output keeps the line breaks).
            out << name << '\t' << QString(report).replace(QLatin1Char('\n'), QStringLiteral(" / "))
                << '\n';
            for (const MovedFile &file : outcome.movedFiles)
                out << "  旧日志文件已移至：" << file.to << "（原为 " << file.from << "）\n";
        }
        out.flush();
    });

    if (dryRun)
        driver.Repair(model, *dryRun);
    else
        driver.Repair(model);

    // A rebuilt log loses transactional consistency: say so, and run DBCC
    // CHECKDB when asked.
    QStringList rebuilt;
    QStringList movedFiles;
    std::vector<std::pair<int, CheckDbOutcome>> checks;
    if (!dryRun) {
        for (int row = 0; row < model.abnormalCount(); ++row) {
            const RowOutcome outcome = driver.outcome(row);
            if (!outcome.logRebuilt)
                continue;
            rebuilt << outcome.database;
            for (const MovedFile &file : outcome.movedFiles)
                movedFiles << outcome.database + QStringLiteral("：") + file.to;
            if (options.checkDb)
                checks.emplace_back(row, RunCheckDb(outcome.database, *app.MasterConn));
        }
    }
    if (!rebuilt.isEmpty()) {
        QTextStream err(stderr);
        err << "kuanbao-cli: 注意：" << LogRebuiltNotice(rebuilt, movedFiles) << Qt::endl;
    }
    if (!driver.journalError().isEmpty())
        printError(driver.journalError());
    bool checksClean = true;
    for (const auto &[row, check] : checks) {
        checksClean = checksClean && check.clean();
        if (options.json) {
            const qsizetype index = jsonRowOf.at(row);
            QJsonObject object = rows.at(index).toObject();
            object.insert(QStringLiteral("checkdb"), checkDbObject(check));
            rows.replace(index, object);
        }
    }

    if (options.json) {
        QJsonObject document = serverObject(app);
        document.insert(QStringLiteral("dryRun"), options.dryRun);
        document.insert(QStringLiteral("databases"), rows);
        document.insert(QStringLiteral("notListed"), QJsonArray::fromStringList(notListed));
        if (!options.dryRun) {
            document.insert(QStringLiteral("journal"), driver.journalPath());
            document.insert(QStringLiteral("journalError"), driver.journalError());
        }
        document.insert(QStringLiteral("repairedCount"), driver.successCount());
        document.insert(QStringLiteral("failedCount"), driver.failureCount());
        document.insert(QStringLiteral("report"), model.reportText());
        document.insert(QStringLiteral("reportColour"), colourName(model.reportColour()));
        out << QJsonDocument(document).toJson(QJsonDocument::Indented);
    } else {
        out << (options.dryRun ? QStringLiteral("预计：") : QString()) << model.reportText()
            << Qt::endl;
        for (const auto &[row, check] : checks)
            out << check.database << "\tDBCC CHECKDB：" << check.text() << '\n';
        out.flush();
    }

    bool allRepaired = notListed.isEmpty() && driver.failureCount() == 0 && checksClean;
    for (int row = 0; row < model.abnormalCount(); ++row) {
        if (model.isTicked(row) && model.cell(row, M::ColumnReport) != QStringLiteral("成功修复"))
            allRepaired = false;
    }
    return allRepaired ? ExitAllRepaired : ExitNotRepaired;
}

// Messages of the core procedures, kept for the printed outcome instead of
// going to standard error on their own.
class CollectedMessages : public OperatorMessages
{
public:
    int ShowMsg(int kind, const QString &message) override
    {
        shown.append({kind, message});
        return MessageAnswer::Confirm;
    }
    QList<std::pair<int, QString>> shown;
};

// A shared connection start-up made; DbError when there is none.
Connection &require(const std::shared_ptr<Connection> &conn, const char *name)
{
    if (!conn)
        throw DbError(QStringLiteral("没有%1连接").arg(QString::fromUtf8(name)));
    return *conn;
}

void printDocument(QJsonObject document, const AppState &app)
{
    const QJsonObject server = serverObject(app);
    for (auto it = server.begin(); it != server.end(); ++it)
        document.insert(it.key(), it.value());
    QTextStream(stdout) << QJsonDocument(document).toJson(QJsonDocument::Indented);
}

int runProductVersion(AppState &app, const Options &options)
{
    QString edition;
    const QString folder = ProductInstallFolder(app, &edition);
    const QString failure = app.LastError;
    if (options.json) {
        printDocument(QJsonObject{{QStringLiteral("edition"), edition},
                                  {QStringLiteral("installFolder"), folder},
                                  {QStringLiteral("error"), failure}},
                      app);
    } else {
        QTextStream out(stdout);
        out << QStringLiteral("青禾版本:") << edition << '\n'
            << QStringLiteral("安装路径:") << folder << Qt::endl;
        if (!failure.isEmpty())
            printError(failure);
    }
    return edition.isEmpty() ? ExitNotRepaired : ExitAllRepaired;
}

int runCatalogue(AppState &app, const Options &options)
{
    const UpgradeSettings settings;
    QTextStream out(stdout);
    if (options.dryRun) {
        QStringList statements;
        QString failure;
        try {
            QList<ScriptFile> scripts;
            for (const QString &group : ScriptGroups())
                scripts += GroupScripts(*app.Files, settings, group);
            statements =
                PlanCatalogue(settings,
                              ReadCatalogueState(settings, require(app.TempdbConn, "Tempdb")),
                              scripts)
                    .statements();
        } catch (const DbError &error) {
            failure = error.description();
        }
        if (options.json) {
            printDocument(
                QJsonObject{{QStringLiteral("dryRun"), true},
                            {QStringLiteral("statements"), QJsonArray::fromStringList(statements)},
                            {QStringLiteral("error"), failure}},
                app);
        } else {
            for (const QString &statement : statements)
                out << QStringLiteral("执行语句：") << statement << '\n';
            out.flush();
            if (!failure.isEmpty())
                printError(failure);
        }
        return failure.isEmpty() ? ExitAllRepaired : ExitNotRepaired;
    }

    auto messages = std::make_shared<CollectedMessages>();
    app.Messages = messages;
    UpgradeWizard wizard(app, settings);
    const bool done = wizard.Extract();
    const QString shown = messages->shown.isEmpty() ? QString() : messages->shown.last().second;
    if (options.json) {
        printDocument(QJsonObject{{QStringLiteral("dryRun"), false},
                                  {QStringLiteral("done"), done},
                                  {QStringLiteral("message"), shown}},
                      app);
    } else if (done) {
        out << shown << Qt::endl;
    } else {
        printError(shown);
    }
    return done ? ExitAllRepaired : ExitNotRepaired;
}

int runUpgrade(AppState &app, const Options &options)
{
    const UpgradeSettings settings;
    QTextStream out(stdout);
    app.LastError.clear();
    app.AccountConn = OpenSQLConn(app, options.database);
    if (!app.AccountConn || !app.AccountConn->isOpen()) {
        printError(
            QStringLiteral("无法连接账套数据库 %1：%2").arg(options.database, app.LastError));
        return ExitUsage;
    }

    if (options.dryRun) {
        std::vector<UpgradeStep> steps;
        try {
            steps = ReadUpgradeList(require(app.SystemConn, "系统数据库"), options.version,
                                    options.batch, options.userData);
        } catch (const DbError &error) {
            printError(error.description());
            return ExitNotRepaired;
        }
        const QString folder = BatchFolder(settings, options.batch);
        // A batch without scripts is not recorded, so nothing is planned.
        const QString empty = steps.empty() ? NoScriptsFailure(options.batch) : QString();
        bool readable = empty.isEmpty();
        QJsonArray planned;
        for (const UpgradeStep &step : steps) {
            QString text;
            const QString failure = ReadScriptFile(step.fileName, folder, *app.Files, text);
            const QStringList batches = failure.isEmpty() ? ScriptBatches(text) : QStringList();
            readable = readable && failure.isEmpty();
            if (options.json) {
                planned.append(
                    QJsonObject{{QStringLiteral("step"), step.show},
                                {QStringLiteral("file"), step.fileName},
                                {QStringLiteral("batches"), QJsonArray::fromStringList(batches)},
                                {QStringLiteral("error"), failure}});
                continue;
            }
            out << step.show << '\t' << step.fileName << '\t'
                << (failure.isEmpty() ? QStringLiteral("%1个批处理").arg(batches.size())
                                      : QStringLiteral("失败：") + failure)
                << '\n';
        }
        const QString record = RecordBatchStatement(options.batch);
        if (options.json) {
            printDocument(QJsonObject{{QStringLiteral("dryRun"), true},
                                      {QStringLiteral("steps"), planned},
                                      {QStringLiteral("record"), readable ? record : QString()},
                                      {QStringLiteral("error"), empty}},
                          app);
        } else if (!empty.isEmpty()) {
            out.flush();
            printError(empty);
        } else {
            out << (readable ? QStringLiteral("执行语句：") + record
                             : QStringLiteral("有脚本无法读取，批次不会记录"))
                << Qt::endl;
        }
        return readable ? ExitAllRepaired : ExitNotRepaired;
    }

    auto messages = std::make_shared<CollectedMessages>();
    app.Messages = messages;
    UpgradeWizard wizard(app, settings);
    QJsonArray steps;
    QString currentShow;
    QObject::connect(&wizard.runner(), &UpgradeBatchRunner::stepStarted,
                     [&](int, const QString &show) { currentShow = show; });
    QObject::connect(
        &wizard.runner(), &UpgradeBatchRunner::stepFinished, [&](int, const QString &failure) {
            if (options.json) {
                steps.append(QJsonObject{{QStringLiteral("step"), currentShow},
                                         {QStringLiteral("error"), failure}});
                return;
            }
            out << currentShow << '\t'
                << (failure.isEmpty() ? QStringLiteral("成功") : QStringLiteral("失败：") + failure)
                << '\n';
            out.flush();
        });
    const bool done = wizard.RunBatch(options.version, options.batch, options.userData, true);
    const QString shown = messages->shown.isEmpty() ? QString() : messages->shown.last().second;
    if (options.json) {
        printDocument(QJsonObject{{QStringLiteral("dryRun"), false},
                                  {QStringLiteral("steps"), steps},
                                  {QStringLiteral("done"), done},
                                  {QStringLiteral("message"), shown}},
                      app);
    } else if (done) {
        out << shown << Qt::endl;
    } else {
        printError(shown);
    }
    return done ? ExitAllRepaired : ExitNotRepaired;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();

    Options options;
    try {
        options = parseArguments(arguments);
    } catch (const UsageError &error) {
        printError(error.message() + QStringLiteral("（用法见 kuanbao-cli --help）"));
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(HelpText, stdout);
        return ExitAllRepaired;
    }
    if (options.showVersion) {
        QTextStream(stdout) << "kuanbao-cli " << BuildVersion() << Qt::endl;
        return ExitAllRepaired;
    }

    AppState app;
    loadLoginDefaults(app);
    app.CommandTimeout = options.timeout.value_or(ReadCommandTimeout());
    if (options.server)
        app.ServerName = *options.server;
    if (options.user)
        app.LoginName = *options.user;
    if (options.password)
        app.LoginPassword = *options.password;
    if (options.passwordFromStdin)
        app.LoginPassword = readPasswordLine();

    AbnormalDatabaseModel model;
    try {
        OpenSharedConnections(app);
        if (!app.MasterConn || !app.MasterConn->isOpen()) {
            printError(
                QStringLiteral("无法登录 SQL Server %1：%2").arg(app.ServerName, app.LastError));
            return ExitUsage;
        }
        ReadServerFacts(app);
        if (app.ServerVersion.isEmpty())
            throw DbError(QStringLiteral("无法读取服务器版本：") + app.LastError);
        if (options.command == QLatin1String("product-version"))
            return runProductVersion(app, options);
        if (options.command == QLatin1String("upgrade")) {
            return options.names.first() == QLatin1String("run") ? runUpgrade(app, options)
                                                                 : runCatalogue(app, options);
        }
        LoadAcc(app, model);
    } catch (const DbError &error) {
        printError(QStringLiteral("检测失败：") + error.description());
        return ExitUsage;
    }

    if (options.command == QLatin1String("scan"))
        return runScan(app, model, options.json);
    return runRepair(app, model, options);
}

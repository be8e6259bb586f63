// kuanbao-cli: the scan and the repair of the desktop program, for
// administrators who work over a remote shell or script the repair.

#include "dbaccess/connection.h"
#include "dbaccess/dberror.h"
#include "dbaccess/productkind.h"
#include "dbaccess/serverversion.h"
#include "dbaccess/sqlconn.h"
#include "platform/filesystem.h"
#include "repair/abnormaldatabasemodel.h"
#include "repair/repairactions.h"
#include "repair/repairdriver.h"
#include "repair/scan.h"
#include "startup/appstate.h"
#include "startup/inifile.h"
#include "startup/programdir.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <iostream>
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
    "              repair (--all | [--] NAME...) [--dry-run] [--json]\n"
    "\n"
    "列出 SQL Server 上处于异常状态的数据库（scan），或检测并修复其中选定的数据库\n"
    "（repair），与桌面程序的检测和修复相同。\n"
    "\n"
    "连接选项（默认值取自程序目录下 Config.INI 的 [Login] 节，没有时为 127.0.0.1、SA、空密码）:\n"
    "  --server S          SQL Server 实例，例如 127.0.0.1、host,1433、host\\实例名\n"
    "  --user U            SQL Server 登录名（系统管理员）\n"
    "  --password P        密码（会出现在进程列表中）\n"
    "  --password-stdin    从标准输入读取一行作为密码\n"
    "\n"
    "命令:\n"
    "  scan                列出异常数据库：数据库、账套号、账套名称、年度、数据文件路径，\n"
    "                      最后一行为检测结果\n"
    "  repair --all        修复检测到的全部异常数据库\n"
    "  repair NAME...      只修复列出的数据库（须在检测结果中）；\n"
    "                      \"--\" 之后的参数都是数据库名，即使以 \"-\" 开头\n"
    "\n"
    "其他选项:\n"
    "  --dry-run           只检测状态，列出修复将执行的语句和将删除的文件，\n"
    "                      不改变服务器和磁盘上的任何内容\n"
    "  --json              以一个 JSON 文档输出\n"
    "  --help              显示本说明\n"
    "\n"
    "修复会删除数据库的旧日志文件，只有在数据文件所在的计算机上运行才有效。\n"
    "\n"
    "退出状态:\n"
    "  0  选定的数据库全部修复成功（scan：检测完成）\n"
    "  1  有数据库未能修复\n"
    "  2  用法错误、登录失败或无法检测\n";

struct Options
{
    std::optional<QString> server;
    std::optional<QString> user;
    std::optional<QString> password;
    bool passwordFromStdin = false;
    QString command;
    bool all = false;
    bool dryRun = false;
    bool json = false;
    QStringList names;
    bool help = false;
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

Options parseArguments(const QStringList &arguments)
{
    Options options;
    auto valueOf = [&](qsizetype &i) {
        if (i + 1 >= arguments.size())
            throw UsageError(QStringLiteral("选项 %1 缺少值").arg(arguments.at(i)));
        return arguments.at(++i);
    };
    bool namesOnly = false; // after "--" every argument is a command or a name
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const bool option = !namesOnly && (argument.startsWith(QLatin1String("--")) ||
                                           argument == QLatin1String("-h"));
        if (!option) {
            if (options.command.isEmpty())
                options.command = argument;
            else
                options.names.append(argument);
        } else if (argument == QLatin1String("--")) {
            namesOnly = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
            return options;
        } else if (argument == QLatin1String("--server"))
            options.server = valueOf(i);
        else if (argument == QLatin1String("--user"))
            options.user = valueOf(i);
        else if (argument == QLatin1String("--password"))
            options.password = valueOf(i);
        else if (argument == QLatin1String("--password-stdin"))
            options.passwordFromStdin = true;
        else if (argument == QLatin1String("--json"))
            options.json = true;
        else if (argument == QLatin1String("--all"))
            options.all = true;
        else if (argument == QLatin1String("--dry-run"))
            options.dryRun = true;
        else
            throw UsageError(QStringLiteral("未知选项 %1").arg(argument));
    }

    if (options.command.isEmpty())
        throw UsageError(QStringLiteral("缺少命令 scan 或 repair"));
    if (options.password && options.passwordFromStdin)
        throw UsageError(QStringLiteral("--password 与 --password-stdin 只能用一个"));
    if (options.command == QLatin1String("scan")) {
        if (options.all || options.dryRun || !options.names.isEmpty())
            throw UsageError(QStringLiteral("scan 不接受 --all、--dry-run 或数据库名"));
    } else if (options.command == QLatin1String("repair")) {
        if (options.all == !options.names.isEmpty())
            throw UsageError(QStringLiteral("repair 需要 --all 或数据库名之一"));
    } else {
        throw UsageError(QStringLiteral("未知命令 %1").arg(options.command));
    }
    return options;
}

// The login values the desktop program's login dialog would offer: its
// defaults, replaced by the [Login] values of Config.INI beside the program.
void loadLoginDefaults(AppState &app)
{
    app.ServerName = QStringLiteral("127.0.0.1");
    app.LoginName = QStringLiteral("SA");
    app.LoginPassword.clear();
    if (!PathExists(ProgramDir() + QStringLiteral("/Config.ini")))
        return;
    const QString login = QStringLiteral("Login");
    app.ServerName = ReadIniValue(login, QStringLiteral("Server"), app.ServerName, {}).trimmed();
    app.LoginName = ReadIniValue(login, QStringLiteral("Sa"), app.LoginName, {}).trimmed();
    app.LoginPassword = ReadIniValue(login, QStringLiteral("Pwd"), QString(), {}).trimmed();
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
    return change.kind == PlannedChange::Kind::Statement
               ? QStringLiteral("执行语句：") + change.text
               : QStringLiteral("删除文件：") + change.text;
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
    QObject::connect(&driver, &RepairDriver::rowHandled, [&](int row, const QString &state) {
        const QString name = model.cell(row, M::ColumnDB);
        const QString report = model.cell(row, M::ColumnReport);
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
                    const bool statement = change.kind == PlannedChange::Kind::Statement;
                    planned.append(QJsonObject{
                        {QStringLiteral("kind"),
                         statement ? QStringLiteral("statement") : QStringLiteral("deleteFile")},
                        {QStringLiteral("text"), change.text}});
                }
                object.insert(QStringLiteral("changes"), planned);
            }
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
        }
        out.flush();
    });

    if (dryRun)
        driver.Repair(model, *dryRun);
    else
        driver.Repair(model);

    if (options.json) {
        QJsonObject document = serverObject(app);
        document.insert(QStringLiteral("dryRun"), options.dryRun);
        document.insert(QStringLiteral("databases"), rows);
        document.insert(QStringLiteral("notListed"), QJsonArray::fromStringList(notListed));
        document.insert(QStringLiteral("repairedCount"), driver.successCount());
        document.insert(QStringLiteral("failedCount"), driver.failureCount());
        document.insert(QStringLiteral("report"), model.reportText());
        document.insert(QStringLiteral("reportColour"), colourName(model.reportColour()));
        out << QJsonDocument(document).toJson(QJsonDocument::Indented);
    } else {
        out << (options.dryRun ? QStringLiteral("预计：") : QString()) << model.reportText()
            << Qt::endl;
    }

    bool allRepaired = notListed.isEmpty() && driver.failureCount() == 0;
    for (int row = 0; row < model.abnormalCount(); ++row) {
        if (model.isTicked(row) && model.cell(row, M::ColumnReport) != QStringLiteral("成功修复"))
            allRepaired = false;
    }
    return allRepaired ? ExitAllRepaired : ExitNotRepaired;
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

    AppState app;
    loadLoginDefaults(app);
    if (options.server)
        app.ServerName = *options.server;
    if (options.user)
        app.LoginName = *options.user;
    if (options.password)
        app.LoginPassword = *options.password;
    if (options.passwordFromStdin)
        app.LoginPassword = readPasswordLine();

    app.MasterConn = OpenSQLConn(app, QStringLiteral("master"));
    if (!app.MasterConn || !app.MasterConn->isOpen()) {
        printError(QStringLiteral("无法登录 SQL Server %1：%2").arg(app.ServerName, app.LastError));
        return ExitUsage;
    }

    AbnormalDatabaseModel model;
    try {
        app.ServerVersion = GetServerVersion(app.LastError, *app.MasterConn);
        if (app.ServerVersion.isEmpty())
            throw DbError(QStringLiteral("无法读取服务器版本：") + app.LastError);
        app.ProductKind = GetProductKind(QString(), app.ServerVersion, *app.MasterConn);
        app.SystemDB = SystemDBName(app.ProductKind);
        LoadAcc(app, model);
    } catch (const DbError &error) {
        printError(QStringLiteral("检测失败：") + error.description());
        return ExitUsage;
    }

    if (options.command == QLatin1String("scan"))
        return runScan(app, model, options.json);
    return runRepair(app, model, options);
}

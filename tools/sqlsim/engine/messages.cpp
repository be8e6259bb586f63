// Message catalogue. English texts are SQL Server's; where the 2000 wording
// differs from 2005/2008 both are kept. Chinese texts come from Simplified
// Chinese installations where known (4060, 18456, the fragments of 5025)
// and are the simulator's own wording otherwise.
#include "messages.h"

#include <QHash>

namespace sqlsim {

namespace {

struct Entry
{
    int severity;
    const char16_t *english;
    const char16_t *english2000; // null when 2000 words it the same
    const char16_t *chinese;     // null: English text on Chinese servers too
    const char16_t *chinese2000;
};

const QHash<int, Entry> &catalogue()
{
    static const QHash<int, Entry> entries = {
        {102, {15, u"Incorrect syntax near '%s'.", nullptr, u"'%s' 附近有语法错误。", nullptr}},
        {170,
         {15, u"Line 1: Incorrect syntax near '%s'.", nullptr, u"第 1 行: '%s' 附近有语法错误。",
          nullptr}},
        {105,
         {15, u"Unclosed quotation mark after the character string '%s'.",
          u"Unclosed quotation mark before the character string '%s'.",
          u"字符串 '%s' 后的引号不完整。", nullptr}},
        {113,
         {15, u"Missing end comment mark '*/'.", nullptr, u"缺少注释结束标记 '*/'。", nullptr}},
        {156,
         {15, u"Incorrect syntax near the keyword '%s'.", nullptr, u"关键字 '%s' 附近有语法错误。",
          nullptr}},
        {174, {15, u"The %s function requires %s argument(s).", nullptr, nullptr, nullptr}},
        {195,
         {15, u"'%s' is not a recognized built-in function name.",
          u"'%s' is not a recognized function name.", u"'%s' 不是可以识别的 内置函数名称。",
          nullptr}},
        {207, {16, u"Invalid column name '%s'.", nullptr, u"列名 '%s' 无效。", nullptr}},
        {448, {16, u"Invalid collation '%s'.", nullptr, u"排序规则 '%s' 无效。", nullptr}},
        {468,
         {16,
          u"Cannot resolve the collation conflict between \"%s\" and \"%s\" in the %s "
          u"operation.",
          nullptr, u"无法解决 %3s 操作中 \"%1s\" 和 \"%2s\" 之间的排序规则冲突。", nullptr}},
        {208, {16, u"Invalid object name '%s'.", nullptr, u"对象名 '%s' 无效。", nullptr}},
        {209, {16, u"Ambiguous column name '%s'.", nullptr, u"列名 '%s' 不明确。", nullptr}},
        {213,
         {16, u"Column name or number of supplied values does not match table definition.",
          u"Insert Error: Column name or number of supplied values does not match table "
          u"definition.",
          u"列名或所提供值的数目与表定义不匹配。", nullptr}},
        {241,
         {16, u"Conversion failed when converting datetime from character string.",
          u"Syntax error converting datetime from character string.",
          u"从字符串转换日期和/或时间时，转换失败。", nullptr}},
        {242,
         {16,
          u"The conversion of a char data type to a datetime data type resulted in an "
          u"out-of-range datetime value.",
          nullptr, u"从 char 数据类型到 datetime 数据类型的转换导致 datetime 值越界。", nullptr}},
        {295,
         {16, u"Conversion failed when converting character string to smalldatetime data type.",
          u"Syntax error converting character string to smalldatetime data type.",
          u"将字符串转换为 smalldatetime 数据类型时失败。", nullptr}},
        {296,
         {16,
          u"The conversion of char data type to smalldatetime data type resulted in an "
          u"out-of-range smalldatetime value.",
          nullptr, u"char 数据类型到 smalldatetime 数据类型的转换导致 smalldatetime 值越界。",
          nullptr}},
        {245,
         {16, u"Conversion failed when converting the varchar value '%s' to data type int.",
          u"Syntax error converting the varchar value '%s' to a column of data type int.",
          u"在将 varchar 值 '%s' 转换成数据类型 int 时失败。", nullptr}},
        {259,
         {16, u"Ad hoc updates to system catalogs are not allowed.",
          u"Ad hoc updates to system catalogs are not enabled. The system administrator must "
          u"reconfigure SQL Server to allow this.",
          u"不允许对系统目录进行即席更新。",
          u"未启用对系统目录的即席更新。系统管理员必须重新配置 SQL Server 才能允许这样做。"}},
        {911,
         {16, u"Database '%s' does not exist. Make sure that the name is entered correctly.",
          u"Could not locate entry in sysdatabases for database '%s'. No entry found with that "
          u"name. Make sure that the name is entered correctly.",
          u"数据库 '%s' 不存在。请确保正确地输入了该名称。",
          u"在 sysdatabases 中找不到数据库 '%s' "
          u"所对应的条目。没有找到具有该名称的条目。请确保正确地"
          u"输入了该名称。"}},
        {922,
         {14, u"Database '%s' is being recovered. Waiting until recovery is finished.", nullptr,
          u"正在恢复数据库 '%s'。正在等待恢复完成。", nullptr}},
        {924,
         {14, u"Database '%s' is already open and can only have one user at a time.", nullptr,
          u"数据库 '%s' 已打开，并且一次只能有一个用户。", nullptr}},
        {926,
         {14,
          u"Database '%s' cannot be opened. It has been marked SUSPECT by recovery. See the SQL "
          u"Server errorlog for more information.",
          u"Database '%s' cannot be opened. It has been marked SUSPECT by recovery.",
          u"无法打开数据库 '%s'。恢复操作已将该数据库标记为 SUSPECT。有关详细信息，请参阅 SQL "
          u"Server 错误日志。",
          u"无法打开数据库 '%s'。恢复操作已将它标记为 SUSPECT。"}},
        {927,
         {14, u"Database '%s' cannot be opened. It is in the middle of a restore.", nullptr,
          u"无法打开数据库 '%s'。该数据库正在还原。", nullptr}},
        {942,
         {14, u"Database '%s' cannot be opened because it is offline.", nullptr,
          u"数据库 '%s' 无法打开，因为它处于脱机状态。", nullptr}},
        {945,
         {14,
          u"Database '%s' cannot be opened due to inaccessible files or insufficient memory or "
          u"disk space.  See the SQL Server errorlog for details.",
          nullptr,
          u"由于文件不可访问，或者内存或磁盘空间不足，所以无法打开数据库 "
          u"'%s'。有关详细信息，请参阅 "
          u"SQL Server 错误日志。",
          nullptr}},
        {108,
         {15,
          u"The ORDER BY position number %s is out of range of the number of items in the "
          u"select list.",
          nullptr, u"ORDER BY 位置号 %s 超出了选择列表中项数的范围。", nullptr}},
        {263,
         {16, u"Must specify table to select from.", nullptr, u"必须指定要从中进行选择的表。",
          nullptr}},
        {515,
         {16,
          u"Cannot insert the value NULL into column '%s', table '%s'; column does not allow "
          u"nulls. UPDATE fails.",
          nullptr, u"不能将值 NULL 插入列 '%s'，表 '%s'；列不允许有 Null 值。UPDATE 失败。",
          nullptr}},
        {1038,
         {15,
          u"An object or column name is missing or empty. For SELECT INTO statements, verify "
          u"each column has a name. For other statements, look for empty alias names. "
          u"Aliases defined as \"\" or [] are not allowed. Change the alias to a valid name.",
          nullptr,
          u"缺少对象或列名，或者对象或列名为空。对于 SELECT INTO 语句，请确保每列均具有名称。"
          u"对于其他语句，请查找空的别名。不允许使用定义为 \"\" 或 [] "
          u"的别名。请将别名更改为有效名称。",
          nullptr}},
        {2705,
         {16,
          u"Column names in each table must be unique. Column name '%s' in table '%s' is "
          u"specified more than once.",
          nullptr, u"各表中的列名必须唯一。列名 '%s' 在表 '%s' 中多次指定。", nullptr}},
        {5071,
         {16, u"Rebuild log can only specify one file.", nullptr,
          u"重新生成日志时只能指定一个文件。", nullptr}},
        {8120,
         {16,
          u"Column '%s' is invalid in the select list because it is not contained in either "
          u"an aggregate function or the GROUP BY clause.",
          nullptr, u"选择列表中的列 '%s' 无效，因为该列没有包含在聚合函数或 GROUP BY 子句中。",
          nullptr}},
        {15129,
         {16, u"'%s' is not a valid value for configuration option '%s'.", nullptr,
          u"'%s' 不是配置选项 '%s' 的有效值。", nullptr}},
        {15241,
         {16, u"Usage: sp_dboption [dbname [,optname [,'true' | 'false']]]", nullptr, nullptr,
          nullptr}},
        {137,
         {15, u"Must declare the scalar variable \"%s\".", u"Must declare the variable '%s'.",
          u"必须声明标量变量 \"%s\"。", nullptr}},
        {536,
         {16, u"Invalid length parameter passed to the %s function.", nullptr,
          u"传递给 %s 函数的长度参数无效。", nullptr}},
        {537,
         {16, u"Invalid length parameter passed to the LEFT or SUBSTRING function.", nullptr,
          u"传递给 LEFT 或 SUBSTRING 函数的长度参数无效。", nullptr}},
        {191,
         {15,
          u"Some part of your SQL statement is nested too deeply. Rewrite the query or break "
          u"it up into smaller queries.",
          nullptr, u"SQL 语句的某个部分嵌套过深。请重写查询或将其分解为若干较小的查询。", nullptr}},
        {2526,
         {16,
          u"Incorrect DBCC statement. Check the documentation for the correct DBCC syntax "
          u"and options.",
          nullptr, u"DBCC 语句不正确。请查看文档，了解正确的 DBCC 语法和选项。", nullptr}},
        {2528,
         {10,
          u"DBCC execution completed. If DBCC printed error messages, contact your system "
          u"administrator.",
          nullptr, u"DBCC 执行完毕。如果 DBCC 输出了错误信息，请与系统管理员联系。", nullptr}},
        {2571,
         {14, u"User '%s' does not have permission to run DBCC %s.", nullptr,
          u"用户 '%s' 没有运行 DBCC %s 的权限。", nullptr}},
        {2714,
         {16, u"There is already an object named '%s' in the database.", nullptr,
          u"数据库中已存在名为 '%s' 的对象。", nullptr}},
        {2812,
         {16, u"Could not find stored procedure '%s'.", nullptr, u"找不到存储过程 '%s'。",
          nullptr}},
        {3701,
         {11,
          u"Cannot drop the table '%s', because it does not exist or you do not have "
          u"permission.",
          u"Cannot drop the table '%s', because it does not exist in the system catalog.",
          u"无法对 表 '%s' 执行 删除，因为它不存在，或者您没有所需的权限。", nullptr}},
        {3906,
         {16, u"Failed to update database \"%s\" because the database is read-only.", nullptr,
          u"无法更新数据库 \"%s\"，因为数据库是只读的。", nullptr}},
        {4060,
         {11, u"Cannot open database \"%s\" requested by the login. The login failed.",
          u"Cannot open database requested in login '%s'. Login fails.",
          u"无法打开登录所请求的数据库 \"%s\"。登录失败。", nullptr}},
        {4104,
         {16, u"The multi-part identifier \"%s\" could not be bound.",
          u"The column prefix '%s' does not match with a table name or alias name used in the "
          u"query.",
          u"无法绑定由多个部分组成的标识符 \"%s\"。", nullptr}},
        {5011,
         {14,
          u"User does not have permission to alter database '%s', the database does not "
          u"exist, or the database is not in a state that allows access checks.",
          nullptr,
          u"用户没有更改数据库 '%s' 的权限，该数据库不存在，或者该数据库未处于允许访问检查的状态。",
          nullptr}},
        {5023,
         {16, u"The database must be suspect or in emergency mode to rebuild the log.",
          u"Database must be put in bypass recovery mode to rebuild the log.",
          u"数据库必须处于可疑或紧急模式才能重新生成日志。", nullptr}},
        {5025,
         {16,
          u"The file '%s' already exists. It should be renamed or deleted so that a new log "
          u"file can be created.",
          nullptr, u"文件 '%s' 已存在。应该重命名或删除它，以便可以创建新的日志文件。",
          u"文件 '%s' 已存在，应重命名或删除该文件，以便能创建新的日志文件。"}},
        {5027,
         {16, u"System databases master, model, and tempdb cannot have their logs rebuilt.",
          nullptr, u"不能重新生成系统数据库 master、model 和 tempdb 的日志。", nullptr}},
        {5029,
         {10,
          u"Warning: The log for database '%s' has been rebuilt. Transactional consistency "
          u"has been lost. The RESTORE chain was broken, and the server no longer has "
          u"context on the previous log files, so you will need to know what they were. You "
          u"should run DBCC CHECKDB to validate physical consistency. The database has been "
          u"put in dbo-only mode. When you are ready to make the database available for "
          u"use, you will need to reset database options and delete any extra log files.",
          u"Warning: The log for database '%s' has been rebuilt. Transactional consistency has "
          u"been lost. DBCC CHECKDB should be run to validate physical consistency. Database "
          u"options will have to be reset, and extra log files may need to be deleted.",
          u"警告: 数据库 '%s' 的日志已重新生成。已失去事务一致性。RESTORE "
          u"链已断开，服务器不再有以前"
          u"日志文件的上下文，因此您需要了解它们的信息。应运行 DBCC CHECKDB "
          u"验证物理一致性。数据库已"
          u"置于 dbo-only "
          u"模式。在准备使数据库可用时，需要重置数据库选项，并删除所有多余的日志文件。",
          u"警告: 数据库 '%s' 的日志已重建。已失去事务一致性。应运行 DBCC CHECKDB "
          u"以验证物理一致性。"
          u"将必须重置数据库选项，并且可能需要删除多余的日志文件。"}},
        {5052,
         {16, u"ALTER DATABASE is not permitted while a database is in the %s state.", nullptr,
          u"数据库处于 %s 状态时，不允许执行 ALTER DATABASE。", nullptr}},
        {5058,
         {16, u"Option '%s' cannot be set in database '%s'.", nullptr,
          u"选项 '%s' 不能在数据库 '%s' 中设置。", nullptr}},
        {5060,
         {10,
          u"Nonqualified transactions are being rolled back. Estimated rollback completion: "
          u"%s%.",
          nullptr, u"正在回滚不合格的事务。估计回滚已完成: %s%。", nullptr}},
        {5064,
         {16,
          u"Changes to the state or options of database '%s' cannot be made at this time. "
          u"The database is in single-user mode, and a user is currently connected to it.",
          nullptr,
          u"此时无法更改数据库 '%s' 的状态或选项。该数据库处于单用户模式，当前某个用户已与其连接。",
          nullptr}},
        {5069,
         {16, u"ALTER DATABASE statement failed.", nullptr, u"ALTER DATABASE 语句失败。", nullptr}},
        {5070,
         {16, u"Database state cannot be changed while other users are using the database '%s'",
          nullptr, u"当其他用户正在使用数据库 '%s' 时，无法更改数据库状态", nullptr}},
        {5105,
         {16,
          u"A file activation error occurred. The physical file name '%s' may be incorrect. "
          u"Diagnose and correct additional errors, and retry the operation.",
          u"Device activation error. The physical file name '%s' may be incorrect.",
          u"出现文件激活错误。物理文件名称 '%s' 可能不正确。请诊断并更正其他错误，然后重试此操作。",
          u"设备激活错误。物理文件名 '%s' 可能有误。"}},
        {5111,
         {10, u"File activation failure. The physical file name \"%s\" may be incorrect.", nullptr,
          u"文件激活失败。物理文件名称 \"%s\" 可能不正确。", nullptr}},
        {5129,
         {10, u"The log cannot be rebuilt when the primary file is read-only.", nullptr,
          u"主文件为只读时，无法重新生成日志。", nullptr}},
        {5131,
         {10, u"The log was not rebuilt because there is more than one log file.", nullptr,
          u"由于有多个日志文件，未重新生成日志。", nullptr}},
        {5173,
         {16,
          u"One or more files do not match the primary file of the database. If you are "
          u"attempting to attach a database, retry the operation with the correct files. If "
          u"this is an existing database, the file may be corrupted and should be restored "
          u"from a backup.",
          nullptr,
          u"一个或多个文件与数据库的主文件不匹配。如果是尝试附加数据库，请使用正确的文件重试该操作"
          u"。"
          u"如果是现有数据库，则文件可能已损坏，应从备份还原。",
          nullptr}},
        {2520,
         {16,
          u"Could not find database '%s'. The database either does not exist, or was dropped "
          u"before a statement tried to use it. Verify if the database exists by querying the "
          u"sys.databases catalog view.",
          nullptr,
          u"找不到数据库 '%s'。该数据库不存在，或在语句尝试使用它之前已被删除。请查询 "
          u"sys.databases 目录视图，确认该数据库是否存在。",
          nullptr}},
        {5120,
         {16,
          u"Unable to open the physical file \"%s\". Operating system error 2: \"2(The "
          u"system cannot find the file specified.)\".",
          nullptr, u"无法打开物理文件 \"%s\"。操作系统错误 2: \"2(系统找不到指定的文件。)\"。",
          nullptr}},
        {5123,
         {16,
          u"CREATE FILE encountered operating system error 3(The system cannot find the "
          u"path specified.) while attempting to open or create the physical file '%s'.",
          nullptr,
          u"尝试打开或创建物理文件 '%s' 时，CREATE FILE 遇到操作系统错误 "
          u"3(系统找不到指定的路径。)。",
          nullptr}},
        {5701,
         {10, u"Changed database context to '%s'.", nullptr, u"已将数据库上下文更改为 '%s'。",
          nullptr}},
        {5808,
         {16, u"Ad hoc update to system catalogs is not supported.",
          u"Ad hoc update to system catalogs is not recommended. Use the RECONFIGURE WITH "
          u"OVERRIDE statement to force this configuration.",
          u"不支持对系统目录进行即席更新。",
          u"建议不要对系统目录进行即席更新。请使用 RECONFIGURE WITH OVERRIDE "
          u"语句强制进行该配置。"}},
        {8134,
         {16, u"Divide by zero error encountered.", nullptr, u"遇到以零作除数错误。", nullptr}},
        {8152,
         {16, u"String or binary data would be truncated.", nullptr, u"将截断字符串或二进制数据。",
          nullptr}},
        {9004,
         {21,
          u"An error occurred while processing the log for database '%s'.  If possible, "
          u"restore from backup. If a backup is not available, it might be necessary to "
          u"rebuild the log.",
          u"An error occurred while processing the log for database '%s'.",
          u"处理数据库 '%s' 的日志时出错。如果可能，请从备份还原。如果没有可用的备份，可能需要重新"
          u"生成日志。",
          nullptr}},
        {15010,
         {16,
          u"The database '%s' does not exist. Supply a valid database name. To see "
          u"available databases, use sys.databases.",
          u"The database '%s' does not exist. Use sp_helpdb to show available databases.",
          u"数据库 '%s' 不存在。请提供有效的数据库名称。若要查看可用数据库，请使用 sys.databases。",
          u"数据库 '%s' 不存在。请使用 sp_helpdb 显示可用的数据库。"}},
        {15011,
         {16, u"Database option '%s' does not exist. Specify a valid database option.", nullptr,
          u"数据库选项 '%s' 不存在。请指定有效的数据库选项。", nullptr}},
        {15123,
         {16, u"The configuration option '%s' does not exist, or it may be an advanced option.",
          nullptr, u"配置选项 '%s' 不存在，也可能是高级选项。", nullptr}},
        {15247,
         {16, u"User does not have permission to perform this action.", nullptr,
          u"用户没有执行此操作的权限。", nullptr}},
        {15248,
         {11, u"Either the parameter @objname is ambiguous or the claimed @objtype (%s) is wrong.",
          nullptr, u"参数 @objname 不明确或所声明的 @objtype (%s) 有误。", nullptr}},
        {15335,
         {11,
          u"Error: The new name '%s' is already in use as a %s name and would cause a "
          u"duplicate that is not permitted.",
          nullptr, u"错误: 新名称 '%s' 已被用作 %s 名称，会导致不允许的重复。", nullptr}},
        {15457,
         {0,
          u"Configuration option '%s' changed from %s to %s. Run the RECONFIGURE statement "
          u"to install.",
          nullptr, u"配置选项 '%s' 已从 %s 更改为 %s。请运行 RECONFIGURE 语句进行安装。", nullptr}},
        {15477,
         {10,
          u"Caution: Changing any part of an object name could break scripts and stored "
          u"procedures.",
          nullptr, u"注意: 更改对象名的任一部分都可能会破坏脚本和存储过程。", nullptr}},
        {18456, {14, u"Login failed for user '%s'.", nullptr, u"用户 '%s' 登录失败。", nullptr}},
    };
    return entries;
}

} // namespace

Message serverMessage(const MessageContext &context, int number, const QStringList &args)
{
    Message message;
    message.number = number;
    const auto it = catalogue().constFind(number);
    if (it == catalogue().constEnd()) {
        message.severity = 16;
        message.text = args.join(u' ');
        return message;
    }
    const Entry &entry = *it;
    message.severity = entry.severity;
    const bool old = context.major < 9;
    const char16_t *text = entry.english;
    if (context.chinese && entry.chinese)
        text = old && entry.chinese2000 ? entry.chinese2000 : entry.chinese;
    else if (old && entry.english2000)
        text = entry.english2000;
    const QString pattern = QString::fromUtf16(text);
    QString result;
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            result += next < args.size() ? args[next] : QString();
            ++next;
            ++i;
        } else if (pattern[i] == u'%' && i + 2 < pattern.size() && pattern[i + 1] >= u'1' &&
                   pattern[i + 1] <= u'9' && pattern[i + 2] == u's') {
            // %1s … %9s: an argument by its position, where a language
            // orders the arguments otherwise.
            const qsizetype position = pattern[i + 1].unicode() - u'1';
            result += position < args.size() ? args[position] : QString();
            i += 2;
        } else {
            result += pattern[i];
        }
    }
    message.text = result;
    // Severity 0 informational messages (sp_configure) travel as INFO with
    // state 1; errors keep the state SQL Server commonly reports.
    message.state = 1;
    return message;
}

} // namespace sqlsim

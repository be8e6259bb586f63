#include "sqlnames.h"

#include <QSet>

namespace {

// Transact-SQL reserved keywords: as a bare name they would change or break
// the statement even though their letters alone would pass.
const QSet<QString> &reservedWords()
{
    static const QSet<QString> words = [] {
        const char *const list[] = {"ADD",
                                    "ALL",
                                    "ALTER",
                                    "AND",
                                    "ANY",
                                    "AS",
                                    "ASC",
                                    "AUTHORIZATION",
                                    "BACKUP",
                                    "BEGIN",
                                    "BETWEEN",
                                    "BREAK",
                                    "BROWSE",
                                    "BULK",
                                    "BY",
                                    "CASCADE",
                                    "CASE",
                                    "CHECK",
                                    "CHECKPOINT",
                                    "CLOSE",
                                    "CLUSTERED",
                                    "COALESCE",
                                    "COLLATE",
                                    "COLUMN",
                                    "COMMIT",
                                    "COMPUTE",
                                    "CONSTRAINT",
                                    "CONTAINS",
                                    "CONTAINSTABLE",
                                    "CONTINUE",
                                    "CONVERT",
                                    "CREATE",
                                    "CROSS",
                                    "CURRENT",
                                    "CURRENT_DATE",
                                    "CURRENT_TIME",
                                    "CURRENT_TIMESTAMP",
                                    "CURRENT_USER",
                                    "CURSOR",
                                    "DATABASE",
                                    "DBCC",
                                    "DEALLOCATE",
                                    "DECLARE",
                                    "DEFAULT",
                                    "DELETE",
                                    "DENY",
                                    "DESC",
                                    "DISK",
                                    "DISTINCT",
                                    "DISTRIBUTED",
                                    "DOUBLE",
                                    "DROP",
                                    "DUMMY",
                                    "DUMP",
                                    "ELSE",
                                    "END",
                                    "ERRLVL",
                                    "ESCAPE",
                                    "EXCEPT",
                                    "EXEC",
                                    "EXECUTE",
                                    "EXISTS",
                                    "EXIT",
                                    "EXTERNAL",
                                    "FETCH",
                                    "FILE",
                                    "FILLFACTOR",
                                    "FOR",
                                    "FOREIGN",
                                    "FREETEXT",
                                    "FREETEXTTABLE",
                                    "FROM",
                                    "FULL",
                                    "FUNCTION",
                                    "GOTO",
                                    "GRANT",
                                    "GROUP",
                                    "HAVING",
                                    "HOLDLOCK",
                                    "IDENTITY",
                                    "IDENTITY_INSERT",
                                    "IDENTITYCOL",
                                    "IF",
                                    "IN",
                                    "INDEX",
                                    "INNER",
                                    "INSERT",
                                    "INTERSECT",
                                    "INTO",
                                    "IS",
                                    "JOIN",
                                    "KEY",
                                    "KILL",
                                    "LEFT",
                                    "LIKE",
                                    "LINENO",
                                    "LOAD",
                                    "MERGE",
                                    "NATIONAL",
                                    "NOCHECK",
                                    "NONCLUSTERED",
                                    "NOT",
                                    "NULL",
                                    "NULLIF",
                                    "OF",
                                    "OFF",
                                    "OFFSETS",
                                    "ON",
                                    "OPEN",
                                    "OPENDATASOURCE",
                                    "OPENQUERY",
                                    "OPENROWSET",
                                    "OPENXML",
                                    "OPTION",
                                    "OR",
                                    "ORDER",
                                    "OUTER",
                                    "OVER",
                                    "PERCENT",
                                    "PIVOT",
                                    "PLAN",
                                    "PRECISION",
                                    "PRIMARY",
                                    "PRINT",
                                    "PROC",
                                    "PROCEDURE",
                                    "PUBLIC",
                                    "RAISERROR",
                                    "READ",
                                    "READTEXT",
                                    "RECONFIGURE",
                                    "REFERENCES",
                                    "REPLICATION",
                                    "RESTORE",
                                    "RESTRICT",
                                    "RETURN",
                                    "REVERT",
                                    "REVOKE",
                                    "RIGHT",
                                    "ROLLBACK",
                                    "ROWCOUNT",
                                    "ROWGUIDCOL",
                                    "RULE",
                                    "SAVE",
                                    "SCHEMA",
                                    "SELECT",
                                    "SESSION_USER",
                                    "SET",
                                    "SETUSER",
                                    "SHUTDOWN",
                                    "SOME",
                                    "STATISTICS",
                                    "SYSTEM_USER",
                                    "TABLE",
                                    "TABLESAMPLE",
                                    "TEXTSIZE",
                                    "THEN",
                                    "TO",
                                    "TOP",
                                    "TRAN",
                                    "TRANSACTION",
                                    "TRIGGER",
                                    "TRUNCATE",
                                    "TSEQUAL",
                                    "UNION",
                                    "UNIQUE",
                                    "UNPIVOT",
                                    "UPDATE",
                                    "UPDATETEXT",
                                    "USE",
                                    "USER",
                                    "VALUES",
                                    "VARYING",
                                    "VIEW",
                                    "WAITFOR",
                                    "WHEN",
                                    "WHERE",
                                    "WHILE",
                                    "WITH",
                                    "WRITETEXT"};
        QSet<QString> set;
        for (const char *word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

} // namespace

QString SqlLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return quoted;
}

bool IsRegularIdentifier(const QString &name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    const QChar first = name.at(0);
    if (!first.isLetter() && first != QLatin1Char('_'))
        return false;
    for (const QChar c : name) {
        const bool allowed = c.isLetter() || c.isDigit() || c == QLatin1Char('_') ||
                             c == QLatin1Char('@') || c == QLatin1Char('$') ||
                             c == QLatin1Char('#');
        if (!allowed)
            return false;
    }
    return !reservedWords().contains(name.toUpper());
}

QString SqlIdentifier(const QString &name)
{
    if (IsRegularIdentifier(name))
        return name;
    QString escaped = name;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

#pragma once
// DBCC CHECKDB for the databases whose log was rebuilt: a new log loses
// transactional consistency, and the server itself asks for the check. The
// outcome is read from the server's summary (message 8989: allocation and
// consistency errors); the check changes nothing.

#include "dbaccess/connection.h"

#include <QString>
#include <QStringList>

struct CheckDbOutcome
{
    QString database;
    // The check finished and its counts are the server's.
    bool ran = false;
    int allocationErrors = 0;
    int consistencyErrors = 0;
    // Why the check did not finish; empty when it ran.
    QString failure;

    bool clean() const { return ran && allocationErrors == 0 && consistencyErrors == 0; }
    // For a report: "0 个分配错误，3 个一致性错误", or "未能运行：…".
    QString text() const;
};

// "DBCC CHECKDB (N'…') WITH NO_INFOMSGS, ALL_ERRORMSGS".
QString CheckDbStatement(const QString &database);

// Runs the check on the connection, without a time limit (a large database
// takes long). Never throws: a failure is the outcome's.
CheckDbOutcome RunCheckDb(const QString &database, Connection &conn);

// The counts of a summary text of message 8989, in English ("CHECKDB found
// 0 allocation errors and 3 consistency errors in database 'D'.") or
// Chinese ("CHECKDB 在数据库 'D' 中发现 0 个分配错误和 3 个一致性错误。");
// false when the text holds no two counts.
bool ReadCheckDbSummary(const QString &text, int &allocationErrors, int &consistencyErrors);

// The operator's notice after a run in which logs were rebuilt: which
// databases, that transactional consistency may be lost and that DBCC
// CHECKDB should run; where each database's old log files now are.
QString LogRebuiltNotice(const QStringList &databases, const QStringList &movedFiles);
// The window's question after such a run: the question first, so that a
// small message box shows it without scrolling, then the same details.
QString LogRebuiltQuestion(const QStringList &databases, const QStringList &movedFiles);

#pragma once
// RunProgram: runs a program to its end, with the given standard input, and
// returns what it wrote to standard output and standard error and how it
// ended. A program that cannot start or does not end in time (it is killed
// then) ends with exit code -1, and the reason is in `failure`.
//
//     const ProgramRun r = RunProgram(KUANBAO_CLI_PATH, {"scan"});
//     QCOMPARE(r.exitCode, 0);
//     QVERIFY2(r.out.contains("发现3个异常数据库"), qPrintable(r.err));

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun
{
    // The exit code of a normal exit; -1 when the program crashed, could not
    // start or did not end in time.
    int exitCode = -1;
    QString out; // standard output, as UTF-8
    QString err; // standard error, as UTF-8
    // Why the program did not run to its end; empty when it did.
    QString failure;

    // The lines of standard output that are not empty.
    QStringList outLines() const;
};

ProgramRun
RunProgram(const QString &program, const QStringList &arguments, const QByteArray &input = {},
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 60000);

// Runs a program of a test to its end and collects its output.
#include "programrun.h"

#include <QProcess>

QStringList ProgramRun::outLines() const
{
    return out.split(u'\n', Qt::SkipEmptyParts);
}

ProgramRun RunProgram(const QString &program, const QStringList &arguments, const QByteArray &input,
                      const QProcessEnvironment &environment, int timeoutMs)
{
    ProgramRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        run.failure = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        qWarning("%s", qPrintable(run.failure));
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        run.failure = QStringLiteral("%1 did not end within %2 ms").arg(program).arg(timeoutMs);
        qWarning("%s", qPrintable(run.failure));
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    } else {
        run.failure = QStringLiteral("%1 crashed").arg(program);
        qWarning("%s", qPrintable(run.failure));
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

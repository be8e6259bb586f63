#include "programend.h"

#include <QMessageBox>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

std::function<void(int, const QString &)> &handler()
{
    static std::function<void(int, const QString &)> current;
    return current;
}

const QString ProgramName = QStringLiteral("库安宝");

} // namespace

void SetProgramEndHandler(std::function<void(int, const QString &)> replacement)
{
    handler() = std::move(replacement);
}

void EndProgram(int status)
{
    if (handler()) {
        handler()(status, QString());
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void ShowPlatformWarning(const QString &text)
{
    QTextStream(stderr) << ProgramName << ": " << text << Qt::endl;
    QMessageBox::warning(nullptr, ProgramName, text, QMessageBox::Ok);
}

void FatalError(const QString &description)
{
    if (handler()) {
        handler()(1, description);
        return;
    }
    QTextStream(stderr) << ProgramName << ": " << description << Qt::endl;
    QMessageBox::critical(nullptr, ProgramName, description, QMessageBox::Ok);
    EndProgram(1);
}

#pragma once
// The failure raised by the data access layer. It carries the description a
// caller shows or stores in LastError (the server's own message text, without
// driver prefixes) and every diagnostic record the driver returned.

#include <QString>
#include <exception>
#include <vector>

struct DbDiagnostic
{
    QString sqlState;
    int nativeError = 0;
    QString message;
};

class DbError : public std::exception
{
public:
    explicit DbError(QString description, std::vector<DbDiagnostic> diagnostics = {});

    const QString &description() const { return m_description; }
    const std::vector<DbDiagnostic> &diagnostics() const { return m_diagnostics; }
    // The first server error number, 0 when there is none.
    int nativeError() const;
    // True when the failure ended the session: the link to the server failed
    // (ODBC states of class 08), or the server ended the session after an
    // error of severity 20 or more. The connection must then be opened again.
    bool sessionEnded() const { return m_sessionEnded; }
    void setSessionEnded(bool ended) { m_sessionEnded = ended; }
    // True when the operator cancelled the statement (Connection::cancel), or
    // it was refused because a cancel is in force; the description then
    // begins with "已取消：".
    bool cancelled() const { return m_cancelled; }
    void setCancelled(bool cancelled) { m_cancelled = cancelled; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    std::vector<DbDiagnostic> m_diagnostics;
    QByteArray m_utf8;
    bool m_sessionEnded = false;
    bool m_cancelled = false;
};

// The text a report, a message box or LastError shows for a failure: a
// DbError's description, another exception's what() (UTF-8), and
// UnknownFailureText when that is empty or the exception is of no known
// kind. Never empty, so a failure can never read as success.
inline const QString UnknownFailureText = QStringLiteral("未知错误");
QString describe(const std::exception &error);
QString describe(const std::exception_ptr &failure);

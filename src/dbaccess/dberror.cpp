#include "dberror.h"

DbError::DbError(QString description, std::vector<DbDiagnostic> diagnostics)
    : m_description(std::move(description)), m_diagnostics(std::move(diagnostics)),
      m_utf8(m_description.toUtf8())
{
}

int DbError::nativeError() const
{
    for (const DbDiagnostic &d : m_diagnostics) {
        if (d.nativeError != 0)
            return d.nativeError;
    }
    return 0;
}

QString describe(const std::exception &error)
{
    QString description;
    if (const auto *dbError = dynamic_cast<const DbError *>(&error))
        description = dbError->description();
    else
        description = QString::fromUtf8(error.what());
    return description.isEmpty() ? UnknownFailureText : description;
}

QString describe(const std::exception_ptr &failure)
{
    if (!failure)
        return UnknownFailureText;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return describe(error);
    } catch (...) {
        return UnknownFailureText;
    }
}

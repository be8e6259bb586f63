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

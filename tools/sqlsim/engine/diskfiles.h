#pragma once
// Database files on disk. Paths in statements are resolved the way a
// Windows server sees them: each component matches ignoring case.

#include <QString>

namespace sqlsim {

// The existing path that `path` names ignoring case, or empty.
QString resolveCaseInsensitive(const QString &path);
QString parentOf(const QString &path);
QString fileNameOf(const QString &path);
// Creates an empty file (and nothing else); false when it cannot.
bool createEmptyFile(const QString &path);

} // namespace sqlsim

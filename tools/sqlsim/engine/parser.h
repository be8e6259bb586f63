#pragma once
// Recursive-descent parser of a T-SQL batch into statements. Like SQL
// Server it parses the whole batch before anything runs, so a syntax error
// anywhere means no statement of the batch runs.

#include "ast.h"

#include <QString>
#include <vector>

namespace sqlsim {

struct ParseError
{
    int number = 102; // 102 near a token, 156 near a keyword, 105 unclosed quote ...
    QString near;
};

struct ParseOptions
{
    int majorVersion = 9; // 8 refuses the 2005 syntax (SET EMERGENCY, REBUILD LOG)
    // The code page of the server's collation: '...' literals (not N'...')
    // lose the characters it lacks to "?". Empty: kept as they are.
    QString codePage;
};

bool parseBatch(const QString &sql, const ParseOptions &options,
                std::vector<StatementPtr> &statements, ParseError *error);

} // namespace sqlsim

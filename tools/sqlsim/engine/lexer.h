#pragma once
// Splits a T-SQL batch into tokens: identifiers (bare, [bracketed] or
// "quoted"), string literals ('..' and N'..'), integers, @@variables and
// operators. Comments and whitespace are dropped.

#include <QString>
#include <vector>

namespace sqlsim {

struct Token
{
    enum class Kind
    {
        Identifier,
        QuotedIdentifier,
        String,
        Number,
        Variable,
        Operator,
        End
    };
    Kind kind = Kind::End;
    QString text; // identifiers and strings unquoted; operators as written
    int position = 0;
    int length = 0;
    bool unicode = false; // N'..'

    bool isOperator(QStringView op) const { return kind == Kind::Operator && text == op; }
    // A bare identifier equal to the keyword, ignoring case. Bracketed names
    // are never keywords.
    bool isKeyword(QStringView keyword) const
    {
        return kind == Kind::Identifier && text.compare(keyword, Qt::CaseInsensitive) == 0;
    }
};

struct LexError
{
    int number = 0;
    QString argument; // the text the server quotes in the message
};

// Returns false and fills *error on an unclosed quote or bracket.
bool tokenize(const QString &sql, std::vector<Token> &tokens, LexError *error);

} // namespace sqlsim

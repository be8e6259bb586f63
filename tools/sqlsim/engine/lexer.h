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

// Reads tokens one at a time, so that a parser can stop early in a huge
// batch without tokenizing all of it.
class Lexer
{
public:
    explicit Lexer(const QString &sql) : m_sql(sql) {}
    // The next token (End at the end of the text); false and *error on an
    // unclosed quote, bracket or comment.
    bool next(Token &token, LexError *error);

private:
    const QString &m_sql;
    int m_position = 0;
};

// The whole batch; false and *error on an unclosed quote or bracket.
bool tokenize(const QString &sql, std::vector<Token> &tokens, LexError *error);

} // namespace sqlsim

// Tokenizer of the T-SQL subset the simulator understands.
#include "lexer.h"

namespace sqlsim {

namespace {

bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'#' || c == u'@';
}

bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'#' || c == u'@' || c == u'$';
}

// Reads a literal or identifier closed by `close`, where a doubled close
// character stands for itself. Returns the index after the closing character
// or -1 when the input ends first.
int readDelimited(const QString &sql, int start, QChar close, QString &out)
{
    int i = start;
    while (i < sql.size()) {
        if (sql[i] == close) {
            if (i + 1 < sql.size() && sql[i + 1] == close) {
                out += close;
                i += 2;
                continue;
            }
            return i + 1;
        }
        out += sql[i];
        ++i;
    }
    return -1;
}

// Operators share static strings, so that a batch of many punctuation
// characters allocates nothing per token.
QString operatorText(QStringView ahead)
{
    static const QString twoChar[] = {QStringLiteral("<>"), QStringLiteral("!="),
                                      QStringLiteral("<="), QStringLiteral(">="),
                                      QStringLiteral("!<"), QStringLiteral("!>")};
    for (const QString &op : twoChar) {
        if (ahead == op)
            return op;
    }
    static const QString oneChar[] = {
        QStringLiteral("("), QStringLiteral(")"), QStringLiteral(","), QStringLiteral("."),
        QStringLiteral(";"), QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">"),
        QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/"),
        QStringLiteral("%"), QStringLiteral("&"), QStringLiteral("|"), QStringLiteral("^")};
    const QStringView first = ahead.left(1);
    for (const QString &op : oneChar) {
        if (first == op)
            return op;
    }
    return first.toString();
}

} // namespace

bool Lexer::next(Token &out, LexError *error)
{
    const QString &sql = m_sql;
    const int n = int(sql.size());
    int &i = m_position;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const int end = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            if (end < 0) {
                error->number = 113; // Missing end comment mark '*/'.
                return false;
            }
            i = end + 2;
            continue;
        }
        Token token;
        token.position = i;
        if ((c == u'N' || c == u'n') && i + 1 < n && sql[i + 1] == u'\'') {
            token.kind = Token::Kind::String;
            token.unicode = true;
            const int end = readDelimited(sql, i + 2, u'\'', token.text);
            if (end < 0) {
                error->number = 105;
                error->argument = token.text;
                return false;
            }
            i = end;
        } else if (c == u'\'') {
            token.kind = Token::Kind::String;
            const int end = readDelimited(sql, i + 1, u'\'', token.text);
            if (end < 0) {
                error->number = 105;
                error->argument = token.text;
                return false;
            }
            i = end;
        } else if (c == u'[' || c == u'"') {
            token.kind = Token::Kind::QuotedIdentifier;
            const int end = readDelimited(sql, i + 1, c == u'[' ? u']' : u'"', token.text);
            if (end < 0) {
                error->number = 105;
                error->argument = token.text;
                return false;
            }
            i = end;
        } else if (c.isDigit()) {
            token.kind = Token::Kind::Number;
            const int start = i;
            while (i < n && (sql[i].isDigit() || sql[i] == u'.'))
                ++i;
            token.text = sql.mid(start, i - start);
        } else if (c == u'@' && i + 1 < n && sql[i + 1] == u'@') {
            token.kind = Token::Kind::Variable;
            i += 2;
            const int start = i;
            while (i < n && isIdentifierPart(sql[i]))
                ++i;
            token.text = sql.mid(start, i - start);
        } else if (isIdentifierStart(c)) {
            token.kind = Token::Kind::Identifier;
            const int start = i;
            while (i < n && isIdentifierPart(sql[i]))
                ++i;
            token.text = sql.mid(start, i - start);
        } else {
            token.kind = Token::Kind::Operator;
            token.text = operatorText(QStringView(sql).mid(i, 2));
            i += int(token.text.size());
        }
        token.length = i - token.position;
        out = std::move(token);
        return true;
    }
    out = Token();
    out.kind = Token::Kind::End;
    out.position = n;
    return true;
}

bool tokenize(const QString &sql, std::vector<Token> &tokens, LexError *error)
{
    tokens.clear();
    Lexer lexer(sql);
    do {
        Token token;
        if (!lexer.next(token, error))
            return false;
        tokens.push_back(std::move(token));
    } while (tokens.back().kind != Token::Kind::End);
    return true;
}

} // namespace sqlsim

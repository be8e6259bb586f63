// Parser of the T-SQL subset: SELECT (joins, TOP, ORDER BY, INTO), INSERT,
// UPDATE, DELETE, CREATE/DROP TABLE, USE, SET options, procedure calls,
// RECONFIGURE, DBCC and ALTER DATABASE.
#include "parser.h"

#include "collation.h"

#include "lexer.h"

#include <QSet>
#include <deque>

namespace sqlsim {

namespace {

// Words that end an expression or a statement; they cannot be used as bare
// aliases or column names, as on SQL Server.
const QSet<QString> &reservedWords()
{
    static const QSet<QString> words = {
        u"add"_qs,     u"all"_qs,         u"alter"_qs,   u"and"_qs,         u"any"_qs,
        u"as"_qs,      u"asc"_qs,         u"backup"_qs,  u"begin"_qs,       u"between"_qs,
        u"by"_qs,      u"case"_qs,        u"check"_qs,   u"checkpoint"_qs,  u"close"_qs,
        u"collate"_qs, u"commit"_qs,      u"create"_qs,  u"cross"_qs,       u"database"_qs,
        u"dbcc"_qs,    u"declare"_qs,     u"default"_qs, u"delete"_qs,      u"deny"_qs,
        u"desc"_qs,    u"distinct"_qs,    u"drop"_qs,    u"else"_qs,        u"end"_qs,
        u"exec"_qs,    u"execute"_qs,     u"exists"_qs,  u"fetch"_qs,       u"for"_qs,
        u"from"_qs,    u"full"_qs,        u"goto"_qs,    u"grant"_qs,       u"group"_qs,
        u"having"_qs,  u"if"_qs,          u"in"_qs,      u"inner"_qs,       u"insert"_qs,
        u"into"_qs,    u"is"_qs,          u"join"_qs,    u"kill"_qs,        u"left"_qs,
        u"like"_qs,    u"not"_qs,         u"null"_qs,    u"on"_qs,          u"open"_qs,
        u"or"_qs,      u"order"_qs,       u"outer"_qs,   u"print"_qs,       u"procedure"_qs,
        u"proc"_qs,    u"reconfigure"_qs, u"restore"_qs, u"return"_qs,      u"revoke"_qs,
        u"right"_qs,   u"rollback"_qs,    u"select"_qs,  u"set"_qs,         u"table"_qs,
        u"then"_qs,    u"top"_qs,         u"tran"_qs,    u"transaction"_qs, u"truncate"_qs,
        u"union"_qs,   u"update"_qs,      u"use"_qs,     u"values"_qs,      u"when"_qs,
        u"where"_qs,   u"while"_qs,       u"with"_qs,
    };
    return words;
}

bool isReserved(const Token &token)
{
    return token.kind == Token::Kind::Identifier && reservedWords().contains(token.text.toLower());
}

bool isName(const Token &token)
{
    return token.kind == Token::Kind::QuotedIdentifier ||
           (token.kind == Token::Kind::Identifier && !isReserved(token));
}

// Options of SET that the drivers send after login; they have no effect here.
const QSet<QString> &setOptions()
{
    static const QSet<QString> options = {
        u"ansi_nulls"_qs,
        u"ansi_null_dflt_on"_qs,
        u"ansi_null_dflt_off"_qs,
        u"ansi_padding"_qs,
        u"ansi_warnings"_qs,
        u"ansi_defaults"_qs,
        u"arithabort"_qs,
        u"arithignore"_qs,
        u"concat_null_yields_null"_qs,
        u"quoted_identifier"_qs,
        u"implicit_transactions"_qs,
        u"numeric_roundabort"_qs,
        u"xact_abort"_qs,
        u"datefirst"_qs,
        u"dateformat"_qs,
        u"language"_qs,
        u"textsize"_qs,
        u"nocount"_qs,
        u"cursor_close_on_commit"_qs,
        u"lock_timeout"_qs,
        u"deadlock_priority"_qs,
        u"rowcount"_qs,
        u"fmtonly"_qs,
        u"noexec"_qs,
        u"showplan_text"_qs,
        u"statistics"_qs,
        u"query_governor_cost_limit"_qs,
        u"forceplan"_qs,
        u"parseonly"_qs,
        u"remote_proc_transactions"_qs,
    };
    return options;
}

class Parser
{
public:
    Parser(const QString &sql, const ParseOptions &options)
        : m_sql(sql), m_lexer(sql), m_options(options)
    {
    }

    void parse(std::vector<StatementPtr> &statements)
    {
        while (true) {
            while (peek().isOperator(u";"))
                ++m_pos;
            if (peek().kind == Token::Kind::End)
                return;
            const int start = peek().position;
            StatementPtr statement = parseStatement(statements.empty());
            const Token &last = m_tokens[m_pos - 1];
            statement->text = m_sql.mid(start, last.position + last.length - start);
            statements.push_back(std::move(statement));
        }
    }

private:
    const Token &peek(int ahead = 0) const
    {
        const size_t wanted = size_t(m_pos + ahead);
        while (m_tokens.size() <= wanted &&
               (m_tokens.empty() || m_tokens.back().kind != Token::Kind::End)) {
            Token token;
            LexError error;
            if (!m_lexer.next(token, &error))
                throw ParseError{error.number, error.argument};
            m_tokens.push_back(std::move(token));
        }
        return m_tokens[std::min(m_tokens.size() - 1, wanted)];
    }
    const Token &next()
    {
        const Token &token = peek();
        if (token.kind != Token::Kind::End)
            ++m_pos;
        return token;
    }

    [[noreturn]] void fail(const Token &token) const
    {
        ParseError error;
        if (token.kind == Token::Kind::End) {
            // SQL Server names the last token it read.
            const Token &last = m_pos > 0 ? m_tokens[m_pos - 1] : token;
            error.number = isReserved(last) ? 156 : 102;
            error.near = last.kind == Token::Kind::End ? QString() : last.text;
        } else {
            error.number = isReserved(token) ? 156 : 102;
            error.near = token.text;
        }
        throw error;
    }

    bool acceptKeyword(QStringView keyword)
    {
        if (peek().isKeyword(keyword)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void expectKeyword(QStringView keyword)
    {
        if (!acceptKeyword(keyword))
            fail(peek());
    }
    bool acceptOperator(QStringView op)
    {
        if (peek().isOperator(op)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void expectOperator(QStringView op)
    {
        if (!acceptOperator(op))
            fail(peek());
    }
    QString expectName()
    {
        if (!isName(peek()))
            fail(peek());
        return next().text;
    }

    ObjectName parseObjectName()
    {
        const int start = peek().position;
        QStringList parts;
        parts << expectName();
        while (peek().isOperator(u".")) {
            ++m_pos;
            if (peek().isOperator(u".")) {
                parts << QString(); // database..object
                continue;
            }
            parts << expectName();
        }
        if (parts.size() > 3)
            fail(m_tokens[m_pos - 1]);
        const Token &last = m_tokens[m_pos - 1];
        ObjectName name;
        name.object = parts.takeLast();
        if (!parts.isEmpty())
            name.schema = parts.takeLast();
        if (!parts.isEmpty())
            name.database = parts.takeLast();
        name.spelling = m_sql.mid(start, last.position + last.length - start);
        return name;
    }

    StatementPtr parseStatement(bool firstInBatch)
    {
        auto statement = std::make_unique<Statement>();
        const Token &token = peek();
        if (token.isKeyword(u"select")) {
            statement->kind = Statement::Kind::Select;
            statement->select = parseSelect(true);
        } else if (acceptKeyword(u"insert")) {
            parseInsert(*statement);
        } else if (acceptKeyword(u"update")) {
            statement->kind = Statement::Kind::Update;
            statement->table = parseObjectName();
            expectKeyword(u"set");
            do {
                Assignment assignment;
                assignment.column = parseColumnTarget();
                expectOperator(u"=");
                assignment.value = parseExpression();
                statement->assignments.push_back(std::move(assignment));
            } while (acceptOperator(u","));
            if (acceptKeyword(u"where"))
                statement->where = parseExpression();
        } else if (acceptKeyword(u"delete")) {
            statement->kind = Statement::Kind::Delete;
            acceptKeyword(u"from");
            statement->table = parseObjectName();
            if (acceptKeyword(u"where"))
                statement->where = parseExpression();
        } else if (acceptKeyword(u"create")) {
            expectKeyword(u"table");
            statement->kind = Statement::Kind::CreateTable;
            statement->table = parseObjectName();
            expectOperator(u"(");
            do {
                ColumnDefinition column;
                column.name = expectName();
                column.type = parseTypeName();
                skipColumnConstraints();
                statement->columns.push_back(std::move(column));
            } while (acceptOperator(u","));
            expectOperator(u")");
        } else if (acceptKeyword(u"drop")) {
            expectKeyword(u"table");
            statement->kind = Statement::Kind::DropTable;
            statement->table = parseObjectName();
        } else if (acceptKeyword(u"use")) {
            statement->kind = Statement::Kind::Use;
            statement->name = expectName();
        } else if (acceptKeyword(u"set")) {
            parseSet(*statement);
        } else if (acceptKeyword(u"exec") || acceptKeyword(u"execute")) {
            parseProcedureCall(*statement);
        } else if (acceptKeyword(u"reconfigure")) {
            statement->kind = Statement::Kind::Reconfigure;
            if (acceptKeyword(u"with")) {
                expectKeyword(u"override");
                statement->withOverride = true;
            }
        } else if (acceptKeyword(u"dbcc")) {
            statement->kind = Statement::Kind::Dbcc;
            statement->name = expectName();
            if (acceptOperator(u"(")) {
                if (!peek().isOperator(u")")) {
                    do {
                        statement->args.push_back(parseExpression());
                    } while (acceptOperator(u","));
                }
                expectOperator(u")");
            }
            if (acceptKeyword(u"with")) {
                do {
                    statement->dbccOptions.append(expectName().toLower());
                } while (acceptOperator(u","));
            }
        } else if (acceptKeyword(u"alter")) {
            expectKeyword(u"database");
            parseAlterDatabase(*statement);
        } else if (firstInBatch && isName(token)) {
            // The first statement of a batch may call a procedure without EXEC.
            parseProcedureCall(*statement);
        } else {
            fail(token);
        }
        return statement;
    }

    QString parseColumnTarget()
    {
        // UPDATE t SET a.col = ... names the column, optionally qualified.
        QString name = expectName();
        while (acceptOperator(u"."))
            name = expectName();
        return name;
    }

    void skipColumnConstraints()
    {
        while (true) {
            if (acceptKeyword(u"null"))
                continue;
            if (acceptKeyword(u"not")) {
                expectKeyword(u"null");
                continue;
            }
            if (peek().isKeyword(u"primary")) {
                ++m_pos;
                expectKeyword(u"key");
                continue;
            }
            if (acceptKeyword(u"default")) {
                parsePrimary();
                continue;
            }
            if (peek().isKeyword(u"identity")) {
                ++m_pos;
                if (acceptOperator(u"(")) {
                    parseExpression();
                    expectOperator(u",");
                    parseExpression();
                    expectOperator(u")");
                }
                continue;
            }
            return;
        }
    }

    TypeName parseTypeName()
    {
        TypeName type;
        const Token &token = peek();
        if (!isName(token))
            fail(token);
        type.spelling = next().text;
        const QString lower = type.spelling.toLower();
        if (lower == u"int" || lower == u"smallint" || lower == u"tinyint" || lower == u"bit")
            type.base = TypeName::Base::Int;
        else if (lower == u"bigint")
            type.base = TypeName::Base::BigInt;
        else if (lower == u"sql_variant")
            type.base = TypeName::Base::Variant;
        else if (lower == u"varchar" || lower == u"nvarchar" || lower == u"char" ||
                 lower == u"nchar" || lower == u"text" || lower == u"ntext" ||
                 lower == u"datetime" || lower == u"smalldatetime" || lower == u"sysname" ||
                 lower == u"decimal" || lower == u"numeric" || lower == u"money" ||
                 lower == u"float" || lower == u"real" || lower == u"uniqueidentifier")
            type.base = TypeName::Base::Text;
        else
            fail(token);
        if (lower == u"sysname")
            type.length = 128;
        if (acceptOperator(u"(")) {
            if (peek().isKeyword(u"max")) {
                ++m_pos;
                type.length = 4000;
            } else {
                if (peek().kind != Token::Kind::Number)
                    fail(peek());
                type.length = next().text.toInt();
                if (acceptOperator(u",")) {
                    if (peek().kind != Token::Kind::Number)
                        fail(peek());
                    next();
                }
            }
            expectOperator(u")");
        }
        if (type.base == TypeName::Base::Text && type.length < 0 &&
            (lower == u"varchar" || lower == u"nvarchar" || lower == u"char" || lower == u"nchar"))
            type.length = 1; // as in a column definition; CAST uses 30
        return type;
    }

    void parseInsert(Statement &statement)
    {
        statement.kind = Statement::Kind::Insert;
        acceptKeyword(u"into");
        statement.table = parseObjectName();
        if (peek().isOperator(u"(") && !peek(1).isKeyword(u"select")) {
            ++m_pos;
            do {
                statement.insertColumns << expectName();
            } while (acceptOperator(u","));
            expectOperator(u")");
        }
        if (acceptKeyword(u"values")) {
            do {
                expectOperator(u"(");
                std::vector<ExprPtr> row;
                do {
                    row.push_back(parseExpression());
                } while (acceptOperator(u","));
                expectOperator(u")");
                statement.insertRows.push_back(std::move(row));
            } while (acceptOperator(u","));
        } else if (peek().isKeyword(u"select")) {
            statement.select = parseSelect(false);
        } else {
            fail(peek());
        }
    }

    void parseSet(Statement &statement)
    {
        statement.kind = Statement::Kind::Set;
        if (acceptKeyword(u"transaction")) {
            if (!peek().isKeyword(u"isolation"))
                fail(peek());
            ++m_pos;
            if (!peek().isKeyword(u"level"))
                fail(peek());
            ++m_pos;
            if (peek().isKeyword(u"read")) {
                ++m_pos;
                if (!peek().isKeyword(u"committed") && !peek().isKeyword(u"uncommitted"))
                    fail(peek());
                ++m_pos;
            } else if (peek().isKeyword(u"repeatable")) {
                ++m_pos;
                if (!peek().isKeyword(u"read"))
                    fail(peek());
                ++m_pos;
            } else if (peek().isKeyword(u"serializable") || peek().isKeyword(u"snapshot")) {
                ++m_pos;
            } else {
                fail(peek());
            }
            return;
        }
        do {
            const Token &option = peek();
            if (option.kind != Token::Kind::Identifier ||
                !setOptions().contains(option.text.toLower()))
                fail(option);
            ++m_pos;
        } while (acceptOperator(u","));
        // The value: ON, OFF, a number, or a word such as mdy or us_english.
        const Token &value = peek();
        if (value.isKeyword(u"on") || value.kind == Token::Kind::Number ||
            (value.kind == Token::Kind::Identifier && !isReserved(value)) ||
            value.kind == Token::Kind::String) {
            ++m_pos;
            return;
        }
        if (value.isOperator(u"-") && peek(1).kind == Token::Kind::Number) {
            m_pos += 2;
            return;
        }
        fail(value);
    }

    void parseProcedureCall(Statement &statement)
    {
        statement.kind = Statement::Kind::Execute;
        const ObjectName name = parseObjectName();
        statement.name = name.object;
        if (atStatementEnd())
            return;
        do {
            statement.args.push_back(parseExpression());
        } while (acceptOperator(u","));
    }

    bool atStatementEnd() const
    {
        const Token &token = peek();
        return token.kind == Token::Kind::End || token.isOperator(u";") || isReserved(token);
    }

    void parseAlterDatabase(Statement &statement)
    {
        statement.kind = Statement::Kind::AlterDatabase;
        AlterDatabase &alter = statement.alter;
        alter.database = expectName();
        const bool modern = m_options.majorVersion >= 9;
        if (modern && peek().isKeyword(u"rebuild")) {
            ++m_pos;
            if (!peek().isKeyword(u"log"))
                fail(peek());
            ++m_pos;
            alter.action = AlterDatabase::Action::RebuildLog;
            if (acceptKeyword(u"on")) {
                expectOperator(u"(");
                do {
                    const Token &key = peek();
                    if (key.isKeyword(u"name")) {
                        ++m_pos;
                        expectOperator(u"=");
                        if (peek().kind == Token::Kind::String)
                            alter.logName = next().text;
                        else
                            alter.logName = expectName();
                    } else if (key.isKeyword(u"filename")) {
                        ++m_pos;
                        expectOperator(u"=");
                        if (peek().kind != Token::Kind::String)
                            fail(peek());
                        alter.logFile = next().text;
                    } else {
                        fail(key);
                    }
                } while (acceptOperator(u","));
                expectOperator(u")");
            }
            return;
        }
        expectKeyword(u"set");
        const Token &option = peek();
        if (modern && option.isKeyword(u"emergency"))
            alter.action = AlterDatabase::Action::Emergency;
        else if (option.isKeyword(u"online"))
            alter.action = AlterDatabase::Action::Online;
        else if (option.isKeyword(u"offline"))
            alter.action = AlterDatabase::Action::Offline;
        else if (option.isKeyword(u"single_user"))
            alter.action = AlterDatabase::Action::SingleUser;
        else if (option.isKeyword(u"multi_user"))
            alter.action = AlterDatabase::Action::MultiUser;
        else if (option.isKeyword(u"restricted_user"))
            alter.action = AlterDatabase::Action::RestrictedUser;
        else
            fail(option);
        ++m_pos;
        if (acceptKeyword(u"with")) {
            if (peek().isKeyword(u"rollback")) {
                ++m_pos;
                if (peek().isKeyword(u"immediate")) {
                    ++m_pos;
                    alter.rollbackImmediate = true;
                } else if (peek().isKeyword(u"after")) {
                    ++m_pos;
                    if (peek().kind != Token::Kind::Number)
                        fail(peek());
                    ++m_pos;
                    if (peek().isKeyword(u"seconds"))
                        ++m_pos;
                    alter.rollbackImmediate = true;
                } else {
                    fail(peek());
                }
            } else if (peek().isKeyword(u"no_wait")) {
                ++m_pos;
            } else {
                fail(peek());
            }
        }
    }

    std::unique_ptr<SelectStatement> parseSelect(bool allowInto)
    {
        expectKeyword(u"select");
        auto select = std::make_unique<SelectStatement>();
        if (acceptKeyword(u"distinct"))
            select->distinct = true;
        else
            acceptKeyword(u"all");
        if (acceptKeyword(u"top")) {
            const bool parenthesised = acceptOperator(u"(");
            if (peek().kind != Token::Kind::Number)
                fail(peek());
            select->top = next().text.toLongLong();
            if (parenthesised)
                expectOperator(u")");
        }
        do {
            select->items.push_back(parseSelectItem());
        } while (acceptOperator(u","));
        if (allowInto && acceptKeyword(u"into"))
            select->into = parseObjectName();
        if (acceptKeyword(u"from")) {
            select->from = parseTableRef();
            while (true) {
                Join join;
                if (acceptKeyword(u"left")) {
                    acceptKeyword(u"outer");
                    expectKeyword(u"join");
                    join.left = true;
                } else if (acceptKeyword(u"inner")) {
                    expectKeyword(u"join");
                } else if (acceptKeyword(u"join")) {
                } else if (peek().isOperator(u",")) {
                    fail(peek()); // comma joins are not part of the subset
                } else {
                    break;
                }
                join.table = parseTableRef();
                expectKeyword(u"on");
                join.on = parseExpression();
                select->joins.push_back(std::move(join));
            }
        }
        if (acceptKeyword(u"where"))
            select->where = parseExpression();
        if (acceptKeyword(u"order")) {
            expectKeyword(u"by");
            do {
                OrderItem item;
                item.expr = parseExpression();
                if (acceptKeyword(u"desc"))
                    item.descending = true;
                else
                    acceptKeyword(u"asc");
                select->orderBy.push_back(std::move(item));
            } while (acceptOperator(u","));
        }
        return select;
    }

    SelectItem parseSelectItem()
    {
        SelectItem item;
        if (acceptOperator(u"*")) {
            item.star = true;
            return item;
        }
        if (isName(peek()) && peek(1).isOperator(u".") && peek(2).isOperator(u"*")) {
            item.star = true;
            item.starQualifier = next().text;
            m_pos += 2;
            return item;
        }
        // alias = expression
        if (isName(peek()) && peek(1).isOperator(u"=") && peek().kind != Token::Kind::String) {
            item.alias = next().text;
            item.hasAlias = true;
            ++m_pos;
            item.expr = parseExpression();
            return item;
        }
        item.expr = parseExpression();
        if (acceptKeyword(u"as")) {
            if (peek().kind == Token::Kind::String)
                item.alias = next().text;
            else
                item.alias = expectName();
            item.hasAlias = true;
        } else if (isName(peek()) || peek().kind == Token::Kind::String) {
            item.alias = next().text;
            item.hasAlias = true;
        }
        return item;
    }

    TableRef parseTableRef()
    {
        TableRef ref;
        ref.name = parseObjectName();
        if (acceptKeyword(u"as"))
            ref.alias = expectName();
        else if (isName(peek()))
            ref.alias = next().text;
        if (peek().isKeyword(u"with") && peek(1).isOperator(u"(")) {
            // table hints such as WITH (NOLOCK)
            m_pos += 2;
            do {
                expectName();
            } while (acceptOperator(u","));
            expectOperator(u")");
        }
        return ref;
    }

    ExprPtr make(Expr::Kind kind)
    {
        auto expr = std::make_unique<Expr>();
        expr->kind = kind;
        return expr;
    }

    // SQL Server refuses statements nested too deeply (error 191); here the
    // limits also keep recursion in the parser and evaluator within the stack.
    static constexpr int maxNesting = 200;
    static constexpr int maxTreeDepth = 1000;

    [[noreturn]] void tooDeep() const
    {
        ParseError error;
        error.number = 191;
        throw error;
    }

    struct NestingGuard
    {
        explicit NestingGuard(Parser &parser) : m_parser(parser)
        {
            if (++m_parser.m_nesting > maxNesting)
                m_parser.tooDeep();
        }
        ~NestingGuard() { --m_parser.m_nesting; }
        NestingGuard(const NestingGuard &) = delete;
        NestingGuard &operator=(const NestingGuard &) = delete;
        Parser &m_parser;
    };

    // Records the height of a node built from its arguments.
    ExprPtr tracked(ExprPtr node) const
    {
        int height = 0;
        for (const auto &arg : node->args)
            height = std::max(height, arg ? arg->depth : 0);
        node->depth = height + 1;
        if (node->depth > maxTreeDepth)
            tooDeep();
        return node;
    }

    ExprPtr parseExpression()
    {
        NestingGuard guard(*this);
        return parseOr();
    }

    ExprPtr parseOr()
    {
        ExprPtr left = parseAnd();
        while (acceptKeyword(u"or")) {
            ExprPtr node = make(Expr::Kind::Or);
            node->args.push_back(std::move(left));
            node->args.push_back(parseAnd());
            left = tracked(std::move(node));
        }
        return left;
    }

    ExprPtr parseAnd()
    {
        ExprPtr left = parseNot();
        while (acceptKeyword(u"and")) {
            ExprPtr node = make(Expr::Kind::And);
            node->args.push_back(std::move(left));
            node->args.push_back(parseNot());
            left = tracked(std::move(node));
        }
        return left;
    }

    ExprPtr parseNot()
    {
        if (acceptKeyword(u"not")) {
            NestingGuard guard(*this);
            ExprPtr node = make(Expr::Kind::Not);
            node->args.push_back(parseNot());
            return tracked(std::move(node));
        }
        return parsePredicate();
    }

    ExprPtr parsePredicate()
    {
        ExprPtr left = parseAdditive();
        static const QString comparisons[] = {u"="_qs,  u"<>"_qs, u"!="_qs, u"<"_qs, u">"_qs,
                                              u"<="_qs, u">="_qs, u"!<"_qs, u"!>"_qs};
        for (const QString &op : comparisons) {
            if (peek().isOperator(op)) {
                ++m_pos;
                ExprPtr node = make(Expr::Kind::Compare);
                node->name = op == u"!="   ? u"<>"_qs
                             : op == u"!<" ? u">="_qs
                             : op == u"!>" ? u"<="_qs
                                           : op;
                node->args.push_back(std::move(left));
                node->args.push_back(parseAdditive());
                return tracked(std::move(node));
            }
        }
        bool negated = false;
        if (peek().isKeyword(u"not") && (peek(1).isKeyword(u"in") || peek(1).isKeyword(u"like") ||
                                         peek(1).isKeyword(u"between"))) {
            negated = true;
            ++m_pos;
        }
        if (acceptKeyword(u"in")) {
            ExprPtr node = make(Expr::Kind::In);
            node->negated = negated;
            node->args.push_back(std::move(left));
            expectOperator(u"(");
            do {
                node->args.push_back(parseAdditive());
            } while (acceptOperator(u","));
            expectOperator(u")");
            return tracked(std::move(node));
        }
        if (acceptKeyword(u"like")) {
            ExprPtr node = make(Expr::Kind::Like);
            node->negated = negated;
            node->args.push_back(std::move(left));
            node->args.push_back(parseAdditive());
            return tracked(std::move(node));
        }
        if (acceptKeyword(u"between")) {
            ExprPtr node = make(Expr::Kind::Between);
            node->negated = negated;
            node->args.push_back(std::move(left));
            node->args.push_back(parseAdditive());
            expectKeyword(u"and");
            node->args.push_back(parseAdditive());
            return tracked(std::move(node));
        }
        if (negated)
            fail(peek());
        if (acceptKeyword(u"is")) {
            ExprPtr node = make(Expr::Kind::IsNull);
            node->negated = acceptKeyword(u"not");
            expectKeyword(u"null");
            node->args.push_back(std::move(left));
            return tracked(std::move(node));
        }
        return left;
    }

    ExprPtr parseAdditive()
    {
        ExprPtr left = parseMultiplicative();
        while (peek().isOperator(u"+") || peek().isOperator(u"-") || peek().isOperator(u"&") ||
               peek().isOperator(u"|") || peek().isOperator(u"^")) {
            ExprPtr node = make(Expr::Kind::Arithmetic);
            node->name = next().text;
            node->args.push_back(std::move(left));
            node->args.push_back(parseMultiplicative());
            left = tracked(std::move(node));
        }
        return left;
    }

    ExprPtr parseMultiplicative()
    {
        ExprPtr left = parseUnary();
        while (peek().isOperator(u"*") || peek().isOperator(u"/") || peek().isOperator(u"%")) {
            ExprPtr node = make(Expr::Kind::Arithmetic);
            node->name = next().text;
            node->args.push_back(std::move(left));
            node->args.push_back(parseUnary());
            left = tracked(std::move(node));
        }
        return left;
    }

    ExprPtr parseUnary()
    {
        NestingGuard guard(*this);
        if (acceptOperator(u"-")) {
            if (peek().kind == Token::Kind::Number) {
                ExprPtr literal = parsePrimary();
                if (literal->literal.kind == Value::Kind::Int) {
                    literal->literal.integer = -literal->literal.integer;
                    return literal;
                }
                ExprPtr node = make(Expr::Kind::Negate);
                node->args.push_back(std::move(literal));
                return tracked(std::move(node));
            }
            ExprPtr node = make(Expr::Kind::Negate);
            node->args.push_back(parseUnary());
            return tracked(std::move(node));
        }
        if (acceptOperator(u"+"))
            return parseUnary();
        return parseCollate(parsePrimary());
    }

    // expression COLLATE name: the name is checked when the statement is
    // bound (DATABASE_DEFAULT depends on the current database).
    ExprPtr parseCollate(ExprPtr operand)
    {
        while (acceptKeyword(u"collate")) {
            ExprPtr node = make(Expr::Kind::Collate);
            node->name = expectName();
            node->args.push_back(std::move(operand));
            operand = tracked(std::move(node));
        }
        return operand;
    }

    ExprPtr parsePrimary()
    {
        const Token &token = peek();
        switch (token.kind) {
        case Token::Kind::String: {
            ExprPtr node = make(Expr::Kind::Literal);
            const Token &literal = next();
            node->literal = Value::fromText(
                literal.unicode ? literal.text : throughCodePage(literal.text, m_options.codePage));
            return tracked(std::move(node));
        }
        case Token::Kind::Number: {
            ExprPtr node = make(Expr::Kind::Literal);
            const QString text = next().text;
            bool ok = false;
            const qint64 number = text.toLongLong(&ok);
            node->literal = ok ? Value::fromInt(number) : Value::fromText(text);
            return tracked(std::move(node));
        }
        case Token::Kind::Variable: {
            ExprPtr node = make(Expr::Kind::Variable);
            node->name = next().text.toLower();
            return tracked(std::move(node));
        }
        case Token::Kind::Operator:
            if (acceptOperator(u"(")) {
                ExprPtr inner = parseExpression();
                expectOperator(u")");
                return inner;
            }
            fail(token);
        case Token::Kind::End:
            fail(token);
        case Token::Kind::Identifier:
            if (token.isKeyword(u"null")) {
                ++m_pos;
                return make(Expr::Kind::Literal);
            }
            if (token.isKeyword(u"case"))
                return parseCase();
            if (token.isKeyword(u"cast") && peek(1).isOperator(u"("))
                return parseCast();
            // LEFT and RIGHT are reserved words but also string functions.
            if ((token.isKeyword(u"left") || token.isKeyword(u"right")) && peek(1).isOperator(u"("))
                return parseFunction();
            if (isReserved(token))
                fail(token);
            if (peek(1).isOperator(u"("))
                return parseFunction();
            return parseColumn();
        case Token::Kind::QuotedIdentifier:
            return parseColumn();
        }
        fail(token);
    }

    ExprPtr parseColumn()
    {
        ExprPtr node = make(Expr::Kind::Column);
        node->parts << expectName();
        while (peek().isOperator(u".")) {
            ++m_pos;
            if (peek().isOperator(u".")) {
                node->parts << QString();
                continue;
            }
            node->parts << expectName();
        }
        if (node->parts.size() > 4)
            fail(m_tokens[m_pos - 1]);
        return tracked(std::move(node));
    }

    ExprPtr parseFunction()
    {
        const QString name = next().text.toLower();
        expectOperator(u"(");
        if (name == u"convert") {
            // CONVERT(type, expression [, style]) is CAST with the type first.
            ExprPtr node = make(Expr::Kind::Cast);
            const bool lengthGiven = peek(1).isOperator(u"(");
            node->type = parseTypeName();
            if (!lengthGiven && node->type.base == TypeName::Base::Text && node->type.length == 1)
                node->type.length = 30;
            expectOperator(u",");
            node->args.push_back(parseExpression());
            if (acceptOperator(u","))
                parseExpression(); // the style only formats dates
            expectOperator(u")");
            return tracked(std::move(node));
        }
        if (name == u"count" && peek().isOperator(u"*")) {
            ++m_pos;
            expectOperator(u")");
            return make(Expr::Kind::CountStar);
        }
        ExprPtr node = make(Expr::Kind::Function);
        node->name = name;
        if (!peek().isOperator(u")")) {
            do {
                node->args.push_back(parseExpression());
            } while (acceptOperator(u","));
        }
        expectOperator(u")");
        return tracked(std::move(node));
    }

    ExprPtr parseCast()
    {
        ++m_pos; // CAST
        expectOperator(u"(");
        ExprPtr node = make(Expr::Kind::Cast);
        node->args.push_back(parseExpression());
        expectKeyword(u"as");
        const bool lengthGiven = peek(1).isOperator(u"(");
        node->type = parseTypeName();
        if (!lengthGiven && node->type.base == TypeName::Base::Text && node->type.length == 1)
            node->type.length = 30; // CAST(x AS varchar) means varchar(30)
        expectOperator(u")");
        return tracked(std::move(node));
    }

    ExprPtr parseCase()
    {
        ++m_pos; // CASE
        ExprPtr node = make(Expr::Kind::Case);
        if (!peek().isKeyword(u"when")) {
            node->hasOperand = true;
            node->args.push_back(parseExpression());
        }
        if (!peek().isKeyword(u"when"))
            fail(peek());
        while (acceptKeyword(u"when")) {
            node->args.push_back(parseExpression());
            expectKeyword(u"then");
            node->args.push_back(parseExpression());
        }
        if (acceptKeyword(u"else")) {
            node->hasElse = true;
            node->args.push_back(parseExpression());
        }
        expectKeyword(u"end");
        return tracked(std::move(node));
    }

    const QString &m_sql;
    mutable Lexer m_lexer;              // peek() reads ahead lazily
    mutable std::deque<Token> m_tokens; // references stay valid as tokens are read
    ParseOptions m_options;
    int m_pos = 0;
    int m_nesting = 0;
};

} // namespace

bool parseBatch(const QString &sql, const ParseOptions &options,
                std::vector<StatementPtr> &statements, ParseError *error)
{
    statements.clear();
    try {
        Parser parser(sql, options);
        parser.parse(statements);
    } catch (const ParseError &caught) {
        *error = caught;
        statements.clear();
        return false;
    }
    return true;
}

} // namespace sqlsim

// Queries through the engine interface: expressions, functions, catalogue
// views, user tables, batches and syntax errors.
#include "engine/engine.h"

#include <QTemporaryDir>
#include <QTest>

using namespace sqlsim;

namespace {

// Writes `json` as a scenario and starts an engine on it with a fresh data dir.
std::unique_ptr<Engine> startEngine(QTemporaryDir &dir, const QByteArray &json)
{
    const QString path = dir.filePath(QStringLiteral("scenario.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(json);
    file.close();
    QString error;
    auto engine = Engine::fromScenario(path, dir.filePath(QStringLiteral("data")), &error);
    if (!engine)
        qWarning("scenario refused: %s", qPrintable(error));
    return engine;
}

QString cellText(const Value &value)
{
    if (value.isNull())
        return QStringLiteral("<NULL>");
    return value.kind == Value::Kind::Int ? QString::number(value.integer) : value.text;
}

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scalarSelect_data();
    void scalarSelect();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Engine> m_engine;
    Session m_session;
};

void EngineTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_engine = startEngine(m_dir, R"({
        "version": "9.00.3042.00", "edition": "Standard Edition",
        "logins": [{"name": "sa", "password": "pw", "sysadmin": true}],
        "databases": [{"name": "ZADUDO_001_2009", "state": "SUSPECT"}]
    })");
    QVERIFY(m_engine);
    QVERIFY(m_engine->login(m_session, {QStringLiteral("sa"), QStringLiteral("pw"), {}, {}}).ok);
}

void EngineTest::scalarSelect_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << "select 1"
                         << "1";
    QTest::newRow("version") << "select SERVERPROPERTY('productversion')"
                             << "9.00.3042.00";
}

void EngineTest::scalarSelect()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const BatchResult batch = m_engine->execute(m_session, sql);
    QCOMPARE(batch.statements.size(), size_t(1));
    const StatementResult &result = batch.statements.front();
    QVERIFY2(!result.failed,
             qPrintable(result.messages.empty() ? QString() : result.messages[0].text));
    QVERIFY(result.resultSet);
    QCOMPARE(result.resultSet->rows.size(), size_t(1));
    QCOMPARE(cellText(result.resultSet->rows[0][0]), expected);
}

QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"

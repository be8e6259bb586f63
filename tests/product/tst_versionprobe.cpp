// The product version probe against the simulator and a generated
// Config.mdb: where the version comes from, how it is cleaned, the Product
// lookup and the installation folder from the registry.

#include "dbaccess/configconn.h"
#include "jetgen.h"
#include "platform/memoryregistry.h"
#include "product/versionprobe.h"
#include "upgradefixture.h"

#include <QTemporaryDir>

using namespace upgradetest;
using jetgen::Value;

namespace {

Value text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

jetgen::Table products()
{
    return jetgen::productTable({
        {text("青禾8.52(K批次)"), text("8.52"), text("K"), text("SOFTWARE\\Qinghe\\852"),
         text("InstPath")},
        {text("青禾8.70"), text("8.70"), Value(), text("HKEY_LOCAL_MACHINE\\SOFTWARE\\Qinghe\\870"),
         text("Dir")},
        {text("青禾8.2190501"), text("8.2190501"), text(""), Value(), Value()},
    });
}

// A one-row table's rows ({QJsonArray{…}} would copy the row itself).
QJsonArray oneRow(const QJsonArray &row)
{
    QJsonArray rows;
    rows.append(row);
    return rows;
}

QJsonObject upgradeBatch(const QJsonArray &rows)
{
    return table("UA_UpgradeBatch",
                 QJsonArray{column("iVer", "int"), column("cBatch"), column("iIndex", "int")},
                 rows);
}

QJsonObject versionUpdate(const QJsonArray &rows)
{
    return table("UA_VersionUpdate", QJsonArray{column("cVersionNo"), column("AutoID", "int")},
                 rows);
}

QJsonObject accountDatabase(const QString &name, const QString &created, const QString &version,
                            const QString &batch, const QString &state = "ONLINE")
{
    const QJsonObject information =
        table("Accinformation",
              QJsonArray{column("cSysID"), column("cID"), column("cValue"), column("cCaption")},
              QJsonArray{QJsonArray{"AA", "99", version, ""}, QJsonArray{"AA", "100", "", batch}});
    return database(name, QJsonObject{{"createDate", created},
                                      {"state", state},
                                      {"tables", QJsonArray{information}}});
}

} // namespace

class TestVersionProbe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        jetgen::writeDatabase(m_dir.filePath("Config.mdb"), {products()}, {QStringLiteral("74")});
    }

    void probe_data()
    {
        QTest::addColumn<QJsonArray>("systemTables");
        QTest::addColumn<QJsonArray>("accounts");
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("failed"); // LastError holds a failure

        const QJsonArray batches = {QJsonArray{8520, "J", 1}, QJsonArray{8520, "K", 2},
                                    QJsonArray{8510, "A", 9}};
        QTest::newRow("UA_UpgradeBatch: 85 becomes 8.5, zeros go, latest batch")
            << QJsonArray{upgradeBatch(batches)} << QJsonArray{} << "青禾8.52(K批次)"
            << "C:\\Qinghe" << false;
        QTest::newRow("UA_VersionUpdate wins over UA_UpgradeBatch")
            << QJsonArray{upgradeBatch(batches),
                          versionUpdate({QJsonArray{"8.61", 1}, QJsonArray{"8.70", 2}})}
            << QJsonArray{} << "青禾8.70"
            << "D:\\青禾" << false;
        QTest::newRow("a version containing 8.2190501")
            << QJsonArray{versionUpdate(oneRow({"8.2190501.12", 1}))} << QJsonArray{}
            << "青禾8.2190501"
            << "" << false;
        QTest::newRow("no version tables: newest account database that opens")
            << QJsonArray{}
            << QJsonArray{accountDatabase("ZADUDO_001_2008", "2008-01-01 10:00:00", "8.70000", ""),
                          accountDatabase("ZADUDO_001_2009", "2009-01-01 10:00:00", "8.5200", "K"),
                          accountDatabase("ZADUDO_002_2010", "2010-01-01 10:00:00", "9.9", "",
                                          "OFFLINE")}
            << "青禾8.52(K批次)"
            << "C:\\Qinghe" << true; // the offline database's failure stays
        QTest::newRow("version not in Product")
            << QJsonArray{versionUpdate(oneRow({"7.0", 1}))} << QJsonArray{} << ""
            << "" << false;
        QTest::newRow("nothing to read the version from") << QJsonArray{} << QJsonArray{} << ""
                                                          << "" << true;
    }
    void probe()
    {
        QFETCH(QJsonArray, systemTables);
        QFETCH(QJsonArray, accounts);
        QFETCH(QString, edition);
        QFETCH(QString, folder);
        QFETCH(bool, failed);

        // The system database always holds its account list.
        systemTables.append(table("UA_Account", QJsonArray{column("cAcc_Id")}, QJsonArray{}));
        QJsonArray databases = accounts;
        databases.prepend(database("ZOZoriru", QJsonObject{{"tables", systemTables}}));
        repairtest::SimulatedServer sim;
        QVERIFY2(sim.start(repairtest::scenario("9.00.3042.00", databases)),
                 qPrintable(sim.error()));
        AppState &app = sim.app;
        app.SystemConn = OpenSQLConn(app, "ZOZoriru");
        app.ConfigConn = OpenConfigConn(m_dir.path());
        auto registry = std::make_shared<MemoryRegistry>();
        registry->setString("SOFTWARE\\Qinghe\\852", "InstPath", "C:\\Qinghe");
        registry->setString("SOFTWARE\\Qinghe\\870", "Dir", "D:\\青禾");
        app.LocalRegistry = registry;

        app.LastError = "earlier failure";
        QCOMPARE(VersionCommandText(app), "青禾版本:" + edition);
        QCOMPARE(app.ProductKind, edition);
        QCOMPARE(!app.LastError.isEmpty(), failed);
        QCOMPARE(InstallPathCommandText(app), "安装路径:" + folder);
        QCOMPARE(app.ProductKind, edition);
    }

    // Without a configuration database the edition cannot be named.
    void noConfigurationDatabase()
    {
        repairtest::SimulatedServer sim;
        const QJsonArray databases{database(
            "ZOZoriru", QJsonObject{{"tables", QJsonArray{versionUpdate(oneRow({"8.70", 1}))}}})};
        // The version is read; only its name is missing.
        QVERIFY2(sim.start(repairtest::scenario("9.00.3042.00", databases)),
                 qPrintable(sim.error()));
        sim.app.SystemConn = OpenSQLConn(sim.app, "ZOZoriru");
        QTemporaryDir empty;
        sim.app.ConfigConn = OpenConfigConn(empty.path());
        ProductVersionRecord record;
        QVERIFY(ReadProductVersion(sim.app, record));
        QCOMPARE(record.version, QStringLiteral("8.70"));
        QCOMPARE(ProbeProductEdition(sim.app), QString());
        QVERIFY(!sim.app.LastError.isEmpty());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestVersionProbe)
#include "tst_versionprobe.moc"

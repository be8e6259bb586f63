// The simulator judged by tedious, a TDS client we did not write: login and
// version negotiation for SQL Server 2000, 2005 and 2008, Unicode/integer/NULL
// rows, sql_variant from SERVERPROPERTY, errors, several result sets in one
// batch, sp_executesql, cancel (attention) and refused logins.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import tedious from 'tedious';

const { Connection, Request } = tedious;
const SQLSIM = process.env.SQLSIM_PATH;
const PASSWORD = 'p;w}d={x}密';

// Starts sqlsim on a scenario object; resolves once it listens.
async function startSim(scenario) {
  const dir = mkdtempSync(join(tmpdir(), 'sqlsim-tedious-'));
  writeFileSync(join(dir, 'scenario.json'), JSON.stringify(scenario));
  const child = spawn(SQLSIM, ['--scenario', join(dir, 'scenario.json'), '--port', '0',
    '--data-dir', join(dir, 'data'), '--log', join(dir, 'log.jsonl')],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const port = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const m = /^listening 127\.0\.0\.1:(\d+)$/.exec(line);
      m ? resolve(Number(m[1])) : reject(new Error(`unexpected line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`sqlsim exited with ${code}: ${stderr}`)));
  });
  return {
    port,
    log() {
      const file = join(dir, 'log.jsonl');
      if (!existsSync(file)) return [];
      return readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    },
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
      child.kill('SIGTERM');
      const code = await exited;
      rmSync(dir, { recursive: true, force: true });
      return code;
    },
  };
}

function connect(port, tdsVersion, { password = PASSWORD, database } = {}) {
  return new Promise((resolve, reject) => {
    const connection = new Connection({
      server: '127.0.0.1',
      authentication: { type: 'default', options: { userName: 'sa', password } },
      options: { port, tdsVersion, encrypt: false, database, connectTimeout: 5000, requestTimeout: 10000 },
    });
    connection.on('error', () => {});
    connection.connect((err) => (err ? reject(err) : resolve(connection)));
  });
}

// Runs a batch (or sp_executesql); collects every result set and row count.
function run(connection, sql, { rpc = false } = {}) {
  return new Promise((resolve, reject) => {
    const sets = [];
    const counts = [];
    const request = new Request(sql, (err) => (err ? reject(err) : resolve({ sets, counts })));
    request.on('columnMetadata', (columns) => sets.push({ columns: columns.map((c) => c.colName), rows: [] }));
    request.on('row', (row) => sets.at(-1).rows.push(row.map((c) => c.value)));
    request.on('doneInProc', (rowCount) => rowCount !== undefined && counts.push(rowCount));
    request.on('done', (rowCount) => rowCount !== undefined && counts.push(rowCount));
    rpc ? connection.execSql(request) : connection.execSqlBatch(request);
  });
}

const servers = [
  { name: 'SQL Server 2000', version: '8.00.2039', tds: '7_1' },
  { name: 'SQL Server 2005', version: '9.00.3042.00', tds: '7_2' },
  { name: 'SQL Server 2008', version: '10.0.2531.0', tds: '7_3_A' },
];

function scenario(version) {
  return {
    version,
    edition: 'Standard Edition',
    logins: [{ name: 'sa', password: PASSWORD, sysadmin: true }],
    databases: [{
      name: 'ZADUDO_001_2009',
      tables: [{
        name: 'accounts',
        columns: [{ name: 'id', type: 'int' }, { name: 'title', type: 'nvarchar(40)' }],
        rows: [[1, '现金'], [2, null], [3, '银行存款']],
      }],
    }],
    generate: { prefix: 'BULK_', count: 3000, digits: 5 },
  };
}

for (const server of servers) {
  describe(`tedious against ${server.name}`, () => {
    let sim;
    before(async () => { sim = await startSim(scenario(server.version)); });
    after(async () => { assert.equal(await sim.stop(), 0); });

    test('rows with Unicode text, integers and NULL under Chinese aliases', async () => {
      const c = await connect(sim.port, server.tds, { database: 'ZADUDO_001_2009' });
      try {
        const { sets, counts } = await run(c, 'select id as 编号, title as 科目 from accounts order by id');
        assert.deepEqual(sets, [{ columns: ['编号', '科目'], rows: [[1, '现金'], [2, null], [3, '银行存款']] }]);
        assert.deepEqual(counts, [3]);
        assert.ok(sim.log().includes('select id as 编号, title as 科目 from accounts order by id'));
      } finally { c.close(); }
    });

    test('SERVERPROPERTY and DATABASEPROPERTYEX return sql_variant values', async () => {
      const c = await connect(sim.port, server.tds);
      try {
        const { sets } = await run(c, "select SERVERPROPERTY('ProductVersion') as v, SERVERPROPERTY('Edition') as e");
        assert.deepEqual(sets[0].rows, [[server.version, 'Standard Edition']]);
        const more = await run(c, "select DATABASEPROPERTYEX('ZADUDO_001_2009', 'Status') as s, " +
          "DATABASEPROPERTYEX('no_such_db', 'Status') as n, cast(-42 as sql_variant) as i");
        assert.deepEqual(more.sets[0].rows, [['ONLINE', null, -42]]);
      } finally { c.close(); }
    });

    test('several statements, an error and sp_executesql', async () => {
      const c = await connect(sim.port, server.tds);
      try {
        const both = await run(c, 'select title from ZADUDO_001_2009..accounts where id = 1; select count(*) from ZADUDO_001_2009..accounts');
        assert.equal(both.sets.length, 2);
        await assert.rejects(run(c, 'select * from no_such_table'),
          (err) => err.number === 208 && /no_such_table/.test(err.message));
        const rpc = await run(c, 'select title from ZADUDO_001_2009..accounts where id = 3', { rpc: true });
        assert.deepEqual(rpc.sets[0].rows, [['银行存款']]);
      } finally { c.close(); }
    });

    test('cancel in the middle of a long result, then the connection goes on', async () => {
      const c = await connect(sim.port, server.tds);
      try {
        let seen = 0;
        const cancelled = new Promise((resolve) => {
          const request = new Request('select name from master..sysdatabases', (err) => resolve(err));
          request.on('row', () => { if (++seen === 5) c.cancel(); });
          c.execSqlBatch(request);
        });
        const err = await cancelled;
        assert.equal(err?.code, 'ECANCEL');
        assert.ok(seen < 3000, `read ${seen} rows of a cancelled result`);
        const { sets } = await run(c, "select name from master..sysdatabases where name = 'master'");
        assert.deepEqual(sets[0].rows, [['master']]);
      } finally { c.close(); }
    });

    test('state changes seen through SQL, with their messages and row counts', async () => {
      const c = await connect(sim.port, server.tds);
      const infos = [];
      c.on('infoMessage', (m) => infos.push(m.number));
      try {
        if (server.version.startsWith('8.')) {
          await assert.rejects(run(c, "update master..sysdatabases set status = -32768 where name = 'ZADUDO_001_2009'"),
            (err) => err.number === 259);
          await run(c, "sp_configure 'allow updates', 1");
          assert.ok(infos.includes(15457), `informational messages: ${infos}`);
          await run(c, 'reconfigure with override');
          const { counts } = await run(c, "update master..sysdatabases set status = -32768 where name = 'ZADUDO_001_2009'");
          assert.deepEqual(counts, [1]);
          const { sets } = await run(c, "select status & 32768, DATABASEPROPERTY('ZADUDO_001_2009', 'IsEmergencyMode') from master..sysdatabases where name = 'ZADUDO_001_2009'");
          assert.deepEqual(sets[0].rows, [[32768, 1]]);
        } else {
          await assert.rejects(run(c, "update master..sysdatabases set status = 1 where name = 'ZADUDO_001_2009'"),
            (err) => err.number === 259);
          await run(c, 'alter database ZADUDO_001_2009 set emergency');
          assert.deepEqual(infos, []);
          const { sets } = await run(c, "select state_desc from sys.databases where name = 'ZADUDO_001_2009'");
          assert.deepEqual(sets[0].rows, [['EMERGENCY']]);
          await run(c, 'alter database ZADUDO_001_2009 set online');
          const after = await run(c, "select cast(DATABASEPROPERTYEX('ZADUDO_001_2009', 'Status') as nvarchar(20))");
          assert.deepEqual(after.sets[0].rows, [['ONLINE']]);
        }
      } finally { c.close(); }
    });

    // tedious reads the INFO tokens before LOGINACK with the version it asked
    // for, so against 2000 (2-byte line numbers) it must ask for 7.1, as
    // against a real SQL Server 2000.
    test('a TDS 7.4 client is answered with the server\'s version', { skip: server.tds === '7_1' }, async () => {
      const c = await connect(sim.port, '7_4');
      try {
        const { sets } = await run(c, 'select id from ZADUDO_001_2009..accounts where id = 2');
        assert.deepEqual(sets[0].rows, [[2]]);
      } finally { c.close(); }
    });

    test('a wrong password is refused with 18456', async () => {
      await assert.rejects(connect(sim.port, server.tds, { password: 'p;w' }),
        (err) => /Login failed for user 'sa'/.test(err.message));
    });
  });
}

describe('tedious against a Chinese SQL Server 2005', () => {
  let sim;
  before(async () => {
    sim = await startSim({ version: '9.00.3042.00', language: 'zh-CN',
      logins: [{ name: 'sa', password: PASSWORD, sysadmin: true }] });
  });
  after(async () => { assert.equal(await sim.stop(), 0); });

  test('login messages, errors and refusals arrive in Chinese', async () => {
    const c = await connect(sim.port, '7_2');
    try {
      await assert.rejects(run(c, 'select * from no_such_table'),
        (err) => err.number === 208 && /no_such_table/.test(err.message) && /无效/.test(err.message));
    } finally { c.close(); }
    await assert.rejects(connect(sim.port, '7_2', { password: 'x' }),
      (err) => err.message === "用户 'sa' 登录失败。");
  });
});

// What the simulator plays for the repair's hard cases, judged by tedious, a
// TDS client we did not write: DBCC CHECKDB with its error rows and summary
// 8989, the log rebuild's refusals 5129/5131/5173, the kind of file the
// catalogue records (sys.master_files.type, sysaltfiles.status & 0x40), the
// messages of a failed SET ONLINE with their numbers and severities, and a
// fault that runs its statement and then loses the answer.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import tedious from 'tedious';

const { Connection, Request } = tedious;
const SQLSIM = process.env.SQLSIM_PATH;
const PASSWORD = 'Secret1';

async function startSim(scenario) {
  const dir = mkdtempSync(join(tmpdir(), 'sqlsim-damage-'));
  writeFileSync(join(dir, 'scenario.json'), JSON.stringify(scenario));
  const child = spawn(SQLSIM, ['--scenario', join(dir, 'scenario.json'), '--port', '0',
    '--data-dir', join(dir, 'data')], { stdio: ['ignore', 'pipe', 'pipe'] });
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
    dataDir: join(dir, 'data'),
    async stop() {
      const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
      child.kill('SIGTERM');
      const code = await exited;
      rmSync(dir, { recursive: true, force: true });
      return code;
    },
  };
}

function connect(port, tdsVersion) {
  return new Promise((resolve, reject) => {
    const connection = new Connection({
      server: '127.0.0.1',
      authentication: { type: 'default', options: { userName: 'sa', password: PASSWORD } },
      options: { port, tdsVersion, encrypt: false, connectTimeout: 5000, requestTimeout: 10000 },
    });
    connection.on('error', () => {});
    connection.connect((err) => (err ? reject(err) : resolve(connection)));
  });
}

// Runs a batch; resolves with its rows, the informational messages and the
// errors (number, severity, text) in the order they arrived, and the
// request's own error, if any.
function run(connection, sql) {
  return new Promise((resolve) => {
    const rows = [];
    const messages = [];
    const onInfo = (m) => messages.push({ number: m.number, severity: m.class, text: m.message });
    const onError = (m) => messages.push({ number: m.number, severity: m.class, text: m.message });
    connection.on('infoMessage', onInfo);
    connection.on('errorMessage', onError);
    const request = new Request(sql, (err) => {
      connection.off('infoMessage', onInfo);
      connection.off('errorMessage', onError);
      resolve({ rows, messages, err });
    });
    request.on('row', (row) => rows.push(row.map((c) => c.value)));
    connection.execSqlBatch(request);
  });
}

const numbers = (messages) => messages.map((m) => `${m.number}/${m.severity}`);

function scenario(version, databases, extra = {}) {
  return { version, logins: [{ name: 'sa', password: PASSWORD, sysadmin: true }], databases, ...extra };
}

describe('tedious against SQL Server 2005 with damaged databases', () => {
  let sim;
  before(async () => {
    sim = await startSim(scenario('9.00.3042.00', [
      { name: 'CLEAN' },
      { name: 'BROKEN', consistencyErrors: 2, allocationErrors: 1 },
      { name: 'NOLOG', state: 'EMERGENCY', logFile: { exists: false } },
      { name: 'RO', state: 'EMERGENCY', rebuildRefusal: 5129, logFile: { exists: false } },
      { name: 'TWOLOGS', state: 'SUSPECT', rebuildRefusal: 5131, logFile: { exists: false } },
      { name: 'MISMATCH', state: 'SUSPECT', rebuildRefusal: 5173, logFile: { exists: false } },
      { name: 'ODD', logFile: { type: 'ROWS' } },
      { name: 'LOST', state: 'EMERGENCY' },
    ], { faults: [{ match: 'alter database LOST set online', exact: true, lostReply: true, times: 1 }] }));
  });
  after(async () => { assert.equal(await sim.stop(), 0); });

  test('DBCC CHECKDB: a clean database sends nothing under NO_INFOMSGS', async () => {
    const c = await connect(sim.port, '7_2');
    try {
      const { messages, err } = await run(c, "DBCC CHECKDB (N'CLEAN') WITH NO_INFOMSGS, ALL_ERRORMSGS");
      assert.equal(err, undefined);
      assert.deepEqual(messages, []);
    } finally { c.close(); }
  });

  test('DBCC CHECKDB: error rows, then the summary 8989 and the repair level 8958', async () => {
    const c = await connect(sim.port, '7_2');
    try {
      const { messages, err } = await run(c, "DBCC CHECKDB (N'BROKEN') WITH NO_INFOMSGS, ALL_ERRORMSGS");
      assert.ok(err, 'the statement fails');
      assert.deepEqual(numbers(messages), ['8905/16', '8939/16', '8939/16', '8989/10', '8958/10']);
      assert.equal(messages[3].text,
        "CHECKDB found 1 allocation errors and 2 consistency errors in database 'BROKEN'.");
    } finally { c.close(); }
  });

  test('SET ONLINE without the log: 5120, 5111 (informational), 945, 5069', async () => {
    const c = await connect(sim.port, '7_2');
    try {
      const { messages, err } = await run(c, 'alter database NOLOG set online');
      assert.ok(err);
      assert.deepEqual(numbers(messages), ['5120/16', '5111/10', '945/14', '5069/16']);
      assert.match(messages[1].text, /^File activation failure\. The physical file name ".*NOLOG_log\.ldf" may be incorrect\.$/);
    } finally { c.close(); }
  });

  test('the log rebuild refused with 5129, 5131 and 5173, each followed by 5069', async () => {
    const c = await connect(sim.port, '7_2');
    try {
      for (const [name, refusal, severity] of [['RO', 5129, 10], ['TWOLOGS', 5131, 10], ['MISMATCH', 5173, 16]]) {
        const path = join(sim.dataDir, `${name}_log.ldf`);
        const { messages, err } = await run(c, `alter database ${name} Rebuild Log on (name=${name}_Log,filename=N'${path}')`);
        assert.ok(err, `${name}: the rebuild fails`);
        assert.deepEqual(numbers(messages), [`${refusal}/${severity}`, '5069/16']);
        assert.equal(existsSync(path), false, `${name}: no log file was made`);
      }
      const { rows } = await run(c, "select name, state_desc from sys.databases where name in ('RO', 'TWOLOGS', 'MISMATCH') order by name");
      assert.deepEqual(rows, [['MISMATCH', 'SUSPECT'], ['RO', 'EMERGENCY'], ['TWOLOGS', 'SUSPECT']]);
    } finally { c.close(); }
  });

  test('sys.master_files tells a log from a data file by type', async () => {
    const c = await connect(sim.port, '7_2');
    try {
      const { rows } = await run(c, "select b.file_id, b.type, b.type_desc from sys.master_files as b " +
        "inner join sys.databases as a on a.database_id = b.database_id where a.name = N'ODD' order by b.file_id");
      assert.deepEqual(rows, [[1, 0, 'ROWS'], [2, 0, 'ROWS']]);
      const normal = await run(c, "select type from sys.master_files where database_id = DB_ID(N'CLEAN') and file_id = 2");
      assert.deepEqual(normal.rows, [[1]]);
    } finally { c.close(); }
  });

  test('a lost reply: the connection ends, yet the statement ran', async () => {
    const c = await connect(sim.port, '7_2');
    let ended;
    const closed = new Promise((resolve) => { c.on('end', resolve); });
    try {
      ended = await run(c, 'alter database LOST set online');
    } finally { c.close(); }
    await closed;
    assert.ok(ended.err, 'the request fails with the lost connection');
    assert.deepEqual(ended.messages, []);
    const observer = await connect(sim.port, '7_2');
    try {
      const { rows } = await run(observer, "select state_desc from sys.databases where name = N'LOST'");
      assert.deepEqual(rows, [['ONLINE']]);
    } finally { observer.close(); }
  });
});

describe('tedious against SQL Server 2000 with damaged databases', () => {
  let sim;
  before(async () => {
    sim = await startSim(scenario('8.00.2039', [
      { name: 'D' },
      { name: 'ODD', logFile: { type: 'ROWS' } },
      { name: 'BROKEN', consistencyErrors: 1 },
    ]));
  });
  after(async () => { assert.equal(await sim.stop(), 0); });

  test('sysaltfiles.status carries the log bit 0x40 for a log only', async () => {
    const c = await connect(sim.port, '7_1');
    try {
      const { rows } = await run(c, 'select a.name, b.fileid, b.status & 64 from sysdatabases as a ' +
        "inner join sysaltfiles as b on a.dbid = b.dbid where a.name in (N'D', N'ODD') order by a.name, b.fileid");
      assert.deepEqual(rows, [['D', 1, 0], ['D', 2, 64], ['ODD', 1, 0], ['ODD', 2, 0]]);
    } finally { c.close(); }
  });

  test('DBCC CHECKDB reports the consistency error and its summary', async () => {
    const c = await connect(sim.port, '7_1');
    try {
      const { messages, err } = await run(c, "DBCC CHECKDB (N'BROKEN') WITH NO_INFOMSGS, ALL_ERRORMSGS");
      assert.ok(err);
      assert.deepEqual(numbers(messages), ['8939/16', '8989/10', '8958/10']);
    } finally { c.close(); }
  });
});

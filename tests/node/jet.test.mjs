// jetgen's Jet 4 files as the independent reader mdb-reader sees them:
// rows, NULL kept apart from empty text, Chinese text, several data pages,
// and the database password reported by getPassword().

import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import MDBReader from "mdb-reader";

const jetgen = process.env.JETGEN_PATH;
const columns = ["Version", "VersionFlag", "VersionBatchFlag", "RegInstPath", "RegInstName"];

function generate(layout) {
  const dir = mkdtempSync(join(tmpdir(), "jetgen-"));
  try {
    const file = join(dir, "Config.mdb");
    execFileSync(jetgen, [file], { input: JSON.stringify(layout) });
    return new MDBReader(readFileSync(file));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const asObjects = (rows) => rows.map((row) => Object.fromEntries(columns.map((c, i) => [c, row[i]])));

test("JETGEN_PATH is set", () => {
  assert.ok(jetgen, "JETGEN_PATH must name the jetgen program");
});

const rowCases = [
  ["Chinese editions with NULL batches", [
    ["青禾8.52标准版", "8.52", null, "SOFTWARE\\Qinghe\\852", "InstPath"],
    ["青禾8.52标准版(J批次)", "8.52", "J", "SOFTWARE\\Qinghe\\852J", "InstPath"],
  ]],
  ["NULL apart from empty text", [
    ["", null, "", null, ""],
    [null, "", null, "", null],
  ]],
  ["all-NULL row", [[null, null, null, null, null]]],
  ["non-ASCII Latin text, compressed and not", [["€ Łódź", "Ärger", "é", "a\"b'c", "x"]]],
  ["255 characters", [["x".repeat(255), "中".repeat(255), "1", "2", "3"]]],
  ["several data pages", Array.from({ length: 250 }, (_, i) =>
    [`版本${i}`, `8.${i}`, i % 2 ? null : "", "p".repeat(70), `名${i}`])],
];

for (const [name, rows] of rowCases) {
  test(`rows: ${name}`, () => {
    const db = generate({ password: "74", tables: [{ name: "Product", rows }] });
    assert.deepEqual(db.getTableNames(), ["Product"]);
    const table = db.getTable("Product");
    assert.deepEqual(table.getColumnNames(), columns);
    assert.ok(table.getColumns().every((c) => c.type === "text"));
    assert.equal(table.rowCount, rows.length);
    assert.deepEqual(table.getData(), asObjects(rows));
  });
}

test("several tables, and a database without any", () => {
  const db = generate({ tables: [
    { name: "Product", rows: [["a", "b", null, "", "e"]] },
    { name: "Other", columns: ["A", "B"], rows: [["1", null]] },
  ] });
  assert.deepEqual(db.getTableNames(), ["Product", "Other"]);
  assert.deepEqual(db.getTable("Other").getData(), [{ A: "1", B: null }]);
  assert.deepEqual(generate({ tables: [] }).getTableNames(), []);
});

const passwordCases = [
  ["74", "74", 45000.25],
  ["none", "", 45000.25],
  ["20 characters", "abcdefghij0123456789", 44568.68],
  ["non-ASCII", "密码ä€", 45000.25],
  ["date 0", "74", 0],
  ["date before 1900", "74", -700.5],
];

for (const [name, password, date] of passwordCases) {
  test(`password: ${name}`, () => {
    const db = generate({ password, date, tables: [{ name: "Product", rows: [] }] });
    assert.equal(db.getPassword(), password === "" ? null : password);
  });
}

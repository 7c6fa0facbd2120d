// The interface's shipped data and tables, checked without a browser: the observer table
// against published chromaticities of the spectral locus, and the interface's method table
// against the core's command table.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { coreCommands, sourceRoot, stage } from "./harness.js";

const observer = JSON.parse(readFileSync(join(sourceRoot, "ui/data/cie1931-2deg.json"), "utf8"));

test("the observer table gives the published locus and equal-energy sums", () => {
  const rows = new Map(
    observer.rows.map(([w, X, Y, Z]) => [w, { x: X / (X + Y + Z), y: Y / (X + Y + Z) }]),
  );
  assert.equal(observer.rows.length, 81);
  assert.deepEqual([observer.rows[0][0], observer.rows.at(-1)[0]], [380, 780]);
  // Chromaticities of the spectral locus as the CIE tabulates them, to four places.
  const published = [
    [380, 0.1741, 0.005],
    [460, 0.144, 0.0297],
    [500, 0.0082, 0.5384],
    [520, 0.0743, 0.8338],
    [550, 0.3016, 0.6923],
    [600, 0.627, 0.3725],
    [700, 0.7347, 0.2653],
  ];
  for (const [wavelength, x, y] of published) {
    const point = rows.get(wavelength);
    assert.ok(
      Math.abs(point.x - x) < 0.00006 && Math.abs(point.y - y) < 0.00006,
      `${wavelength} nm: ${point.x}, ${point.y}`,
    );
  }
  // The three functions have equal areas (equal-energy white at x = y = 1/3).
  const sums = [1, 2, 3].map((column) => observer.rows.reduce((sum, row) => sum + row[column], 0));
  for (const sum of sums) assert.ok(Math.abs(sum - 21.3714) < 0.001, `sum ${sum}`);
});

test("the staged page's command table is the core's, row for row", async () => {
  const staged = join(stage, "plugins/html/commands_table.js");
  const { COMMANDS } = await import(pathToFileURL(staged));
  const expected = coreCommands();
  assert.equal(Object.keys(expected).length, 57);
  assert.deepEqual({ ...COMMANDS }, expected);
  assert.ok(Object.isFrozen(COMMANDS) && Object.isFrozen(COMMANDS.Lab_xy));
});

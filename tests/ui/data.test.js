// The interface's shipped data and tables, checked without a browser: the observer table
// against published chromaticities of the spectral locus, and the interface's method table
// against the core's command table.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { deltaE2000, whiteDifference } from "../../ui/colour.js";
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

test("CIEDE2000 gives the published differences of the reference pairs", () => {
  // Pairs 1, 2, 3, 7, 17, 25 and 34 of Sharma, Wu and Dalal's test data, with their ΔE00: a
  // blue near the hue the rotation term bends, neutrals, a large difference, and a dark pair.
  const pairs = [
    [[50, 2.6772, -79.7751], [50, 0, -82.7485], 2.0425],
    [[50, 3.1571, -77.2803], [50, 0, -82.7485], 2.8615],
    [[50, 2.8361, -74.02], [50, 0, -82.7485], 3.4412],
    [[50, 0, 0], [50, -1, 2], 2.3669],
    [[50, 2.5, 0], [73, 25, -18], 27.1492],
    [[60.2574, -34.0099, 36.2677], [60.4626, -34.1751, 39.4387], 1.2644],
    [[2.0776, 0.0795, -1.135], [0.9033, -0.0636, -0.5514], 0.9082],
  ];
  const lab = ([L, a, b]) => ({ L, a, b });
  for (const [first, second, expected] of pairs) {
    const forth = deltaE2000(lab(first), lab(second));
    const back = deltaE2000(lab(second), lab(first));
    assert.ok(Math.abs(forth - expected) < 0.00005, `${first} to ${second}: ${forth}`);
    assert.ok(Math.abs(back - forth) < 1e-9, `symmetric: ${back}`);
  }
});

test("a white's difference from its target: zero at the target, growing with the shift", () => {
  const target = { x: 0.3457, y: 0.3585 };
  assert.deepEqual(whiteDifference(target, target), { dxy: 0, dE00: 0 });
  const small = whiteDifference({ x: 0.3472, y: 0.3613 }, target);
  const large = whiteDifference({ x: 0.3127, y: 0.329 }, target);
  assert.ok(Math.abs(small.dxy - Math.hypot(0.0015, 0.0028)) < 1e-12);
  assert.ok(small.dE00 > 0.3 && small.dE00 < large.dE00, `${small.dE00} < ${large.dE00}`);
});

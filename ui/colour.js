// Colour arithmetic the page shows beside its diagrams: chromaticity to XYZ and CIELAB, and the
// CIEDE2000 colour difference, written from the published formula (CIE 142-2001, in the form
// Sharma, Wu and Dalal give with their test data). Plain functions, no page access, so the
// tests run them directly.

// XYZ of a chromaticity at luminance Y.
export function xyToXyz({ x, y }, Y = 1) {
  return { X: (x / y) * Y, Y, Z: ((1 - x - y) / y) * Y };
}

// CIELAB of XYZ against a reference white (XYZ).
export function xyzToLab({ X, Y, Z }, white) {
  const f = (t) => (t > (6 / 29) ** 3 ? Math.cbrt(t) : t / (3 * (6 / 29) ** 2) + 4 / 29);
  const [fx, fy, fz] = [X / white.X, Y / white.Y, Z / white.Z].map(f);
  return { L: 116 * fy - 16, a: 500 * (fx - fy), b: 200 * (fy - fz) };
}

const degrees = (radians) => (radians * 180) / Math.PI;
const radians = (deg) => (deg * Math.PI) / 180;

// The hue angle in degrees, 0 to 360; 0 for a neutral.
function hue(b, a) {
  if (a === 0 && b === 0) return 0;
  const h = degrees(Math.atan2(b, a));
  return h < 0 ? h + 360 : h;
}

// CIEDE2000 between two CIELAB colours, with the parametric factors kL = kC = kH = 1.
export function deltaE2000(first, second) {
  const { L: L1, a: a1, b: b1 } = first;
  const { L: L2, a: a2, b: b2 } = second;
  const C1 = Math.hypot(a1, b1);
  const C2 = Math.hypot(a2, b2);
  const meanC7 = ((C1 + C2) / 2) ** 7;
  const G = 0.5 * (1 - Math.sqrt(meanC7 / (meanC7 + 25 ** 7)));
  const a1p = (1 + G) * a1;
  const a2p = (1 + G) * a2;
  const C1p = Math.hypot(a1p, b1);
  const C2p = Math.hypot(a2p, b2);
  const h1p = hue(b1, a1p);
  const h2p = hue(b2, a2p);

  const dL = L2 - L1;
  const dC = C2p - C1p;
  let dh = 0;
  if (C1p * C2p !== 0) {
    dh = h2p - h1p;
    if (dh > 180) dh -= 360;
    else if (dh < -180) dh += 360;
  }
  const dH = 2 * Math.sqrt(C1p * C2p) * Math.sin(radians(dh / 2));

  const meanL = (L1 + L2) / 2;
  const meanCp = (C1p + C2p) / 2;
  let meanH = h1p + h2p;
  if (C1p * C2p !== 0) {
    if (Math.abs(h1p - h2p) <= 180) meanH /= 2;
    else meanH = h1p + h2p < 360 ? (meanH + 360) / 2 : (meanH - 360) / 2;
  }
  const T =
    1 -
    0.17 * Math.cos(radians(meanH - 30)) +
    0.24 * Math.cos(radians(2 * meanH)) +
    0.32 * Math.cos(radians(3 * meanH + 6)) -
    0.2 * Math.cos(radians(4 * meanH - 63));
  const dTheta = 30 * Math.exp(-(((meanH - 275) / 25) ** 2));
  const meanCp7 = meanCp ** 7;
  const RC = 2 * Math.sqrt(meanCp7 / (meanCp7 + 25 ** 7));
  const SL = 1 + (0.015 * (meanL - 50) ** 2) / Math.sqrt(20 + (meanL - 50) ** 2);
  const SC = 1 + 0.045 * meanCp;
  const SH = 1 + 0.015 * meanCp * T;
  const RT = -Math.sin(radians(2 * dTheta)) * RC;
  return Math.sqrt((dL / SL) ** 2 + (dC / SC) ** 2 + (dH / SH) ** 2 + RT * (dC / SC) * (dH / SH));
}

// How far a white is from a target white: the distance in xy, and CIEDE2000 with both at the
// same luminance and the target as the reference white (the eye adapted to the paper).
export function whiteDifference(white, target) {
  const reference = xyToXyz(target);
  return {
    dxy: Math.hypot(white.x - target.x, white.y - target.y),
    dE00: deltaE2000(xyzToLab(reference, reference), xyzToLab(xyToXyz(white), reference)),
  };
}

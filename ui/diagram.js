// The CIE 1931 xy chromaticity diagram, drawn as SVG of our own: the spectral locus from the
// shipped observer table, a gamut triangle, named points (each focusable, with its x, y shown
// on hover and focus) and an arrow for a move. The plot keeps one scale on both axes, so a
// distance on screen is a distance in xy.
const NS = "http://www.w3.org/2000/svg";
const PLOT = { left: 64, top: 12, width: 400, height: 450 };
const FULL = { x0: 0, x1: 0.8, y0: 0, y1: 0.9, step: 0.1 };
const WHITE_REGION = { x0: 0.24, x1: 0.4, y0: 0.26, y1: 0.44, step: 0.02 };
const LABELLED_WAVELENGTHS = new Set([460, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700]);

// Steps of the zoomed grid, from the finest; the first that gives at most eight lines is used.
const STEPS = [0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05];
// The smallest half-width of a zoomed plot, so that two points on top of each other still show
// a readable neighbourhood.
const MIN_HALF = 0.002;

// One load of the observer table, shared by every diagram that asks at the same time.
let observer = null;

// The spectral locus: one {wavelength, x, y} per row of the observer table.
export function spectralLocus() {
  observer ??= fetch("data/cie1931-2deg.json", { credentials: "same-origin" })
    .then((response) => {
      if (!response.ok)
        throw new Error(`The observer table could not be loaded (HTTP ${response.status}).`);
      return response.json();
    })
    .then((table) =>
      table.rows
        .map(([wavelength, X, Y, Z]) => ({ wavelength, x: X / (X + Y + Z), y: Y / (X + Y + Z) }))
        .filter((point) => Number.isFinite(point.x) && Number.isFinite(point.y)),
    )
    .catch((error) => {
      observer = null;
      throw error;
    });
  return observer;
}

export const formatXy = (value) => (Number.isFinite(value) ? value.toFixed(4) : "-");

function element(name, attributes = {}, text) {
  const node = document.createElementNS(NS, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

export class ChromaticityDiagram {
  // svg: an empty <svg> element; its aria-label names the diagram.
  constructor(svg, { idPrefix }) {
    this.svg = svg;
    this.idPrefix = idPrefix;
    this.locus = [];
    this.gamut = null;
    this.points = new Map();
    this.arrow = null;
    this.zoomed = false;
    svg.setAttribute(
      "viewBox",
      `0 0 ${PLOT.left + PLOT.width + 12} ${PLOT.top + PLOT.height + 38}`,
    );
    svg.setAttribute("role", "group");
  }

  // Zoomed, the plot frames the points it shows with a margin of a third of their spread, so a
  // shift of a few thousandths fills the plot instead of hiding one marker under another.
  get domain() {
    if (!this.zoomed) return FULL;
    const shown = [...this.points.values()];
    if (this.arrow) shown.push(this.arrow.from, this.arrow.to);
    if (!shown.length) return WHITE_REGION;
    const xs = shown.map((p) => p.x);
    const ys = shown.map((p) => p.y);
    const aspect = PLOT.height / PLOT.width;
    const spreadX = Math.max(...xs) - Math.min(...xs);
    const spreadY = Math.max(...ys) - Math.min(...ys);
    const half = Math.max(MIN_HALF, (spreadX / 2) * 1.35, ((spreadY / 2) * 1.35) / aspect);
    const cx = (Math.max(...xs) + Math.min(...xs)) / 2;
    const cy = (Math.max(...ys) + Math.min(...ys)) / 2;
    const step = STEPS.find((v) => (2 * half) / v <= 8) ?? 0.1;
    return {
      x0: cx - half,
      x1: cx + half,
      y0: cy - half * aspect,
      y1: cy + half * aspect,
      step,
    };
  }

  setLocus(locus) {
    this.locus = locus;
    this.render();
  }

  // gamut: {red, green, blue} each {x, y}, or null.
  setGamut(gamut) {
    this.gamut = gamut;
    this.render();
  }

  // kind: a class name for the colour and shape; label: what the point is.
  setPoint(kind, point, label) {
    if (point && Number.isFinite(point.x) && Number.isFinite(point.y) && (point.x || point.y)) {
      this.points.set(kind, { x: point.x, y: point.y, label });
    } else {
      this.points.delete(kind);
    }
    this.render();
  }

  setArrow(from, to) {
    this.arrow = from && to ? { from, to } : null;
    this.render();
  }

  setZoom(zoomed) {
    this.zoomed = zoomed;
    this.render();
  }

  toScreen({ x, y }) {
    const d = this.domain;
    return {
      cx: PLOT.left + ((x - d.x0) / (d.x1 - d.x0)) * PLOT.width,
      cy: PLOT.top + PLOT.height - ((y - d.y0) / (d.y1 - d.y0)) * PLOT.height,
    };
  }

  render() {
    const svg = this.svg;
    const d = this.domain;
    svg.replaceChildren();
    svg.dataset.domain = `${d.x0} ${d.x1} ${d.y0} ${d.y1}`;
    svg.dataset.plot = `${PLOT.left} ${PLOT.top} ${PLOT.width} ${PLOT.height}`;
    const clipId = `${this.idPrefix}-clip`;
    const defs = element("defs");
    const clip = element("clipPath", { id: clipId });
    clip.append(
      element("rect", { x: PLOT.left, y: PLOT.top, width: PLOT.width, height: PLOT.height }),
    );
    const marker = element("marker", {
      id: `${this.idPrefix}-head`,
      viewBox: "0 0 10 10",
      refX: 9,
      refY: 5,
      markerUnits: "userSpaceOnUse",
      markerWidth: 12,
      markerHeight: 12,
      orient: "auto-start-reverse",
    });
    marker.append(element("path", { d: "M0 0 L10 5 L0 10 z", class: "arrow-head" }));
    defs.append(clip, marker);
    svg.append(defs);
    svg.append(
      element("rect", {
        class: "plot",
        x: PLOT.left,
        y: PLOT.top,
        width: PLOT.width,
        height: PLOT.height,
      }),
    );

    const grid = element("g", { class: "grid", "aria-hidden": "true" });
    const places = d.step < 0.001 ? 4 : d.step < 0.01 ? 3 : 2;
    const ticks = (from, to) => {
      const values = [];
      for (let v = Math.ceil(from / d.step - 1e-9) * d.step; v <= to + 1e-9; v += d.step)
        values.push(Number(v.toFixed(5)));
      return values;
    };
    for (const x of ticks(d.x0, d.x1)) {
      const { cx } = this.toScreen({ x, y: d.y0 });
      grid.append(element("line", { x1: cx, x2: cx, y1: PLOT.top, y2: PLOT.top + PLOT.height }));
      grid.append(
        element(
          "text",
          { x: cx, y: PLOT.top + PLOT.height + 16, class: "tick", "text-anchor": "middle" },
          x.toFixed(places),
        ),
      );
    }
    for (const y of ticks(d.y0, d.y1)) {
      const { cy } = this.toScreen({ x: d.x0, y });
      grid.append(element("line", { x1: PLOT.left, x2: PLOT.left + PLOT.width, y1: cy, y2: cy }));
      grid.append(
        element(
          "text",
          { x: PLOT.left - 6, y: cy + 4, class: "tick", "text-anchor": "end" },
          y.toFixed(places),
        ),
      );
    }
    grid.append(
      element(
        "text",
        {
          x: PLOT.left + PLOT.width / 2,
          y: PLOT.top + PLOT.height + 33,
          class: "axis",
          "text-anchor": "middle",
        },
        "x",
      ),
    );
    grid.append(element("text", { x: 6, y: PLOT.top + PLOT.height / 2, class: "axis" }, "y"));
    svg.append(grid);

    const drawing = element("g", { "clip-path": `url(#${clipId})` });
    if (this.locus.length) {
      const path = this.locus.map((p, i) => {
        const { cx, cy } = this.toScreen(p);
        return `${i ? "L" : "M"}${cx.toFixed(2)} ${cy.toFixed(2)}`;
      });
      drawing.append(element("path", { class: "locus", d: `${path.join(" ")} Z` }));
      for (const p of this.locus) {
        if (!LABELLED_WAVELENGTHS.has(p.wavelength) || this.zoomed) continue;
        const { cx, cy } = this.toScreen(p);
        grid.append(
          element(
            "text",
            {
              class: "wavelength",
              x: cx + (p.x < 0.1 ? 6 : p.x < 0.2 ? -8 : 8),
              y: cy + 4,
              "text-anchor": p.x >= 0.1 && p.x < 0.2 ? "end" : "start",
            },
            `${p.wavelength}`,
          ),
        );
      }
    }
    if (this.gamut) {
      const corners = [this.gamut.red, this.gamut.green, this.gamut.blue].map((p) =>
        this.toScreen(p),
      );
      drawing.append(
        element("polygon", {
          class: "gamut",
          points: corners.map((c) => `${c.cx},${c.cy}`).join(" "),
        }),
      );
    }
    if (this.arrow) {
      const a = this.toScreen(this.arrow.from);
      const b = this.toScreen(this.arrow.to);
      drawing.append(
        element("line", {
          class: "move",
          x1: a.cx,
          y1: a.cy,
          x2: b.cx,
          y2: b.cy,
          "marker-end": `url(#${this.idPrefix}-head)`,
        }),
      );
    }
    svg.append(drawing);

    const tip = element("g", { class: "tip", visibility: "hidden", "aria-hidden": "true" });
    const tipBox = element("rect", { rx: 4, height: 22 });
    const tipText = element("text", {});
    tip.append(tipBox, tipText);
    for (const [kind, point] of this.points) {
      const { cx, cy } = this.toScreen(point);
      const text = `${point.label}: x ${formatXy(point.x)}, y ${formatXy(point.y)}`;
      const mark = element("circle", {
        class: `point ${kind}`,
        cx,
        cy,
        r: { "monitor-white": 7, target: 8.5, before: 7 }[kind] ?? 4.5,
        tabindex: 0,
        role: "img",
        "aria-label": text,
        "data-kind": kind,
        "data-x": point.x,
        "data-y": point.y,
      });
      mark.append(element("title", {}, text));
      const show = () => {
        tipText.textContent = text;
        tipText.setAttribute("x", 8);
        tipText.setAttribute("y", 15);
        const width = text.length * 6.6 + 16;
        tipBox.setAttribute("width", width);
        const x = Math.min(cx + 10, PLOT.left + PLOT.width - width);
        const y = cy > PLOT.top + 30 ? cy - 30 : cy + 10;
        tip.setAttribute("transform", `translate(${x} ${y})`);
        tip.setAttribute("visibility", "visible");
      };
      const hide = () => tip.setAttribute("visibility", "hidden");
      // A ring around the focused point, in the focus colour, so the focus never rests on a
      // colour change alone.
      const radius = Number(mark.getAttribute("r")) + 5;
      const ring = element("circle", {
        class: "focus-ring",
        cx,
        cy,
        r: radius,
        "aria-hidden": "true",
      });
      mark.addEventListener("mouseenter", show);
      mark.addEventListener("focus", () => {
        show();
        svg.insertBefore(ring, tip);
      });
      mark.addEventListener("mouseleave", hide);
      mark.addEventListener("blur", () => {
        hide();
        ring.remove();
      });
      svg.append(mark);
    }
    svg.append(tip);
  }
}

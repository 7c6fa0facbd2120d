// Small helpers that build parts of the page the sections share.

// Fills a <dl> with term and value pairs.
export function facts(list, rows) {
  list.replaceChildren();
  for (const [term, value] of rows) {
    list.append(Object.assign(document.createElement("dt"), { textContent: term }));
    list.append(Object.assign(document.createElement("dd"), { textContent: value }));
  }
}

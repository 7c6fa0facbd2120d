// Small helpers that build parts of the page the sections share.

// Fills a <dl> with term and value pairs.
export function facts(list, rows) {
  list.replaceChildren();
  for (const [term, value] of rows) {
    list.append(Object.assign(document.createElement("dt"), { textContent: term }));
    list.append(Object.assign(document.createElement("dd"), { textContent: value }));
  }
}

// Asks the photographer to confirm a step, in the page's one dialog: a title, the lines that say
// what will happen, and the two answers. Resolves true for yes; Escape or "no" resolve false.
// The focus goes back to the control that asked.
export function ask({ title, lines, yes, no, opener }) {
  const dialog = document.getElementById("ask");
  document.getElementById("ask-title").textContent = title;
  const body = document.getElementById("ask-body");
  body.replaceChildren(
    ...lines.map((line) => Object.assign(document.createElement("p"), { textContent: line })),
  );
  const yesButton = document.getElementById("ask-yes");
  const noButton = document.getElementById("ask-no");
  yesButton.textContent = yes;
  noButton.textContent = no;
  return new Promise((resolve) => {
    const finish = (answer) => {
      yesButton.onclick = noButton.onclick = dialog.oncancel = null;
      dialog.close();
      opener?.focus();
      resolve(answer);
    };
    yesButton.onclick = () => finish(true);
    noButton.onclick = () => finish(false);
    dialog.oncancel = (event) => {
      event.preventDefault();
      finish(false);
    };
    dialog.showModal();
    noButton.focus();
  });
}

// Answers the image editor's system information (the text of its Help > System Info), which
// runPhotoshop.vbs writes to standard output. Takes no arguments.
function systemInformation() {
  try {
    var text = String(app.systemInformation);
    // A text that happened to start so would read as a failure.
    if (text.indexOf("ERROR:") === 0) text = " " + text;
    return text;
  } catch (e) {
    return "ERROR: " + (e && e.message ? e.message : String(e));
  }
}

systemInformation();

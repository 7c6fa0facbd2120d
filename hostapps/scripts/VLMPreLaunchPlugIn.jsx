// Prepares the launch of the Epson print plug-in: it prints the active document, so one must be
// open, and it cannot take a document of 32 bits per channel. Brings the editor to the front.
// Takes no arguments (the words on its command line only fill their place).
// Answers "" when the plug-in can be launched, "ERROR: ..." otherwise.
function prepareLaunch() {
  if (app.documents.length === 0) return "ERROR: no open document";
  try {
    if (app.activeDocument.bitsPerChannel == BitsPerChannelType.THIRTYTWO) {
      return "ERROR: 32 bits per channel";
    }
    app.bringToFront();
  } catch (e) {
    return "ERROR: " + (e && e.message ? e.message : String(e));
  }
  return "";
}

prepareLaunch();

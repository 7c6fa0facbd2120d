// Opens an image file in the image editor and brings the editor to the front.
// Arguments: the file's full path.
// Answers "" when the file is open, "ERROR: ..." when it is missing or cannot be opened.
function openPicture(args) {
  if (args.length < 1 || String(args[0]) === "") return "ERROR: no file path";
  var file = new File(String(args[0]));
  if (!file.exists) return "ERROR: no such file";
  try {
    app.open(file);
    app.bringToFront();
  } catch (e) {
    return "ERROR: " + (e && e.message ? e.message : String(e));
  }
  return "";
}

openPicture(arguments);

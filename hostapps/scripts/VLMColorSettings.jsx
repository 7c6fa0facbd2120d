// Selects the image editor's colour settings by the preset's name.
// Arguments: the preset's name, for example "Europe General Purpose 3".
// Answers "" when the settings are chosen, "ERROR: ..." when no name came or the editor refused
// it (runPhotoshop.vbs turns that into exit code 2).
function selectColorSettings(args) {
  if (args.length < 1 || String(args[0]) === "") return "ERROR: no colour settings name";
  try {
    app.colorSettings = String(args[0]);
  } catch (e) {
    return "ERROR: " + (e && e.message ? e.message : String(e));
  }
  return "";
}

selectColorSettings(arguments);

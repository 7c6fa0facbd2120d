// Sets up soft-proofing of the active document: the printer profile to simulate, black point
// compensation, black-ink simulation and the rendering intent. The document object model has no
// call for the proof setup, so it goes through the Action Manager.
// Arguments: the profile's description, "true" or "false" for black point compensation,
// "true" or "false" for black-ink simulation, the ICC rendering intent as a decimal number
// (0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute colorimetric).
// Answers "" when the setup is made, "ERROR: ..." otherwise.
function setUpProof(args) {
  var intents = {"0": "Img ", "1": "Clrm", "2": "Grp ", "3": "AClr"};
  if (args.length < 4) return "ERROR: four arguments expected";
  var description = String(args[0]);
  var compensation = String(args[1]);
  var blackInk = String(args[2]);
  var intent = String(args[3]);
  if (description === "") return "ERROR: no profile description";
  if ((compensation !== "true" && compensation !== "false") ||
      (blackInk !== "true" && blackInk !== "false")) {
    return "ERROR: a flag is neither true nor false";
  }
  if (!intents.hasOwnProperty(intent)) return "ERROR: unknown rendering intent " + intent;
  if (app.documents.length === 0) return "ERROR: no open document";

  try {
    var target = new ActionReference();
    target.putProperty(charIDToTypeID("Prpr"), stringIDToTypeID("proofSetup"));
    target.putEnumerated(charIDToTypeID("Dcmn"), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
    var setup = new ActionDescriptor();
    setup.putString(stringIDToTypeID("profile"), description);
    setup.putEnumerated(charIDToTypeID("Inte"), charIDToTypeID("Inte"),
                        charIDToTypeID(intents[intent]));
    setup.putBoolean(charIDToTypeID("MpBl"), compensation === "true");
    setup.putBoolean(stringIDToTypeID("inkBlack"), blackInk === "true");
    setup.putBoolean(stringIDToTypeID("paperWhite"), false);
    var request = new ActionDescriptor();
    request.putReference(charIDToTypeID("null"), target);
    request.putObject(charIDToTypeID("T   "), stringIDToTypeID("proofSetup"), setup);
    executeAction(charIDToTypeID("setd"), request, DialogModes.NO);
  } catch (e) {
    return "ERROR: " + (e && e.message ? e.message : String(e));
  }
  return "";
}

setUpProof(arguments);

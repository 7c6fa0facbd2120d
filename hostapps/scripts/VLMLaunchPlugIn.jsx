// Launches a print plug-in on the active document. The plug-ins are automation plug-ins that
// register an event under their name or identifier; the document object model has no call for
// them, so the event is played through the Action Manager with its dialog shown.
// Arguments: the plug-in's name (for example "Canon Print Studio Pro") or its identifier (for
// example "064673B6-44E9-4285-90ED-21EFCACC379E").
// Answers "" once the plug-in returned, "ERROR: ..." when it could not be launched.
function launchPlugIn(args) {
  if (args.length < 1 || String(args[0]) === "") return "ERROR: no plug-in name";
  if (app.documents.length === 0) return "ERROR: no open document";
  try {
    app.bringToFront();
    executeAction(stringIDToTypeID(String(args[0])), new ActionDescriptor(), DialogModes.ALL);
  } catch (e) {
    return "ERROR: " + (e && e.message ? e.message : String(e));
  }
  return "";
}

launchPlugIn(arguments);

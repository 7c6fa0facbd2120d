' Runs one image-editor script of this folder inside the image editor and ends with its outcome.
' Command line: cscript //nologo runPhotoshop.vbs <script file name> [<script argument> ...]
' The arguments after the script's name are handed to the script in their order, each as the
' one text the command line gave; none is read, joined or evaluated here.
' Exit codes: 0 the script succeeded (a text it answers is written to standard output);
'             1 the editor could not be reached or the script failed to run;
'             2 the script ran and reported that it could not do its work, or this program was
'               called wrongly (no script name, a name that is not a script of this folder).
Option Explicit

Const kNeverShowDebugger = 1
Const kFailurePrefix = "ERROR:"

Dim arguments, scriptName, fileSystem, scriptPath, scriptArguments, index, editor, answer

Set arguments = WScript.Arguments
If arguments.Count < 1 Then WScript.Quit 2
scriptName = arguments(0)

' Only a bare .jsx name of this folder: a path or another kind of file is not run.
If InStr(scriptName, "\") > 0 Or InStr(scriptName, "/") > 0 Or InStr(scriptName, ":") > 0 Then
  WScript.Quit 2
End If
If LCase(Right(scriptName, 4)) <> ".jsx" Then WScript.Quit 2
Set fileSystem = CreateObject("Scripting.FileSystemObject")
scriptPath = fileSystem.BuildPath(fileSystem.GetParentFolderName(WScript.ScriptFullName), scriptName)
If Not fileSystem.FileExists(scriptPath) Then WScript.Quit 2

' The script's own arguments, in order; an empty array when there are none.
If arguments.Count > 1 Then
  ReDim scriptArguments(arguments.Count - 2)
  For index = 1 To arguments.Count - 1
    scriptArguments(index - 1) = arguments(index)
  Next
Else
  scriptArguments = Array()
End If

On Error Resume Next
Set editor = CreateObject("Photoshop.Application")
If Err.Number <> 0 Then WScript.Quit 1
answer = editor.DoJavaScriptFile(scriptPath, scriptArguments, kNeverShowDebugger)
If Err.Number <> 0 Then WScript.Quit 1
On Error GoTo 0

If IsNull(answer) Or IsEmpty(answer) Then answer = ""
answer = CStr(answer)
If Left(answer, Len(kFailurePrefix)) = kFailurePrefix Then WScript.Quit 2
If Len(answer) > 0 Then WScript.StdOut.Write answer
WScript.Quit 0

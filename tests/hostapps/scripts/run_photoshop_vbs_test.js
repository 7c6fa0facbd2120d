// runPhotoshop.vbs under our tiny interpreter, with stand-ins for the script host's file system
// and the image editor: which script runs with which arguments (in order, each unchanged), what
// reaches standard output, and the exit code for every way the run can go.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const {kScriptsFolder} = require('./photoshop_mock.js');
const {runVbs} = require('./vbs_interpreter.js');

const source = fs.readFileSync(path.join(kScriptsFolder, 'runPhotoshop.vbs'), 'latin1');
const folder = 'C:\\ProgramData\\Orvane\\VelMora\\plugins\\com.orvane.vlm2.core\\scripts';
const scripts = ['VLMColorSettings.jsx', 'VLMProofSettings.jsx', 'VLMOpenPicture.jsx',
                 'VLMGetPhotoshopSystemInfo.jsx', 'VLMPreLaunchPlugIn.jsx', 'VLMLaunchPlugIn.jsx'];

// editor: {missing: bool, throws: bool, answer: value}
function runWith(args, editor = {}) {
  const calls = [];
  const fileSystem = {
    buildpath: (parent, name) => `${parent}\\${name}`,
    getparentfoldername: (full) => full.slice(0, full.lastIndexOf('\\')),
    // Windows' file names are case-insensitive.
    fileexists: (full) =>
      scripts.some((name) => full.toLowerCase() === `${folder}\\${name}`.toLowerCase()),
  };
  const application = {
    dojavascriptfile(file, scriptArguments, mode) {
      calls.push(['DoJavaScriptFile', file, [...scriptArguments], mode]);
      if (editor.throws) throw new Error('General Photoshop error');
      return editor.answer;
    },
  };
  const host = {
    arguments: args,
    scriptFullName: `${folder}\\runPhotoshop.vbs`,
    createObject(progId) {
      calls.push(['CreateObject', progId]);
      if (progId === 'Scripting.FileSystemObject') return fileSystem;
      if (progId === 'Photoshop.Application' && !editor.missing) return application;
      throw new Error('ActiveX component cannot create object');
    },
  };
  return {...runVbs(source, host), calls};
}

const fileSystemCall = ['CreateObject', 'Scripting.FileSystemObject'];
const editorCall = ['CreateObject', 'Photoshop.Application'];
const run = (script, args) => ['DoJavaScriptFile', `${folder}\\${script}`, args, 1];
const hostile = ['a "quoted" word', 'back\\slash\\"', 'R&D %PATH%', 'two\nlines', ''];

const cases = [
  {name: 'one argument', args: ['VLMOpenPicture.jsx', 'C:\\Images\\a.jpg'], editor: {answer: ''},
   exitCode: 0, stdout: '',
   calls: [fileSystemCall, editorCall, run('VLMOpenPicture.jsx', ['C:\\Images\\a.jpg'])]},
  {name: 'four arguments in order', args: ['VLMProofSettings.jsx', 'P', 'true', 'false', '-3'],
   editor: {answer: ''}, exitCode: 0, stdout: '',
   calls: [fileSystemCall, editorCall, run('VLMProofSettings.jsx', ['P', 'true', 'false', '-3'])]},
  {name: 'hostile arguments unchanged', args: ['VLMColorSettings.jsx', ...hostile],
   editor: {answer: ''}, exitCode: 0, stdout: '',
   calls: [fileSystemCall, editorCall, run('VLMColorSettings.jsx', hostile)]},
  {name: 'no arguments and an answer on standard output',
   args: ['VLMGetPhotoshopSystemInfo.jsx'], editor: {answer: 'Version: 25.0\r\n'}, exitCode: 0,
   stdout: 'Version: 25.0\r\n',
   calls: [fileSystemCall, editorCall, run('VLMGetPhotoshopSystemInfo.jsx', [])]},
  {name: 'the script reports a failure', args: ['VLMLaunchPlugIn.jsx', 'X'],
   editor: {answer: 'ERROR: no open document'}, exitCode: 2, stdout: '',
   calls: [fileSystemCall, editorCall, run('VLMLaunchPlugIn.jsx', ['X'])]},
  {name: 'no answer at all', args: ['VLMPreLaunchPlugIn.jsx'], editor: {answer: undefined},
   exitCode: 0, stdout: '', calls: [fileSystemCall, editorCall, run('VLMPreLaunchPlugIn.jsx', [])]},
  {name: 'a null answer', args: ['VLMPreLaunchPlugIn.jsx'], editor: {answer: null}, exitCode: 0,
   stdout: '', calls: [fileSystemCall, editorCall, run('VLMPreLaunchPlugIn.jsx', [])]},
  {name: 'the editor cannot be reached', args: ['VLMOpenPicture.jsx', 'a'],
   editor: {missing: true}, exitCode: 1, stdout: '', calls: [fileSystemCall, editorCall]},
  {name: 'the script fails to run', args: ['VLMOpenPicture.jsx', 'a'], editor: {throws: true},
   exitCode: 1, stdout: '',
   calls: [fileSystemCall, editorCall, run('VLMOpenPicture.jsx', ['a'])]},
  {name: 'no script name', args: [], exitCode: 2, stdout: '', calls: []},
  {name: 'a path instead of a name', args: ['..\\..\\evil.jsx'], exitCode: 2, stdout: '',
   calls: []},
  {name: 'a forward path', args: ['sub/VLMOpenPicture.jsx'], exitCode: 2, stdout: '', calls: []},
  {name: 'a drive', args: ['D:VLMOpenPicture.jsx'], exitCode: 2, stdout: '', calls: []},
  {name: 'not a script', args: ['runPhotoshop.vbs'], exitCode: 2, stdout: '', calls: []},
  {name: 'a script that is not there', args: ['Other.jsx'], exitCode: 2, stdout: '',
   calls: [fileSystemCall]},
  {name: 'the name in capitals', args: ['VLMOPENPICTURE.JSX', 'a'], editor: {answer: ''},
   exitCode: 0, stdout: '',
   calls: [fileSystemCall, editorCall, run('VLMOPENPICTURE.JSX', ['a'])]},
];

for (const c of cases) {
  test(`runPhotoshop.vbs: ${c.name}`, () => {
    const outcome = runWith(c.args, c.editor);
    assert.deepEqual(outcome, {exitCode: c.exitCode, stdout: c.stdout, calls: c.calls});
  });
}

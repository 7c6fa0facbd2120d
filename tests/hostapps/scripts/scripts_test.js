// Each image-editor script run against the recording mock of the object model: the answer and
// the exact calls it made, for its main path, its refusals and the editor's own failures.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const {runScript, kScriptsFolder} = require('./photoshop_mock.js');

const oneDocument = {documents: [{bitsPerChannel: 'EIGHT'}]};

function check(script, cases) {
  for (const c of cases) {
    test(`${script}: ${c.name}`, () => {
      const {result, calls} = runScript(script, c.args, c.state);
      if (c.failure) {
        assert.match(result, /^ERROR:/);
      } else {
        assert.equal(result, c.result === undefined ? '' : c.result);
      }
      assert.deepEqual(calls, c.calls);
    });
  }
}

const proofTarget = [
  ['putProperty', 'char:Prpr', 'string:proofSetup'],
  ['putEnumerated', 'char:Dcmn', 'char:Ordn', 'char:Trgt'],
];
function proofCall(description, intent, compensation, blackInk) {
  return ['executeAction', 'char:setd', [
    ['putReference', 'char:null', proofTarget],
    ['putObject', 'char:T   ', 'string:proofSetup', [
      ['putString', 'string:profile', description],
      ['putEnumerated', 'char:Inte', 'char:Inte', `char:${intent}`],
      ['putBoolean', 'char:MpBl', compensation],
      ['putBoolean', 'string:inkBlack', blackInk],
      ['putBoolean', 'string:paperWhite', false],
    ]],
  ], 'NO'];
}

check('VLMColorSettings.jsx', [
  {name: 'sets the named settings', args: ['Europe General Purpose 3'],
   calls: [['set app.colorSettings', 'Europe General Purpose 3']]},
  {name: 'no name', args: [], failure: true, calls: []},
  {name: 'an empty name', args: [''], failure: true, calls: []},
  {name: 'the editor refuses the name', args: ['Nowhere'], state: {refuse: {colorSettings: true}},
   failure: true, calls: [['set app.colorSettings', 'Nowhere']]},
]);

const hostile = 'Luster "260" \\\\server\\ & %x% \n\u65e5';
check('VLMProofSettings.jsx', [
  {name: 'perceptual with compensation', args: ['Canon Luster', 'true', 'false', '0'],
   state: oneDocument, calls: [proofCall('Canon Luster', 'Img ', true, false)]},
  {name: 'relative colorimetric with black ink', args: ['P', 'false', 'true', '1'],
   state: oneDocument, calls: [proofCall('P', 'Clrm', false, true)]},
  {name: 'saturation', args: ['P', 'false', 'false', '2'], state: oneDocument,
   calls: [proofCall('P', 'Grp ', false, false)]},
  {name: 'absolute colorimetric', args: ['P', 'true', 'true', '3'], state: oneDocument,
   calls: [proofCall('P', 'AClr', true, true)]},
  {name: 'a hostile description as it came', args: [hostile, 'true', 'false', '1'],
   state: oneDocument, calls: [proofCall(hostile, 'Clrm', true, false)]},
  {name: 'an unknown intent', args: ['P', 'true', 'false', '-3'], state: oneDocument,
   failure: true, calls: []},
  {name: 'a flag that is no flag', args: ['P', 'yes', 'false', '0'], state: oneDocument,
   failure: true, calls: []},
  {name: 'too few arguments', args: ['P', 'true'], state: oneDocument, failure: true, calls: []},
  {name: 'no description', args: ['', 'true', 'false', '0'], state: oneDocument, failure: true,
   calls: []},
  {name: 'no document', args: ['P', 'true', 'false', '0'], failure: true, calls: []},
  {name: 'the editor refuses', args: ['P', 'true', 'false', '0'],
   state: {...oneDocument, refuse: {executeAction: true}}, failure: true,
   calls: [proofCall('P', 'Img ', true, false)]},
]);

check('VLMOpenPicture.jsx', [
  {name: 'opens and comes to the front', args: ['C:/Images/a "b".jpg'],
   state: {files: ['C:/Images/a "b".jpg']},
   calls: [['app.open', 'C:/Images/a "b".jpg'], ['app.bringToFront']]},
  {name: 'a missing file', args: ['C:/Images/none.jpg'], failure: true, calls: []},
  {name: 'no path', args: [], failure: true, calls: []},
  {name: 'the editor cannot open it', args: ['C:/a.psd'],
   state: {files: ['C:/a.psd'], refuse: {open: true}}, failure: true,
   calls: [['app.open', 'C:/a.psd']]},
]);

check('VLMGetPhotoshopSystemInfo.jsx', [
  {name: 'answers the text', args: [], state: {systemInformation: 'Version: 25.0\nOS: 10\n'},
   result: 'Version: 25.0\nOS: 10\n', calls: [['get app.systemInformation']]},
  {name: 'a text that looks like a failure stays a text', args: [],
   state: {systemInformation: 'ERROR: none'}, result: ' ERROR: none',
   calls: [['get app.systemInformation']]},
]);

check('VLMPreLaunchPlugIn.jsx', [
  {name: 'an open document', args: ['dummy', 'never', 'used'], state: oneDocument,
   calls: [['app.bringToFront']]},
  {name: 'no document', args: ['dummy', 'never', 'used'], failure: true, calls: []},
  {name: '32 bits per channel', args: [], state: {documents: [{bitsPerChannel: 'THIRTYTWO'}]},
   failure: true, calls: []},
]);

check('VLMLaunchPlugIn.jsx', [
  {name: 'by name', args: ['Canon Professional Print & Layout'], state: oneDocument,
   calls: [['app.bringToFront'],
           ['executeAction', 'string:Canon Professional Print & Layout', [], 'ALL']]},
  {name: 'by identifier', args: ['064673B6-44E9-4285-90ED-21EFCACC379E'], state: oneDocument,
   calls: [['app.bringToFront'],
           ['executeAction', 'string:064673B6-44E9-4285-90ED-21EFCACC379E', [], 'ALL']]},
  {name: 'no document', args: ['Canon Print Studio Pro'], failure: true, calls: []},
  {name: 'no name', args: [], state: oneDocument, failure: true, calls: []},
  {name: 'cancelled or missing plug-in', args: ['Canon Print Studio Pro'],
   state: {...oneDocument, refuse: {executeAction: true}}, failure: true,
   calls: [['app.bringToFront'], ['executeAction', 'string:Canon Print Studio Pro', [], 'ALL']]},
]);

// The editor's script engine knows the language of 1999: none of the later forms may slip in.
test('every script keeps to the old language', () => {
  const later = [/\blet\s/, /\bconst\s/, /=>/, /`/, /\.forEach\(/, /\.trim\(/, /\bJSON\./,
                 /\bclass\s/, /\.\.\.[A-Za-z_$[{(]/, /\.includes\(/, /^#/m];
  const scripts = fs.readdirSync(kScriptsFolder).filter((name) => name.endsWith('.jsx'));
  assert.equal(scripts.length, 6);
  for (const name of scripts) {
    const code = fs.readFileSync(path.join(kScriptsFolder, name), 'utf8');
    for (const form of later) assert.doesNotMatch(code, form, `${name} uses ${form}`);
  }
});

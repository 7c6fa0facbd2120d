// A small mock of the parts of the image editor's scripting object model that our scripts use.
// Every call and assignment is recorded in order; members the mock does not know throw, so a
// script that strays from the known model fails its test instead of passing unnoticed.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// A recording object: known members as given, any other member read throws.
function strict(name, members) {
  return new Proxy(members, {
    get(target, key) {
      if (typeof key === 'symbol' || key in target) return target[key];
      throw new Error(`${name}.${String(key)} is not part of the mocked object model`);
    },
  });
}

// state: {documents: [{bitsPerChannel}], files: [paths that exist], systemInformation: text,
//         refuse: {colorSettings: bool, open: bool, executeAction: bool}}
function createModel(state = {}) {
  const calls = [];
  const refuse = state.refuse || {};
  const documents = (state.documents || []).map((doc) => strict('Document', {...doc}));

  // An Action Manager container records its puts in order, as [method, key, ...values].
  function container(kind) {
    return function Container() {
      const puts = [];
      const record = (method) => (...values) => {
        puts.push([method, ...values.map((v) => (v && v.puts ? v.puts : v))]);
      };
      const methods = kind === 'ActionDescriptor'
          ? ['putString', 'putBoolean', 'putInteger', 'putEnumerated', 'putReference',
             'putObject', 'putUnitDouble']
          : ['putProperty', 'putEnumerated', 'putName', 'putIdentifier', 'putClass'];
      const members = {puts};
      for (const method of methods) members[method] = record(method);
      return strict(kind, members);
    };
  }

  const app = strict('app', {
    get documents() {
      return strict('Documents', {length: documents.length});
    },
    get activeDocument() {
      if (documents.length === 0) throw new Error('No document is open');
      return documents[0];
    },
    get systemInformation() {
      calls.push(['get app.systemInformation']);
      return state.systemInformation || '';
    },
    set colorSettings(name) {
      calls.push(['set app.colorSettings', name]);
      if (refuse.colorSettings) throw new Error('The settings are not available');
    },
    open(file) {
      calls.push(['app.open', file.fsName]);
      if (refuse.open) throw new Error('Could not open the file');
      return documents[0];
    },
    bringToFront() {
      calls.push(['app.bringToFront']);
    },
  });

  const existing = new Set(state.files || []);
  function File(filePath) {
    return strict('File', {fsName: filePath, exists: existing.has(filePath)});
  }

  const context = {
    app,
    File,
    ActionDescriptor: container('ActionDescriptor'),
    ActionReference: container('ActionReference'),
    DialogModes: strict('DialogModes', {ALL: 'ALL', ERROR: 'ERROR', NO: 'NO'}),
    BitsPerChannelType: strict('BitsPerChannelType',
                               {ONE: 'ONE', EIGHT: 'EIGHT', SIXTEEN: 'SIXTEEN', THIRTYTWO: 'THIRTYTWO'}),
    charIDToTypeID(id) {
      if (typeof id !== 'string' || id.length !== 4) throw new Error(`bad char ID [${id}]`);
      return `char:${id}`;
    },
    stringIDToTypeID(id) {
      if (typeof id !== 'string' || id === '') throw new Error(`bad string ID [${id}]`);
      return `string:${id}`;
    },
    executeAction(event, descriptor, mode) {
      calls.push(['executeAction', event, descriptor ? descriptor.puts : undefined, mode]);
      if (refuse.executeAction) throw new Error('The command is not available');
      return descriptor;
    },
  };
  return {context, calls};
}

const kScriptsFolder = path.join(__dirname, '..', '..', '..', 'hostapps', 'scripts');

// Runs one of our scripts as the editor runs it for runPhotoshop.vbs: its arguments as the
// top-level arguments array, its last value as its answer.
function runScript(name, args, state) {
  const {context, calls} = createModel(state);
  context.arguments = args;
  const code = fs.readFileSync(path.join(kScriptsFolder, name), 'utf8');
  const result = vm.runInNewContext(code, context, {filename: name});
  return {result, calls};
}

module.exports = {createModel, runScript, kScriptsFolder};

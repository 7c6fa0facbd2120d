// A tiny interpreter for the part of VBScript that runPhotoshop.vbs is written in, so its
// argument handling and exit codes can be run here against stand-ins for the script host's
// objects. Anything outside that part is an error rather than a guess: a statement, function or
// member it does not know stops the run.
'use strict';

class Quit {
  constructor(code) {
    this.code = code;
  }
}

class ScriptError extends Error {}

// ---- Tokens ----

function tokenize(line) {
  const tokens = [];
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    if (c === ' ' || c === '\t') {
      ++i;
    } else if (c === "'") {
      break;  // a comment runs to the end of the line
    } else if (c === '"') {
      let text = '';
      ++i;
      for (;;) {
        if (i >= line.length) throw new ScriptError(`unterminated text in: ${line}`);
        if (line[i] === '"' && line[i + 1] === '"') {
          text += '"';
          i += 2;
        } else if (line[i] === '"') {
          ++i;
          break;
        } else {
          text += line[i++];
        }
      }
      tokens.push({kind: 'text', value: text});
    } else if (/[0-9]/.test(c)) {
      const match = /^[0-9]+/.exec(line.slice(i));
      tokens.push({kind: 'number', value: Number(match[0])});
      i += match[0].length;
    } else if (/[A-Za-z_]/.test(c)) {
      const match = /^[A-Za-z_][A-Za-z0-9_]*/.exec(line.slice(i));
      tokens.push({kind: 'name', value: match[0].toLowerCase()});
      i += match[0].length;
    } else {
      const two = line.slice(i, i + 2);
      if (['<>', '<=', '>='].includes(two)) {
        tokens.push({kind: 'op', value: two});
        i += 2;
      } else if ('=<>+-*/&(),.'.includes(c)) {
        tokens.push({kind: 'op', value: c});
        ++i;
      } else {
        throw new ScriptError(`unknown character ${c} in: ${line}`);
      }
    }
  }
  return tokens;
}

// ---- Expressions: parsed into closures over the run's scope ----

class Parser {
  constructor(tokens) {
    this.tokens = tokens;
    this.at = 0;
  }
  peek(value) {
    const token = this.tokens[this.at];
    return token && (token.kind === 'op' || token.kind === 'name') && token.value === value;
  }
  take(value) {
    if (!this.peek(value)) return false;
    ++this.at;
    return true;
  }
  expect(value) {
    if (!this.take(value)) throw new ScriptError(`expected ${value}`);
  }
  done() {
    return this.at >= this.tokens.length;
  }

  expression() {
    return this.binary(0);
  }
  // Levels from loosest to tightest.
  binary(level) {
    const levels = [['or'], ['and'], null, ['=', '<>', '<', '>', '<=', '>='], ['&'], ['+', '-'],
                    ['*', '/']];
    if (level === levels.length) return this.unary();
    if (levels[level] === null) {
      if (this.take('not')) {
        const operand = this.binary(level);
        return (scope) => !operand(scope);
      }
      return this.binary(level + 1);
    }
    let left = this.binary(level + 1);
    for (;;) {
      const op = levels[level].find((candidate) => this.peek(candidate));
      if (op === undefined) return left;
      ++this.at;
      const l = left;
      const r = this.binary(level + 1);
      left = (scope) => operate(op, l(scope), r(scope));
    }
  }
  unary() {
    if (this.take('-')) {
      const operand = this.unary();
      return (scope) => -operand(scope);
    }
    return this.postfix();
  }
  postfix() {
    let value = this.primary();
    for (;;) {
      if (this.take('.')) {
        const token = this.tokens[this.at++];
        if (!token || token.kind !== 'name') throw new ScriptError('expected a member name');
        const object = value;
        value = Object.assign((scope) => member(object(scope), token.value, []), {
          member: {object, name: token.value},
        });
      } else if (this.peek('(')) {
        const args = this.argumentList();
        const callee = value;
        value = Object.assign((scope) => invoke(callee, args.map((a) => a(scope)), scope), {
          call: {callee, args},
        });
      } else {
        return value;
      }
    }
  }
  argumentList() {
    this.expect('(');
    const args = [];
    if (!this.take(')')) {
      do args.push(this.expression());
      while (this.take(','));
      this.expect(')');
    }
    return args;
  }
  primary() {
    const token = this.tokens[this.at++];
    if (!token) throw new ScriptError('expected a value');
    if (token.kind === 'text' || token.kind === 'number') return () => token.value;
    if (token.kind === 'op' && token.value === '(') {
      const inner = this.expression();
      this.expect(')');
      return inner;
    }
    if (token.kind === 'name') {
      return Object.assign((scope) => scope.read(token.value), {variable: token.value});
    }
    throw new ScriptError(`unexpected ${token.value}`);
  }
}

function operate(op, l, r) {
  switch (op) {
    case 'or': return Boolean(l) || Boolean(r);
    case 'and': return Boolean(l) && Boolean(r);
    case '=': return l === r || (l !== undefined && r !== undefined && String(l) === String(r));
    case '<>': return !operate('=', l, r);
    case '<': return l < r;
    case '>': return l > r;
    case '<=': return l <= r;
    case '>=': return l >= r;
    case '&': return text(l) + text(r);
    case '+': return l + r;
    case '-': return l - r;
    case '*': return l * r;
    case '/': return l / r;
  }
  throw new ScriptError(`unknown operator ${op}`);
}

function text(value) {
  if (value === undefined) return '';
  if (value === null) throw new ScriptError('Invalid use of Null');
  return String(value);
}

// A host object's member: a value, or a method called with the arguments.
function member(object, name, args) {
  if (object === null || typeof object !== 'object' || !(name in object)) {
    throw new ScriptError(`unknown member ${name}`);
  }
  const value = object[name];
  return typeof value === 'function' ? value.apply(object, args) : value;
}

const builtins = {
  instr: (s, part) => text(s).indexOf(text(part)) + 1,
  lcase: (s) => text(s).toLowerCase(),
  left: (s, n) => text(s).slice(0, n),
  right: (s, n) => (n <= 0 ? '' : text(s).slice(-n)),
  len: (s) => text(s).length,
  cstr: (v) => text(v),
  isnull: (v) => v === null,
  isempty: (v) => v === undefined,
  array: (...items) => items,
};

// name(args): a built-in function, an array element, a collection's item or a method.
function invoke(callee, args, scope) {
  if (callee.member) return member(callee.member.object(scope), callee.member.name, args);
  if (callee.variable !== undefined) {
    if (callee.variable in builtins) return builtins[callee.variable](...args);
    if (callee.variable === 'createobject') return scope.host.createObject(...args);
  }
  const target = callee(scope);
  if (Array.isArray(target)) {
    if (args.length !== 1 || args[0] < 0 || args[0] >= target.length) {
      throw new ScriptError('Subscript out of range');
    }
    return target[args[0]];
  }
  if (target && typeof target.item === 'function') return target.item(...args);
  throw new ScriptError(`${callee.variable || 'value'} cannot be called`);
}

// ---- Statements ----

// Parses the program into a list of statements; blocks (If, For) nest.
function parseProgram(source) {
  const lines = source.split(/\r?\n/).map(tokenize).filter((tokens) => tokens.length > 0);
  let index = 0;
  function block(enders) {
    const statements = [];
    while (index < lines.length) {
      const tokens = lines[index];
      const head = tokens[0].value;
      const second = tokens[1] && tokens[1].value;
      if (enders.some((ender) => ender.every((word, k) => tokens[k] && tokens[k].value === word))) {
        return statements;
      }
      ++index;
      statements.push(statement(tokens, head, second));
    }
    if (enders.length > 0) throw new ScriptError(`missing ${enders[0].join(' ')}`);
    return statements;
  }
  function statement(tokens, head, second) {
    const parser = new Parser(tokens);
    if (head === 'option' && second === 'explicit') return () => {};
    if (head === 'on' && second === 'error') {
      const resume = tokens[2] && tokens[2].value === 'resume';
      return (scope) => { scope.resumeOnError = resume; };
    }
    if (head === 'dim') {
      const names = tokens.slice(1).filter((t) => t.kind === 'name').map((t) => t.value);
      return (scope) => names.forEach((name) => scope.declare(name));
    }
    if (head === 'const') {
      parser.at = 1;
      const name = tokens[1].value;
      parser.at = 2;
      parser.expect('=');
      const value = parser.expression();
      return (scope) => scope.declare(name, value(scope));
    }
    if (head === 'redim') {
      const name = tokens[1].value;
      parser.at = 2;
      const [size] = parser.argumentList();
      return (scope) => scope.write(name, new Array(size(scope) + 1).fill(undefined));
    }
    if (head === 'if') {
      const thenAt = tokens.findIndex((t) => t.kind === 'name' && t.value === 'then');
      if (thenAt < 0) throw new ScriptError('If without Then');
      const condition = new Parser(tokens.slice(1, thenAt)).expression();
      if (thenAt < tokens.length - 1) {
        const rest = tokens.slice(thenAt + 1);
        const single = statement(rest, rest[0].value, rest[1] && rest[1].value);
        return (scope) => { if (condition(scope)) single(scope); };
      }
      const whenTrue = block([['else'], ['end', 'if']]);
      let whenFalse = [];
      if (lines[index][0].value === 'else') {
        ++index;
        whenFalse = block([['end', 'if']]);
      }
      ++index;  // End If
      return (scope) => run(condition(scope) ? whenTrue : whenFalse, scope);
    }
    if (head === 'for') {
      const name = tokens[1].value;
      const toAt = tokens.findIndex((t) => t.kind === 'name' && t.value === 'to');
      const from = new Parser(tokens.slice(3, toAt)).expression();
      const to = new Parser(tokens.slice(toAt + 1)).expression();
      const body = block([['next']]);
      ++index;  // Next
      return (scope) => {
        const last = to(scope);
        for (let value = from(scope); value <= last; ++value) {
          scope.write(name, value);
          run(body, scope);
        }
      };
    }
    const isSet = head === 'set';
    if (isSet) parser.at = 1;
    const target = parser.postfix();
    if (parser.take('=')) {
      const value = parser.expression();
      if (!parser.done()) throw new ScriptError('unexpected text after an assignment');
      return (scope) => assign(target, value(scope), scope);
    }
    if (isSet) throw new ScriptError('Set without =');
    // A call statement: the member path and its arguments without parentheses.
    const args = [];
    if (!parser.done()) {
      do args.push(parser.expression());
      while (parser.take(','));
    }
    if (!parser.done()) throw new ScriptError('unexpected text after a call');
    return (scope) => {
      if (target.member) {
        member(target.member.object(scope), target.member.name, args.map((a) => a(scope)));
      } else {
        target(scope);
      }
    };
  }
  return block([]);
}

function assign(target, value, scope) {
  if (target.variable !== undefined) return scope.write(target.variable, value);
  if (target.call && target.call.callee.variable !== undefined && target.call.args.length === 1) {
    const array = scope.read(target.call.callee.variable);
    const at = target.call.args[0](scope);
    if (!Array.isArray(array) || at < 0 || at >= array.length) {
      throw new ScriptError('Subscript out of range');
    }
    array[at] = value;
    return undefined;
  }
  throw new ScriptError('cannot assign to that');
}

function run(statements, scope) {
  for (const statement of statements) {
    try {
      statement(scope);
    } catch (error) {
      if (error instanceof Quit || !scope.resumeOnError) throw error;
      scope.err.number = error.number || 1;
    }
  }
}

// Runs source with the host's objects; answers the exit code and what was written to standard
// output. host: {arguments: [texts], scriptFullName, createObject(progId)}.
function runVbs(source, host) {
  let stdout = '';
  const err = {number: 0};
  const wscript = {
    arguments: {
      count: host.arguments.length,
      item(index) {
        if (index < 0 || index >= host.arguments.length) throw new ScriptError('out of range');
        return host.arguments[index];
      },
    },
    scriptfullname: host.scriptFullName,
    stdout: {write(textValue) { stdout += text(textValue); }},
    quit(code) { throw new Quit(code === undefined ? 0 : code); },
  };
  const variables = new Map([['wscript', wscript], ['err', err]]);
  const declared = new Set(variables.keys());
  const scope = {
    host,
    err,
    resumeOnError: false,
    declare(name, value) {
      declared.add(name);
      variables.set(name, value);
    },
    read(name) {
      if (!declared.has(name)) throw new ScriptError(`Variable is undefined: ${name}`);
      return variables.get(name);
    },
    write(name, value) {
      if (!declared.has(name)) throw new ScriptError(`Variable is undefined: ${name}`);
      if (name === 'err' || name === 'wscript') throw new ScriptError(`cannot assign ${name}`);
      variables.set(name, value);
    },
  };
  const statements = parseProgram(source);
  try {
    run(statements, scope);
  } catch (error) {
    if (error instanceof Quit) return {exitCode: error.code, stdout};
    throw error;
  }
  return {exitCode: 0, stdout};
}

module.exports = {runVbs, ScriptError};

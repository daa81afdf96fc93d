// The two ends of the injected bridge, the page's (ipc-init.js) and the relay (ipc-relay.js), each
// run in a script world of its own over one stand-in window, as the shell runs them.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, test, vi } from 'vitest';
import { makeWindow } from './script-worlds.js';

const read = (name) => readFileSync(fileURLToPath(new URL(name, import.meta.url)), 'utf8');
const pageSource = read('./ipc-init.js');
const relaySource = read('./ipc-relay.js');

const TOKEN = 'f00dfeed'.repeat(8);
const CHANNEL = 'casement-bridge';
// The native side's answer: by default, the arguments back.
const echo = (message) => JSON.stringify({ ok: true, value: JSON.parse(message).args ?? null });

function install({ reply = echo, relay = true } = {}) {
  const { world, errors } = makeWindow();
  const posted = [];
  const postMessage = vi.fn(async (message) => {
    posted.push(JSON.parse(message));
    return reply(message);
  });
  const page = world({ console: { error: vi.fn() } });
  page.run(`(${pageSource})(globalThis, ${JSON.stringify({ channel: CHANNEL })})`);
  if (relay) {
    const isolated = world({ webkit: { messageHandlers: { corvelant: { postMessage } } } });
    const config = { token: TOKEN, handler: 'corvelant', channel: CHANNEL };
    isolated.run(`(${relaySource})(globalThis, ${JSON.stringify(config)})`);
  }
  const ipc = page.global.__CORVELANT_IPC__;
  return { page, ipc, posted, postMessage, errors };
}

describe('the global', () => {
  test('is frozen, cannot be replaced, and holds the three functions only', () => {
    const { page, ipc } = install();
    expect(Object.keys(ipc).sort()).toEqual(['invoke', 'registerCallback', 'unregisterCallback']);
    expect(Object.isFrozen(ipc)).toBe(true);
    const descriptor = Object.getOwnPropertyDescriptor(page.global, '__CORVELANT_IPC__');
    expect(descriptor).toMatchObject({ writable: false, configurable: false, enumerable: false });
    expect(page.run(`'use strict'; try { window.__CORVELANT_IPC__ = {}; 'kept' } catch (e) { e.name }`))
      .toBe('TypeError');
  });
});

describe('invoke', () => {
  test('reaches the native side with the token and the command; resolves the value', async () => {
    const { ipc, posted } = install({
      reply: () => JSON.stringify({ ok: true, value: 'C:\\out\\a.mp3' }),
    });
    await expect(ipc.invoke('convert_audio', { inputPath: 'a.wav', outputFormat: 'mp3' })).resolves.toBe(
      'C:\\out\\a.mp3',
    );
    expect(posted).toEqual([
      { token: TOKEN, cmd: 'convert_audio', args: { inputPath: 'a.wav', outputFormat: 'mp3' } },
    ]);
  });

  test('sends an empty object when there are no arguments, and none for a function', async () => {
    const { ipc, posted } = install();
    await ipc.invoke('cancel_conversion');
    await ipc.invoke('x', () => 1);
    expect(posted[0].args).toEqual({});
    expect(posted[1]).toEqual({ token: TOKEN, cmd: 'x' });
  });

  test.each([
    ['a text', 'Command cancel_conversion not found'],
    ['an object', { code: 7 }],
    ['null', null],
  ])('rejects with the error value unchanged: %s', async (_, value) => {
    const { ipc } = install({ reply: () => JSON.stringify({ ok: false, value }) });
    const outcome = await ipc.invoke('x', {}).then(
      () => 'resolved',
      (e) => e,
    );
    expect(outcome).toEqual(value);
    expect(outcome instanceof Error).toBe(false);
  });

  test('a refusal by the shell rejects with its text', async () => {
    const { ipc } = install({
      reply: () => {
        throw new Error('refused by the page bridge');
      },
    });
    await expect(ipc.invoke('x')).rejects.toBe('refused by the page bridge');
  });

  test('many calls in flight each settle with their own answer', async () => {
    const { ipc } = install();
    const answers = await Promise.all(Array.from({ length: 50 }, (_, i) => ipc.invoke('echo', { i })));
    expect(answers.map((a) => a.i)).toEqual(Array.from({ length: 50 }, (_, i) => i));
  });

  test.each([
    ['Uint8Array', 'new Uint8Array([0, 255, 1])', 'AP8B'],
    ['ArrayBuffer', 'new Uint8Array([104, 105]).buffer', 'aGk='],
    ['a view into part of a buffer', 'new Uint8Array([9, 0, 255, 9]).subarray(1, 3)', 'AP8='],
    ['a DataView', 'new DataView(new Uint8Array([7, 0, 255]).buffer, 1)', 'AP8='],
    ['an empty buffer', 'new ArrayBuffer(0)', ''],
  ])('sends raw bytes as base64: %s', async (_, make, expected) => {
    const { page, ipc, posted } = install();
    await ipc.invoke('echo', page.run(make));
    expect(posted[0].bytes).toBe(expected);
    expect(posted[0]).not.toHaveProperty('args');
  });

  test('sends a large byte payload whole', async () => {
    const { page, ipc, posted } = install();
    const bytes = page.run('new Uint8Array(200000).map((_, i) => i % 251)');
    await ipc.invoke('echo', bytes);
    expect(Buffer.from(posted[0].bytes, 'base64').equals(Buffer.from(bytes))).toBe(true);
  });

  test('arguments that are not JSON are rejected with a text and nothing is posted', async () => {
    const { ipc, postMessage } = install();
    const cyclic = {};
    cyclic.self = cyclic;
    await expect(ipc.invoke('echo', cyclic)).rejects.toMatch(/^invalid invoke of echo: /);
    await expect(ipc.invoke(42, {})).rejects.toMatch(/command name must be a string/);
    expect(postMessage).not.toHaveBeenCalled();
  });

  test('without the relay a call is rejected at once instead of waiting forever', async () => {
    const { ipc } = install({ relay: false });
    await expect(ipc.invoke('x')).rejects.toBe(
      'the window shell did not take the call x: its page bridge is gone',
    );
  });
});

describe('the relay', () => {
  test('takes only calls of its own form and answers nothing else', async () => {
    const { page, posted, postMessage } = install();
    const taken = page.run(`[
      'hello', '0 {"cmd":"x"}', '1{"cmd":"x"}', '12 ["x"]', 'x {"cmd":"x"}', 42,
    ].map((detail) => !window.dispatchEvent(new CustomEvent('${CHANNEL}:call', { detail, cancelable: true })))`);
    expect(taken).toEqual([false, false, false, false, false, false]);
    expect(postMessage).not.toHaveBeenCalled();
    expect(posted).toEqual([]);
  });

  test('a text that is not a call after the token is left to the native side to refuse', async () => {
    const { page, postMessage } = install();
    page.run(`window.dispatchEvent(new CustomEvent('${CHANNEL}:call', { detail: '7 {garbage', cancelable: true }))`);
    expect(postMessage).toHaveBeenCalledWith(`{"token":"${TOKEN}",garbage`);
  });
});

// Page script that replaces and poisons everything of its world it can reach, recording all that
// its replacements are shown. The bridge must keep working and the token must never be among it.
const poison = String.raw`(() => {
  const seen = [];
  const apply = Reflect.apply;
  const JSON_stringify = JSON.stringify;
  const JSON_parse = JSON.parse;
  // The replacements below call each other (writing a value runs toJSON, iterating runs the
  // iterator): only the outermost one records.
  let busy = false;
  const record = function () {
    if (busy) return;
    busy = true;
    try {
      for (let i = 0; i < arguments.length; i += 1) {
        const value = arguments[i];
        let text;
        try {
          text = typeof value === 'string' ? value : JSON_stringify(value);
        } catch {
          text = '(unwritable)';
        }
        seen[seen.length] = text;
      }
    } finally {
      busy = false;
    }
  };
  const replace = (target, name) => {
    const original = target[name];
    target[name] = function () {
      record(this);
      apply(record, null, arguments);
      return apply(original, this, arguments);
    };
  };
  JSON.stringify = function () { apply(record, null, arguments); return apply(JSON_stringify, JSON, arguments); };
  JSON.parse = function () { apply(record, null, arguments); return apply(JSON_parse, JSON, arguments); };
  replace(Promise.prototype, 'then');
  replace(Map.prototype, 'get');
  replace(Map.prototype, 'set');
  replace(Array.prototype, Symbol.iterator);
  replace(String, 'fromCharCode');
  replace(window, 'dispatchEvent');
  replace(window, 'addEventListener');
  replace(window, 'btoa');
  replace(Object, 'create');
  replace(Object, 'defineProperty');
  for (const name of ['apply', 'call', 'bind']) replace(Function.prototype, name);
  const descriptor = (fields) => Object.assign(Object.create(null), fields);
  const typed = Object.getPrototypeOf(Uint8Array.prototype);
  for (const name of ['length', 'byteLength', 'byteOffset', 'buffer']) {
    const get = Object.getOwnPropertyDescriptor(typed, name).get;
    Object.defineProperty(typed, name, descriptor({ get() { record(this); return apply(get, this, []); } }));
  }
  Object.defineProperty(CustomEvent.prototype, 'detail', descriptor({
    get() { record('detail read'); return 'forged'; },
  }));
  // Members the bridge's own objects might look up through their prototypes.
  for (const name of ['token', 'cmd', 'args', 'bytes', 'detail', 'bubbles', 'cancelable',
                      'composed', 'id', 'ok', 'value', 'resolve', 'reject', 'get', 'set', 'length']) {
    Object.defineProperty(Object.prototype, name, descriptor({
      get() { record('get ' + name, this); return undefined; },
      set(value) { record('set ' + name, value); },
      configurable: true,
    }));
  }
  Object.prototype.toJSON = function () { record('toJSON', this); return this; };
  Array.prototype.toJSON = function () { record('toJSON[]', this); return Array.from(this); };
  return seen;
})()`;

describe('page script that poisons its world', () => {
  test('neither sees the token nor stops the bridge', async () => {
    const { page, ipc, posted, errors } = install();
    const seen = page.run(poison);
    const args = page.run(`({
      list: [1, 'two', { three: 3 }],
      get lazy() { return 'computed'; },
      nested: { toJSON() { return 'own toJSON'; } },
    })`);
    const value = await ipc.invoke('echo', args);
    expect(JSON.parse(JSON.stringify(value))).toEqual({
      list: [1, 'two', { three: 3 }],
      lazy: 'computed',
      nested: 'own toJSON',
    });
    await expect(ipc.invoke('echo', page.run('new Uint8Array([0, 255, 1])'))).resolves.toBeNull();
    await expect(ipc.invoke('plain')).resolves.toEqual({});

    const delivered = [];
    const id = ipc.registerCallback((v) => delivered.push(v));
    await ipc.invoke('plugin:event|listen', { event: 'p', target: { kind: 'Any' }, handler: id });
    page.run(`window.__CORVELANT_IPC_DELIVER__([['p', [[${id}, 4], [999, 5]], { progress: 5 }]])`);
    // Built as a literal: the page's setters for 'id' and the like never see it.
    expect(JSON.parse(JSON.stringify(delivered))).toEqual([
      { event: 'p', id: 4, payload: { progress: 5 } },
    ]);

    expect(posted.map((m) => m.token)).toEqual([TOKEN, TOKEN, TOKEN, TOKEN]);
    expect(errors).toEqual([]);
    // The page's replacements ran (the arguments are its own data) but never met the token.
    expect(seen.length).toBeGreaterThan(0);
    const shown = seen.join('\n');
    expect(shown).not.toContain(TOKEN);
    expect(shown).not.toMatch(/[0-9a-f]{64}/);
  });
});

// Subscribes the callback `handler` to each of `events`, as the page's event library does.
const subscribe = (ipc, handler, ...events) =>
  Promise.all(
    events.map((event) => ipc.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler })),
  );

describe('callbacks', () => {
  test('every listener of an event gets its own event around the one payload, in order', async () => {
    const { page, ipc } = install();
    const seen = [];
    const a = ipc.registerCallback((v) => seen.push(['a', v]));
    const bad = ipc.registerCallback(() => {
      throw new Error('listener failed');
    });
    const b = ipc.registerCallback((v) => seen.push(['b', v]));
    expect(new Set([a, bad, b]).size).toBe(3);
    await subscribe(ipc, a, 'first', 'second', 'third');
    await subscribe(ipc, bad, 'first');
    await subscribe(ipc, b, 'first', 'second', 'third');

    const deliver = page.global.__CORVELANT_IPC_DELIVER__;
    const batch = page.run(`[
      ['first', [[${a}, 11], [${bad}, 12], [${b}, 13], [999, 14]], { n: 1 }],
      ['second', [[${b}, 23], [${a}, 21]], 2],
    ]`);
    expect(deliver(batch)).toBe(2);
    expect(JSON.parse(JSON.stringify(seen))).toEqual([
      ['a', { event: 'first', id: 11, payload: { n: 1 } }],
      ['b', { event: 'first', id: 13, payload: { n: 1 } }],
      ['b', { event: 'second', id: 23, payload: 2 }],
      ['a', { event: 'second', id: 21, payload: 2 }],
    ]);
    // Each listener its own event, all of them the one payload the page parsed.
    expect(seen[0][1]).not.toBe(seen[1][1]);
    expect(seen[0][1].payload).toBe(seen[1][1].payload);
    expect(page.global.console.error).toHaveBeenCalledTimes(1);

    ipc.unregisterCallback(a);
    deliver(page.run(`[['third', [[${a}, 31], [${b}, 33]], 3]]`));
    expect(JSON.parse(JSON.stringify(seen.at(-1)))).toEqual([
      'b',
      { event: 'third', id: 33, payload: 3 },
    ]);
    expect(seen).toHaveLength(5);
  });

  // An item the shell queued for an earlier document names that document's callback ids, which
  // the new document hands out again from 1: only the event it was subscribed to reaches one.
  test('a callback gets only the events it was subscribed to', async () => {
    const { page, ipc, posted } = install();
    const seen = [];
    const listener = ipc.registerCallback((v) => seen.push(v.event + ' ' + v.payload));
    const unsubscribed = ipc.registerCallback((v) => seen.push('unsubscribed ' + v.payload));
    await subscribe(ipc, listener, 'conversion_progress');
    // Arguments that answer differently each time they are read subscribe to what was sent.
    let reads = 0;
    const shifty = {
      get event() {
        reads += 1;
        return reads === 1 ? 'sent' : 'conversion_progress';
      },
      handler: unsubscribed,
    };
    await ipc.invoke('plugin:event|listen', shifty);
    expect(posted.at(-1).args.event).toBe('sent');
    // A listen whose handler is no callback, or is not a number, subscribes nothing.
    await ipc.invoke('plugin:event|listen', { event: 'stale', handler: 999 });
    await ipc.invoke('plugin:event|listen', { event: 'stale', handler: String(listener) });

    const deliver = page.global.__CORVELANT_IPC_DELIVER__;
    deliver(
      page.run(`[
        ['stale', [[${listener}, 1], [${unsubscribed}, 2]], 'old'],
        ['conversion_progress', [[${listener}, 3], [${unsubscribed}, 4]], 'new'],
        ['sent', [[${unsubscribed}, 5]], 'own'],
      ]`),
    );
    expect(seen).toEqual(['conversion_progress new', 'unsubscribed own']);

    // A callback removed gets nothing more.
    ipc.unregisterCallback(listener);
    deliver(page.run(`[['conversion_progress', [[${listener}, 3]], 'gone']]`));
    expect(seen).toHaveLength(2);
  });

  test('only functions can be registered', () => {
    const { ipc } = install();
    expect(() => ipc.registerCallback('not a function')).toThrow('a callback must be a function');
  });
});

// The injected bridge script, run against a stand-in for the web view's window.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, test, vi } from 'vitest';

const source = readFileSync(fileURLToPath(new URL('./ipc-init.js', import.meta.url)), 'utf8');
// The shell evaluates the file as one function expression and calls it.
const install = (0, eval)(source);

const TOKEN = 'f00dfeedf00dfeedf00dfeedf00dfeed';

function makeWindow(reply = (message) => JSON.stringify({ ok: true, value: JSON.parse(message) })) {
  const posted = [];
  const postMessage = vi.fn(async (message) => {
    posted.push(JSON.parse(message));
    return reply(message);
  });
  const window = {
    webkit: { messageHandlers: { corvelant: { postMessage } } },
    location: { href: 'casement://casement.localhost/index.html' },
    btoa: globalThis.btoa,
    Promise,
    JSON,
    Map,
    Object,
    ArrayBuffer,
    Uint8Array,
    String,
    console: { error: vi.fn() },
  };
  install(window, { token: TOKEN, handler: 'corvelant' });
  return { window, posted, postMessage, ipc: window.__CORVELANT_IPC__ };
}

describe('the global', () => {
  test('is frozen, cannot be replaced, and holds the three functions only', () => {
    const { window, ipc } = makeWindow();
    expect(Object.keys(ipc).sort()).toEqual(['invoke', 'registerCallback', 'unregisterCallback']);
    expect(Object.isFrozen(ipc)).toBe(true);
    const descriptor = Object.getOwnPropertyDescriptor(window, '__CORVELANT_IPC__');
    expect(descriptor).toMatchObject({ writable: false, configurable: false, enumerable: false });
    expect(() => {
      'use strict';
      window.__CORVELANT_IPC__ = {};
    }).toThrow(TypeError);
  });

  test('does not show the token to the page', () => {
    const { window, ipc } = makeWindow();
    const visible = [
      JSON.stringify(ipc),
      ...Object.values(ipc).map((f) => f.toString()),
      window.__CORVELANT_IPC_DELIVER__.toString(),
      Object.getOwnPropertyNames(window).join(','),
    ].join('\n');
    expect(visible).not.toContain(TOKEN);
  });
});

describe('invoke', () => {
  test('posts the command with the token and the frame location; resolves the value', async () => {
    const { ipc, posted } = makeWindow(() => JSON.stringify({ ok: true, value: 'C:\\out\\a.mp3' }));
    await expect(ipc.invoke('convert_audio', { inputPath: 'a.wav', outputFormat: 'mp3' })).resolves.toBe(
      'C:\\out\\a.mp3',
    );
    expect(posted).toEqual([
      {
        token: TOKEN,
        url: 'casement://casement.localhost/index.html',
        cmd: 'convert_audio',
        args: { inputPath: 'a.wav', outputFormat: 'mp3' },
      },
    ]);
  });

  test('sends an empty object when there are no arguments', async () => {
    const { ipc, posted } = makeWindow();
    await ipc.invoke('cancel_conversion');
    expect(posted[0].args).toEqual({});
  });

  test.each([
    ['a text', 'Command cancel_conversion not found'],
    ['an object', { code: 7 }],
    ['null', null],
  ])('rejects with the error value unchanged: %s', async (_, value) => {
    const { ipc } = makeWindow(() => JSON.stringify({ ok: false, value }));
    const outcome = await ipc.invoke('x', {}).then(
      () => 'resolved',
      (e) => e,
    );
    expect(outcome).toEqual(value);
    expect(outcome instanceof Error).toBe(false);
  });

  test('a refusal by the shell rejects with its text', async () => {
    const { ipc } = makeWindow(() => {
      throw new Error('refused by the page bridge');
    });
    await expect(ipc.invoke('x')).rejects.toBe('refused by the page bridge');
  });

  test.each([
    ['Uint8Array', () => new Uint8Array([0, 255, 1]), 'AP8B'],
    ['ArrayBuffer', () => new Uint8Array([104, 105]).buffer, 'aGk='],
    ['a view into part of a buffer', () => new Uint8Array([9, 0, 255, 9]).subarray(1, 3), 'AP8='],
    ['an empty buffer', () => new ArrayBuffer(0), ''],
  ])('sends raw bytes as base64: %s', async (_, make, expected) => {
    const { ipc, posted } = makeWindow();
    await ipc.invoke('echo', make());
    expect(posted[0].bytes).toBe(expected);
    expect(posted[0]).not.toHaveProperty('args');
  });

  test('sends a large byte payload whole', async () => {
    const { ipc, posted } = makeWindow();
    const bytes = new Uint8Array(200000).map((_, i) => i % 251);
    await ipc.invoke('echo', bytes);
    expect(Buffer.from(posted[0].bytes, 'base64').equals(Buffer.from(bytes))).toBe(true);
  });

  test('arguments that are not JSON are rejected with a text and nothing is posted', async () => {
    const { ipc, postMessage } = makeWindow();
    const cyclic = {};
    cyclic.self = cyclic;
    await expect(ipc.invoke('echo', cyclic)).rejects.toMatch(/^invalid invoke of echo: /);
    await expect(ipc.invoke(42, {})).rejects.toMatch(/command name must be a string/);
    expect(postMessage).not.toHaveBeenCalled();
  });
});

describe('callbacks', () => {
  test('each delivered item reaches its callback in order, one throwing does not stop the rest', () => {
    const { window, ipc } = makeWindow();
    const seen = [];
    const a = ipc.registerCallback((v) => seen.push(['a', v]));
    const bad = ipc.registerCallback(() => {
      throw new Error('listener failed');
    });
    const b = ipc.registerCallback((v) => seen.push(['b', v]));
    expect(new Set([a, bad, b]).size).toBe(3);

    window.__CORVELANT_IPC_DELIVER__([
      [a, 1],
      [bad, 2],
      [b, 3],
      [a, 4],
      [999, 5],
    ]);
    expect(seen).toEqual([
      ['a', 1],
      ['b', 3],
      ['a', 4],
    ]);
    expect(window.console.error).toHaveBeenCalledTimes(1);

    ipc.unregisterCallback(a);
    window.__CORVELANT_IPC_DELIVER__([[a, 6], [b, 7]]);
    expect(seen.at(-1)).toEqual(['b', 7]);
    expect(seen).toHaveLength(4);
  });

  test('only functions can be registered', () => {
    const { ipc } = makeWindow();
    expect(() => ipc.registerCallback('not a function')).toThrow(TypeError);
  });
});

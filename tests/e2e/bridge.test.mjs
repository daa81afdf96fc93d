// The page bridge end to end: the real shell (tests/platform/bridge_harness) in the real web view,
// driven through WebKitWebDriver. HARNESS names the harness executable.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { inPage, startSession } from './driver.mjs';

const harness = process.env.HARNESS;
if (!harness) throw new Error('HARNESS must name the bridge harness executable');

let session;
let driver;

// The shell writes the requests it turns away as warnings.
const env = { ...process.env, CORVELANT_LOG: 'shell=warn' };

before(async () => {
  session = await startSession(harness, { env });
  driver = session.driver;
  await driver.manage().setTimeouts({ script: 60000 });
});

after(async () => {
  await session?.stop();
});

const invoke = (cmd, args) =>
  inPage(driver, `async (cmd, args) => window.__CORVELANT_IPC__.invoke(cmd, args)`, cmd, args);

describe('invoke', () => {
  const cases = [
    { name: 'an unknown name', cmd: 'nope', expect: { ok: false, error: 'Command nope not found' } },
    {
      name: 'a name the handler does not serve',
      cmd: 'cancel_conversion',
      expect: { ok: false, error: 'Command cancel_conversion not found' },
    },
    { name: 'a plug-in command', cmd: 'plugin:probe|ping', expect: { ok: true, value: 'pong' } },
    {
      name: 'a plug-in command the plug-in does not serve',
      cmd: 'plugin:probe|pong',
      expect: { ok: false, error: 'Command plugin:probe|pong not found' },
    },
    {
      name: 'a group nobody serves',
      cmd: 'plugin:nosuch|thing',
      expect: { ok: false, error: 'Command plugin:nosuch|thing not found' },
    },
    {
      name: 'a key the permission authority refuses',
      cmd: 'plugin:forbidden|thing',
      expect: { ok: false, error: 'Command plugin:forbidden|thing not allowed by ACL' },
    },
    {
      name: 'a JSON result',
      cmd: 'echo',
      args: { text: 'ü "quoted" \\ \u2028', list: [1, null, true] },
      expect: { ok: true, value: { text: 'ü "quoted" \\ \u2028', list: [1, null, true] } },
    },
    {
      name: 'an error value passed through unchanged',
      cmd: 'reject_with',
      args: { value: { code: 7, text: 'no' } },
      expect: { ok: false, error: { code: 7, text: 'no' } },
    },
    {
      name: 'an invocation the handler took and dropped',
      cmd: 'drop',
      expect: { ok: false, error: 'the command ended without an answer' },
    },
    {
      name: 'listen with a malformed event name',
      cmd: 'plugin:event|listen',
      args: { event: 'no spaces', target: { kind: 'Any' }, handler: 1 },
      expect: {
        ok: false,
        error:
          'invalid args `event` for command `listen`: invalid event name "no spaces": an event ' +
          'name is made of ASCII letters, digits, `-`, `/`, `:` and `_`',
      },
    },
    {
      name: 'listen without a handler',
      cmd: 'plugin:event|listen',
      args: { event: 'x', target: { kind: 'Any' } },
      expect: {
        ok: false,
        error: 'invalid args `handler` for command `listen`: command listen missing required key handler',
      },
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      assert.deepEqual(await invoke(c.cmd, c.args), c.expect);
    });
  }

  test('raw bytes reach the command as bytes', async () => {
    const outcome = await inPage(
      driver,
      `async () => window.__CORVELANT_IPC__.invoke('echo', new Uint8Array([0, 255, 1, 128]))`,
    );
    assert.deepEqual(outcome, { ok: true, value: { bytes: [0, 255, 1, 128] } });
  });

  test('many invocations in flight are each settled with their own result', async () => {
    const outcome = await inPage(
      driver,
      `async () => Promise.all(Array.from({ length: 200 }, (_, i) =>
         window.__CORVELANT_IPC__.invoke('echo', { i })))`,
    );
    assert.equal(outcome.ok, true);
    assert.deepEqual(
      outcome.value.map((v) => v.i),
      Array.from({ length: 200 }, (_, i) => i),
    );
  });

  test('the bridge object cannot be replaced or changed by the page', async () => {
    const outcome = await inPage(
      driver,
      `async () => {
         const ipc = window.__CORVELANT_IPC__;
         try { window.__CORVELANT_IPC__ = null; } catch (e) {}
         try { ipc.invoke = null; } catch (e) {}
         return [window.__CORVELANT_IPC__ === ipc, typeof ipc.invoke, Object.isFrozen(ipc)];
       }`,
    );
    assert.deepEqual(outcome, { ok: true, value: [true, 'function', true] });
  });
});

// Subscribes in the page; events land in window.received[event].
const listen = (event) =>
  inPage(
    driver,
    `async (event) => {
       window.received = window.received || {};
       window.received[event] = [];
       const ipc = window.__CORVELANT_IPC__;
       const handler = ipc.registerCallback((e) => window.received[event].push(e));
       return ipc.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
     }`,
    event,
  );

const receivedCount = (event) =>
  inPage(driver, `async (event) => window.received[event].length`, event);

async function waitFor(what, condition, timeoutMs = 30000) {
  const deadline = performance.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (performance.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('events', () => {
  test('an event emitted from a worker thread reaches the listener; unlisten stops it', async () => {
    const listened = await listen('progress-a');
    assert.equal(listened.ok, true);
    const eventId = listened.value;
    assert.equal(typeof eventId, 'number');

    assert.deepEqual(await invoke('emit_from_worker', { event: 'progress-a', count: 3 }), {
      ok: true,
      value: 3,
    });
    await waitFor('three events', async () => (await receivedCount('progress-a')).value === 3);
    const got = await inPage(driver, `async () => window.received['progress-a']`);
    assert.deepEqual(
      got.value,
      [0, 1, 2].map((seq) => ({ event: 'progress-a', id: eventId, payload: { seq, text: 'é"\\' } })),
    );

    assert.deepEqual(await invoke('plugin:event|unlisten', { event: 'progress-a', eventId }), {
      ok: true,
      value: null,
    });
    await invoke('emit_from_worker', { event: 'progress-a', count: 2 });
    // A marker event on another listener proves the emitted events have had their chance.
    await listen('marker');
    await invoke('emit_from_worker', { event: 'marker', count: 1 });
    await waitFor('the marker', async () => (await receivedCount('marker')).value === 1);
    assert.equal((await receivedCount('progress-a')).value, 3);
  });

  test('emit and emit_to from the page reach listeners of that name only', async () => {
    await listen('page-one');
    await listen('page-two');
    assert.deepEqual(await invoke('plugin:event|emit', { event: 'page-one', payload: 5 }), {
      ok: true,
      value: null,
    });
    await invoke('plugin:event|emit_to', {
      target: { kind: 'Window', label: 'main' },
      event: 'page-one',
      payload: 6,
    });
    await invoke('plugin:event|emit_to', {
      target: { kind: 'Window', label: 'elsewhere' },
      event: 'page-one',
      payload: 7,
    });
    await invoke('plugin:event|emit', { event: 'page-two', payload: 'two' });
    await waitFor('page-two', async () => (await receivedCount('page-two')).value === 1);
    const got = await inPage(driver, `async () => window.received['page-one'].map((e) => e.payload)`);
    assert.deepEqual(got.value, [5, 6]);
  });

  test('one emit reaches every listener of its name in the page, in order across emits', async () => {
    // Many subscriptions of one name, one large payload: each still gets its own subscription id.
    const outcome = await inPage(
      driver,
      `async () => {
         const ipc = window.__CORVELANT_IPC__;
         const got = [];
         const ids = [];
         let listened;
         const heard = new Promise((resolve) => { listened = resolve; });
         for (let i = 0; i < 50; i += 1) {
           const handler = ipc.registerCallback((e) => {
             if (i === 7) throw new Error('a listener that fails');
             got.push([i, e]);
             if (got.length === 2 * 49) listened();
           });
           ids.push(await ipc.invoke('plugin:event|listen',
                                     { event: 'fan', target: { kind: 'Any' }, handler }));
         }
         const big = 'x'.repeat(100000);
         await ipc.invoke('plugin:event|emit', { event: 'fan', payload: { n: 1, big } });
         await ipc.invoke('plugin:event|emit', { event: 'fan', payload: { n: 2 } });
         await heard;
         const expected = [1, 2].flatMap((n) =>
           ids.map((id, i) => [i, n, id]).filter(([i]) => i !== 7));
         const seen = got.map(([i, e]) => [i, e.payload.n, e.id]);
         const shapes = got.every(([, e]) => e.event === 'fan' &&
           Object.keys(e).join() === 'event,id,payload' &&
           (e.payload.n === 2 || e.payload.big === big));
         return { inOrder: JSON.stringify(seen) === JSON.stringify(expected), shapes };
       }`,
    );
    assert.deepEqual(outcome, { ok: true, value: { inOrder: true, shapes: true } });
  });

  test('an event emitted for a document that has gone never reaches the next one', async () => {
    // Both documents hand out callback ids from 1: the old one's listener and the new one's
    // share the id and the event.
    await driver.navigate().refresh();
    await listen('handover');
    // Held after matching the old document's listener, until the new document listens.
    assert.deepEqual(await invoke('hold_emit', { event: 'handover' }), { ok: true, value: 'held' });
    await driver.navigate().refresh();
    await listen('handover');
    assert.deepEqual(await invoke('release_emit'), { ok: true, value: null });
    // Queued after whatever the held emit queued, so its arrival shows all that came before.
    await invoke('plugin:event|emit', { event: 'handover', payload: 'fresh' });
    await waitFor('the fresh event', async () => (await receivedCount('handover')).value > 0);
    const got = await inPage(driver, `async () => window.received.handover.map((e) => e.payload)`);
    assert.deepEqual(got.value, ['fresh']);
  });

  test('a flood of events arrives whole and in order, and every evaluation finishes', async () => {
    const count = 20000;
    await listen('flood');
    const before = (await invoke('stats')).value;
    assert.deepEqual(await invoke('emit_from_worker', { event: 'flood', count }), {
      ok: true,
      value: count,
    });
    await waitFor('the flood', async () => (await receivedCount('flood')).value === count, 60000);
    const inOrder = await inPage(
      driver,
      `async () => window.received.flood.every((e, i) => e.payload.seq === i)`,
    );
    assert.equal(inOrder.value, true);
    const stats = await waitFor('every evaluation to finish', async () => {
      const s = (await invoke('stats')).value;
      return s.started === s.finished ? s : null;
    });
    // Batched: far fewer evaluations than events, but at least one.
    assert.ok(stats.started > before.started);
    assert.ok(stats.started - before.started < count / 10, JSON.stringify({ before, stats }));
  });
});

describe('only the top frame of the own origin can invoke', () => {
  test('frames, of the own origin or opaque, are refused and nothing runs', async () => {
    const outcome = await inPage(
      driver,
      `async () => {
         const load = (setup) => new Promise((resolve) => {
           const frame = document.createElement('iframe');
           setup(frame);
           frame.onload = () => resolve(frame);
           document.body.appendChild(frame);
         });
         const own = await load((f) => { f.src = '/frame.html'; });
         const ownResult = await own.contentWindow.attempt;
         const messages = [];
         const allThree = new Promise((resolve) => {
           window.addEventListener('message', (e) => {
             messages.push(String(e.data));
             if (messages.length === 3) resolve();
           });
         });
         // An opaque origin that knows everything but the token: a token-shaped guess, the own
         // page's address, the relay's event.
         await load((f) => {
           f.sandbox = 'allow-scripts';
           f.srcdoc = '<script>' +
             'const tell = (m) => parent.postMessage(m, "*");' +
             'try { window.webkit.messageHandlers.corvelant.postMessage(JSON.stringify(' +
             '{ token: "0123456789abcdef".repeat(4), url: "casement://casement.localhost/index.html", cmd: "record", args: {} }))' +
             '.then((r) => tell("answered " + r), (e) => tell("refused " + e.message));' +
             '} catch (e) { tell("no handler"); }' +
             'try { parent.__CORVELANT_IPC__.invoke("record", {}); tell("reached the bridge"); }' +
             'catch (e) { tell("bridge blocked"); }' +
             'try { parent.dispatchEvent(new CustomEvent("casement-bridge:call", { detail: "1 " + JSON.stringify({ cmd: "record" }) })); tell("reached the relay"); }' +
             'catch (e) { tell("relay blocked"); }<' + '/script>';
         });
         await allThree;
         return { ownResult, messages: messages.sort() };
       }`,
    );
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    assert.equal(outcome.value.ownResult.hasIpc, false);
    assert.match(outcome.value.ownResult.direct, /^refused|^no handler/);
    assert.deepEqual(outcome.value.messages, ['bridge blocked', 'no handler', 'relay blocked']);
    assert.deepEqual(await invoke('recorded'), { ok: true, value: 0 });
  });

  test("the page's own world has no message handler to post to", async () => {
    const outcome = await inPage(driver, `async () => typeof window.webkit`);
    assert.deepEqual(outcome, { ok: true, value: 'undefined' });
  });

  test('page script that replaces what the bridge uses never sees the token', async () => {
    const outcome = await inPage(
      driver,
      `async () => {
         const seen = [];
         let noting = false;  // writing a value down runs the replaced toJSON again
         const note = (value) => {
           if (noting) return;
           noting = true;
           try { seen.push(typeof value === 'string' ? value : original.stringify(value)); }
           catch (e) { seen.push(String(value)); }
           finally { noting = false; }
         };
         const original = { stringify: JSON.stringify, parse: JSON.parse };
         JSON.stringify = function (...args) { args.forEach(note); return original.stringify(...args); };
         JSON.parse = function (...args) { args.forEach(note); return original.parse(...args); };
         Object.prototype.toJSON = function () { note(Object.assign({}, this)); return this; };
         Array.prototype.toJSON = function () { note(Array.from(this)); return Array.from(this); };
         const ipc = window.__CORVELANT_IPC__;
         let results;
         try {
           results = [
             await ipc.invoke('echo', { list: [1, { two: 2 }], text: 'x' }),
             await ipc.invoke('echo', new Uint8Array([1, 2, 3])),
             await ipc.invoke('plugin:probe|ping'),
           ];
         } finally {
           delete Object.prototype.toJSON;
           delete Array.prototype.toJSON;
           JSON.stringify = original.stringify;
           JSON.parse = original.parse;
         }
         return { results, seen: seen.length, tokenShaped: seen.filter((t) => /[0-9a-f]{64}/.test(t)) };
       }`,
    );
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    assert.deepEqual(outcome.value.results, [
      { list: [1, { two: 2 }], text: 'x' },
      { bytes: [1, 2, 3] },
      'pong',
    ]);
    // The replacements did run, on the page's own arguments.
    assert.ok(outcome.value.seen > 0);
    assert.deepEqual(outcome.value.tokenShaped, []);
  });

  test('the main frame does not leave the own origin and opens no window', async () => {
    const handles = await driver.getAllWindowHandles();
    const written = session.log().length;
    // No window: window.open answers at once with the window it opened, or with none.
    assert.deepEqual(
      await inPage(driver, `async () => window.open('https://example.invalid/', '_blank') === null`),
      { ok: true, value: true },
    );
    await driver.executeScript(`window.location.href = 'https://example.invalid/away';`);
    // The shell writes the navigation down as it turns it away: once the line shows, it cannot
    // happen any more.
    await waitFor('the navigation to be turned away', async () =>
      session
        .log()
        .slice(written)
        .includes('ignored a navigation away from the own origin: https://example.invalid/away'),
    );
    assert.equal(await driver.getCurrentUrl(), 'casement://casement.localhost/index.html');
    assert.deepEqual(await driver.getAllWindowHandles(), handles);
    assert.deepEqual(await invoke('plugin:probe|ping'), { ok: true, value: 'pong' });
  });
});

// Arrays or single-member objects nested `depth` levels around 0, made without recursion.
const nestedInPage = `(depth, objects) => {
  let value = 0;
  for (let i = 0; i < depth; i++) value = objects ? { a: value } : [value];
  return value;
}`;

describe('hostile shapes and sizes', () => {
  test('arguments nest up to 512 levels and no further, as arrays and as objects', async () => {
    const outcome = await inPage(
      driver,
      `async () => {
         const nested = ${nestedInPage};
         const depthOf = (value) => {
           let depth = 0;
           while (typeof value === 'object' && value !== null) {
             value = Array.isArray(value) ? value[0] : value.a;
             depth++;
           }
           return depth;
         };
         const ipc = window.__CORVELANT_IPC__;
         const results = {};
         for (const objects of [false, true]) {
           for (const depth of [511, 512, 513, 5000]) {
             results[(objects ? 'objects ' : 'arrays ') + depth] = await ipc.invoke('echo', nested(depth, objects)).then(
               (value) => ({ depth: depthOf(value) }),
               (error) => ({ error }));
           }
         }
         return results;
       }`,
    );
    const refused = {
      error: 'refused by the page bridge: bridge message arguments nest deeper than 512 levels',
    };
    assert.deepEqual(outcome, {
      ok: true,
      value: {
        'arrays 511': { depth: 511 },
        'arrays 512': { depth: 512 },
        'arrays 513': refused,
        'arrays 5000': refused,
        'objects 511': { depth: 511 },
        'objects 512': { depth: 512 },
        'objects 513': refused,
        'objects 5000': refused,
      },
    });
  });

  test('an event payload at the limit reaches its listener; one level more is refused', async () => {
    await listen('deep');
    const outcome = await inPage(
      driver,
      `async () => {
         const nested = ${nestedInPage};
         const ipc = window.__CORVELANT_IPC__;
         // The payload is one level inside the arguments.
         const emit = (depth) => ipc.invoke('plugin:event|emit', { event: 'deep', payload: nested(depth, false) })
           .then(() => 'emitted', (error) => error);
         return [await emit(511), await emit(512)];
       }`,
    );
    assert.deepEqual(outcome, {
      ok: true,
      value: [
        'emitted',
        'refused by the page bridge: bridge message arguments nest deeper than 512 levels',
      ],
    });
    await waitFor('the deep event', async () => (await receivedCount('deep')).value === 1);
    const depth = await inPage(
      driver,
      `async () => {
         let value = window.received.deep[0].payload, depth = 0;
         while (Array.isArray(value)) { value = value[0]; depth++; }
         return depth;
       }`,
    );
    assert.deepEqual(depth, { ok: true, value: 511 });
  });

  test('a message nested 200,000 levels deep, written by hand, is refused; the program goes on', async () => {
    // Page script can hand the relay any text it likes, past what JSON.stringify could write.
    const outcome = await inPage(
      driver,
      `async () => {
         const depth = 200000;
         const id = 900000001;
         const answer = new Promise((resolve) => {
           window.addEventListener('casement-bridge:answer', (e) => {
             const reply = JSON.parse(e.detail);
             if (reply.id === id) resolve(reply);
           });
         });
         const detail = id + ' {"cmd":"plugin:event|emit","args":{"event":"deep","payload":' +
           '['.repeat(depth) + ']'.repeat(depth) + '}}';
         const taken = !window.dispatchEvent(new CustomEvent('casement-bridge:call', { detail, cancelable: true }));
         return { taken, reply: await answer };
       }`,
    );
    assert.deepEqual(outcome, {
      ok: true,
      value: {
        taken: true,
        reply: {
          id: 900000001,
          ok: false,
          value: 'refused by the page bridge: bridge message arguments nest deeper than 512 levels',
        },
      },
    });
    assert.deepEqual(await invoke('plugin:probe|ping'), { ok: true, value: 'pong' });
  });
});

const count = (text, line) => text.split(line).length - 1;

// What a crash of the web engine, or the out-of-memory killer, does to the page.
function killWebProcesses(of) {
  const pids = of.webProcesses();
  for (const pid of pids) process.kill(Number(pid), 'SIGKILL');
  return pids;
}

// After the web process dies, WebKitWebDriver has ended its session: the harness's page tells
// how it is doing through what the harness writes to standard error (see its index page).
const pagesReady = (log) => count(log, 'bridge harness: page ready ');

describe('a page whose web process ends', () => {
  test('is loaded anew and works; the old document hears nothing more', async () => {
    const ready = pagesReady(session.log());
    await driver.navigate().refresh();
    await waitFor('the page to be ready', async () => pagesReady(session.log()) > ready);
    const written = session.log().length;
    // An emit held after matching the old document's listener until the next document is ready,
    // and a call the old document still waits on.
    assert.deepEqual(await invoke('hold_emit', { event: 'loaded-page', untilReady: true }), {
      ok: true,
      value: 'held',
    });
    await inPage(driver, `async () => { window.__CORVELANT_IPC__.invoke('wait_for_release'); }`);

    const killed = killWebProcesses(session);
    assert.ok(killed.length > 0, 'the program has a web process');
    const since = () => session.log().slice(written);
    // Ready: its bridge call came back, and its subscription was confirmed.
    await waitFor('the page to be loaded anew', async () => pagesReady(since()) > 0, 60000);
    // Emitted after the held event was let go: what was queued before it has arrived too.
    await waitFor('the fresh event', async () => since().includes('bridge harness: heard "fresh"'));
    assert.ok(!since().includes('bridge harness: heard "held"'), since());
    assert.match(since(), /the web process of window main ended: it crashed/);
    assert.ok(!session.webProcesses().some((pid) => killed.includes(pid)));
    const crashed = session;
    session = null;
    await crashed.stop({ pageCrashed: true });
  });

  test('that keeps ending is loaded again a few times, then no more, and says so', async () => {
    const looping = await startSession(harness, { env });
    try {
      const ends = 'the web process of window main ended: it crashed';
      const reloads = 'the page of window main is loaded again';
      for (let round = 1; round <= 4; round += 1) {
        await waitFor(`the page, round ${round}`, async () => pagesReady(looping.log()) >= round, 60000);
        killWebProcesses(looping);
        await waitFor(`end ${round} to be seen`, async () => count(looping.log(), ends) >= round);
      }
      await waitFor('the shell to give up', async () =>
        looping
          .log()
          .includes(
            'the web process of window main ended 4 times within a minute; its page is not loaded again',
          ),
      );
      // Said in the same breath as giving up: no reload can follow.
      assert.equal(count(looping.log(), reloads), 3);
    } finally {
      await looping.stop({ pageCrashed: true });
    }
  });
});

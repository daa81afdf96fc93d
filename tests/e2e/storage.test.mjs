// The page's localStorage survives a restart, kept in the application's own data folder.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { inPage, startSession } from './driver.mjs';

const harness = process.env.HARNESS;

test('a value written in one run is read back in the next', async () => {
  const first = await startSession(harness);
  try {
    const written = await inPage(
      first.driver,
      `async () => { localStorage.setItem('locale', 'zh'); return localStorage.getItem('locale'); }`,
    );
    assert.deepEqual(written, { ok: true, value: 'zh' });
  } finally {
    await first.stop();
  }
  // stop() has waited for WebKit's helper processes, which linger for a moment after the program.
  const second = await startSession(harness);
  try {
    const read = await inPage(second.driver, `async () => localStorage.getItem('locale')`);
    assert.deepEqual(read, { ok: true, value: 'zh' });
  } finally {
    await second.stop();
  }
  if (process.env.XDG_DATA_HOME) {
    assert.ok(existsSync(path.join(process.env.XDG_DATA_HOME, 'com.corvelant.harness')));
  }
});

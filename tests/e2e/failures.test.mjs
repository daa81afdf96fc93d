// Without FFmpeg on the program's search path a conversion ends in the failed box with the
// fixed text, and no output file appears.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  chooseFile, generate, makeUser, outcome, showScreen, startProgram, stopProgram, watchStatus,
} from './program.mjs';

const user = makeUser('failures');
let session;

before(async () => {
  // A search path that holds nothing at all.
  const empty = path.join(user.root, 'empty-bin');
  mkdirSync(empty);
  session = await startProgram(user, { env: { PATH: empty } });
});
after(async () => {
  if (session) await stopProgram(session);
  user.cleanup();
});

test('no FFmpeg on PATH: the failed box with the fixed text', async () => {
  const { driver } = session;
  const input = await generate(user, 'tone.wav', ['-f', 'lavfi', '-i', 'sine=duration=2']);
  await showScreen(driver, 'audio');
  await chooseFile(driver, input);
  await watchStatus(driver);
  await driver.findElement(By.css('.conversion-btn')).click();
  const result = await outcome(driver, { timeout: 30000 });
  assert.deepEqual(result, {
    state: 'failed',
    text: '转换失败: FFmpeg not found. Please install FFmpeg to use this feature.',
  });
  assert.equal(await driver.findElement(By.css('.status-inline.error .status-text')).getText(),
    'Conversion Failed');
  assert.equal(existsSync(path.join(user.home, 'tone.mp3')), false);
  assert.equal(await driver.findElement(By.css('.conversion-btn')).isEnabled(), true);
});

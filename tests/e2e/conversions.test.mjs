// Each screen converts a generated file picked in the native dialog, with the percentage moving
// before the completed box, the right file on disk and its folder opened by the default handler;
// a long conversion is cancelled.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { inPage } from './driver.mjs';
import {
  chooseFile, chooseFormat, generate, makeUser, outcome, percentages, probe, screenshot, showScreen,
  startProgram, statusSeen, stopProgram, waitFor, watchStatus,
} from './program.mjs';

const user = makeUser('conversions');
let session;

before(async () => {
  session = await startProgram(user);
});
after(async () => {
  if (session) await stopProgram(session);
  user.cleanup();
});

// Inputs long enough that FFmpeg reports progress a few times before it ends.
const cases = [
  {
    screen: 'audio', prefix: 'audio-format-', format: 'ogg',
    input: ['tone.flac', ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=300']],
    output: 'tone.ogg', container: 'ogg', streams: ['audio'],
  },
  {
    screen: 'video', prefix: 'video-format-', format: 'mkv',
    input: ['clip.avi', ['-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=20',
      '-c:v', 'mpeg4', '-q:v', '5']],
    output: 'clip.mkv', container: 'matroska,webm', streams: ['video'],
  },
  {
    screen: 'videoAudio', prefix: 'audio-format-', format: 'mp3',
    input: ['talk.mkv', ['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=5:duration=400',
      '-f', 'lavfi', '-i', 'sine=duration=400', '-c:v', 'mpeg4', '-c:a', 'flac', '-shortest']],
    output: 'talk_audio.mp3', container: 'mp3', streams: ['audio'],
  },
];

// The width of the icon in an icon-only button: without its glyph the button is an empty box.
async function iconWidth(driver, button) {
  return driver.executeScript(
    'return document.querySelector(arguments[0] + " i.bi").getBoundingClientRect().width', button);
}

for (const c of cases) {
  test(`the ${c.screen} screen converts ${c.input[0]} to ${c.output}`, async () => {
    const { driver } = session;
    const input = await generate(user, c.input[0], c.input[1]);
    await showScreen(driver, c.screen);
    await chooseFile(driver, input);
    await chooseFormat(driver, c.prefix, c.format);
    await watchStatus(driver);
    await driver.findElement(By.css('.conversion-btn')).click();

    const result = await outcome(driver);
    const expected = path.join(user.home, c.output);
    assert.deepEqual(result, { state: 'completed', path: expected });
    const seen = await statusSeen(driver);
    const shown = percentages(seen.slice(0, seen.indexOf('completed')));
    assert.ok(shown.some((p) => p > 0 && p < 100), `no percentage moved: ${JSON.stringify(seen)}`);
    // The percentage only goes forwards.
    assert.deepEqual(shown, [...shown].sort((a, b) => a - b), JSON.stringify(seen));

    assert.ok(statSync(expected).size > 0);
    assert.deepEqual(await probe(expected), { format: c.container, streams: c.streams });

    assert.ok((await iconWidth(driver, '.status-inline.success button')) > 0);
    await screenshot(driver, `completed-${c.screen}`);
    const openedBefore = user.opened().length;
    await driver.findElement(By.css('.status-inline.success button')).click();
    const opened = await waitFor('the folder at the default handler', async () =>
      user.opened().length > openedBefore && user.opened()[openedBefore]);
    assert.equal(opened.replace(/^file:\/\//, '').replace(/\/$/, ''), user.home);
  });
}

test('a folder outside the opener scope is refused and nothing is opened', async () => {
  const openedBefore = user.opened().length;
  const answer = await inPage(
    session.driver,
    `async () => window.__CORVELANT_IPC__.invoke('plugin:opener|open_path', { path: '/etc' })`,
  );
  assert.equal(answer.ok, false);
  assert.match(String(answer.error), /\/etc/);
  assert.equal(user.opened().length, openedBefore);
});

// FFmpeg processes whose command line names `file` (the program passes paths as file: URLs, so
// that no name is taken for an option or another protocol).
function ffmpegsWriting(file) {
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return path.basename(argv[0]) === 'ffmpeg' && (argv.includes(file) || argv.includes(`file:${file}`));
    } catch {
      return false;
    }
  });
}

test('cancel stops a long conversion and says so', async () => {
  const { driver } = session;
  const input = await generate(user, 'long.avi', ['-f', 'lavfi', '-i',
    'testsrc=size=640x360:rate=25:duration=180', '-c:v', 'mpeg4', '-q:v', '5']);
  const output = path.join(user.home, 'long.mp4');
  await showScreen(driver, 'video');
  await chooseFile(driver, input);
  await chooseFormat(driver, 'video-format-', 'mp4');
  await watchStatus(driver);
  await driver.findElement(By.css('.conversion-btn')).click();
  await waitFor('a percentage above 0', async () =>
    percentages(await statusSeen(driver)).some((p) => p > 0), { timeout: 60000 });
  assert.equal(ffmpegsWriting(output).length, 1);
  assert.ok((await iconWidth(driver, '.status-inline.converting button')) > 0);
  await screenshot(driver, 'converting');

  await driver.findElement(By.css('.status-inline.converting button')).click();
  const result = await outcome(driver, { timeout: 30000 });
  assert.deepEqual(result, { state: 'failed', text: '转换失败: The conversion was cancelled' });
  await screenshot(driver, 'failed');
  await waitFor('FFmpeg to end', async () => ffmpegsWriting(output).length === 0, { timeout: 15000 });
  assert.equal(await driver.findElements(By.css('.status-inline.converting')).then((e) => e.length), 0);
  assert.equal(await driver.findElement(By.css('.conversion-btn')).isEnabled(), true);
});

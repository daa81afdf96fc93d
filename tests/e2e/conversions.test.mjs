// Each screen converts a generated file picked in the native dialog, with the percentage moving
// before the completed box, the right file on disk and its folder opened by the default handler;
// a long conversion is cancelled and started again at once; a conversion left on one screen goes
// on while another screen cancels its own.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { inPage } from './driver.mjs';
import {
  chooseFile, chooseFormat, ffmpegsReading, generate, makeUser, outcome, percentages, probe,
  screenshot, showScreen, startConverting, startProgram, statusSeen, stopProgram, temporaryFiles,
  waitFor, watchStatus,
} from './program.mjs';

const run = promisify(execFile);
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

test('a path longer than the system takes is refused at once with a short text', async () => {
  const openedBefore = user.opened().length;
  const answers = await inPage(
    session.driver,
    `async (home) => {
       const outcome = async (args) => window.__CORVELANT_IPC__.invoke(
         'plugin:opener|' + args.cmd, { path: args.path }).then(() => 'opened', String);
       const path = home + '/a'.repeat(500000);
       return [await outcome({ cmd: 'open_path', path }),
               await outcome({ cmd: 'reveal_item_in_dir', path })];
     }`,
    user.home,
  );
  assert.equal(answers.ok, true, String(answers.error));
  const bytes = user.home.length + 1000000;
  for (const [action, text] of [['open path', answers.value[0]], ['reveal', answers.value[1]]]) {
    assert.equal(text, `Cannot ${action} ${(user.home + '/a'.repeat(24)).slice(0, 48)}\u2026: it ` +
      `is ${bytes} bytes long, and the system takes paths of at most 4095 bytes`);
  }
  assert.equal(user.opened().length, openedBefore);
});

// FFmpeg stops after an accepted cancel in a moment, not at once: until it has, the screen stays
// busy, and Convert pressed the moment it can be starts a conversion whose outcome is its own.
test('cancel leaves the older file alone, and Convert right after it converts anew', async () => {
  const { driver } = session;
  const input = await generate(user, 'long.avi', ['-f', 'lavfi', '-i',
    'testsrc=size=640x360:rate=25:duration=180', '-c:v', 'mpeg4', '-q:v', '5']);
  const output = path.join(user.home, 'long.mp4');
  writeFileSync(output, 'an earlier conversion');
  await showScreen(driver, 'video');
  await chooseFile(driver, input);
  await chooseFormat(driver, 'video-format-', 'mp4');
  await watchStatus(driver);
  // At no moment may two FFmpeg processes work on the one output.
  let most = 0;
  const sampler = setInterval(() => {
    most = Math.max(most, ffmpegsReading(input).length);
  }, 50);
  try {
    const convert = await driver.findElement(By.css('.conversion-btn'));
    await convert.click();
    await waitFor('a percentage above 0', async () =>
      percentages(await statusSeen(driver)).some((p) => p > 0), { timeout: 60000 });
    assert.equal(ffmpegsReading(input).length, 1);
    assert.ok((await iconWidth(driver, '.status-inline.converting button')) > 0);
    await screenshot(driver, 'converting');

    await driver.findElement(By.css('.status-inline.converting button')).click();
    await waitFor('Convert to be enabled again', async () => convert.isEnabled(),
      { timeout: 30000, interval: 20 });
    // Enabled only once the cancelled call has settled: FFmpeg is gone and nothing was written.
    assert.deepEqual(await outcome(driver, { timeout: 1000 }),
      { state: 'failed', text: '转换失败: The conversion was cancelled' });
    await screenshot(driver, 'failed');
    assert.equal(ffmpegsReading(input).length, 0);
    assert.equal(readFileSync(output, 'utf8'), 'an earlier conversion');
    assert.deepEqual(temporaryFiles(user.home), []);

    await convert.click();
    await waitFor('the converting box of the new conversion', async () =>
      (await driver.findElements(By.css('.status-inline.error'))).length === 0);
    assert.deepEqual(await outcome(driver), { state: 'completed', path: output });
  } finally {
    clearInterval(sampler);
  }
  assert.equal(most, 1);
  const seen = await statusSeen(driver);
  // Between the first Convert and the last outcome the screen never looked idle.
  assert.ok(!seen.slice(seen.findIndex((s) => s.startsWith('Converting'))).includes(''),
    JSON.stringify(seen));
  assert.deepEqual(await probe(output), { format: 'mov,mp4,m4a,3gp,3g2,mj2', streams: ['video'] });
  assert.deepEqual(temporaryFiles(user.home), []);
});

// Cancel pressed the moment it shows, before the page has even had the subscription confirmed
// and so before the conversion request has left it: the conversion is stopped all the same.
test('a cancel pressed as soon as it shows stops the conversion before FFmpeg converts', async () => {
  const { driver } = session;
  const input = await generate(user, 'quick.avi', ['-f', 'lavfi', '-i',
    'testsrc=size=320x240:rate=25:duration=30', '-c:v', 'mpeg4', '-q:v', '5']);
  const output = path.join(user.home, 'quick.mkv');
  await showScreen(driver, 'video');
  await chooseFile(driver, input);
  await chooseFormat(driver, 'video-format-', 'mkv');
  await watchStatus(driver);
  let most = 0;
  const sampler = setInterval(() => {
    most = Math.max(most, ffmpegsReading(input).length);
  }, 20);
  try {
    // Both presses from inside the page: the second lands as soon as the page has drawn the
    // button, sooner than any round trip through the driver could.
    const pressed = await inPage(driver, `async () => {
      const convert = document.querySelector('.conversion-btn');
      const shown = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          const cancel = document.querySelector('.status-inline.converting button');
          if (!cancel) return;
          observer.disconnect();
          cancel.click();
          resolve(true);
        });
        observer.observe(document.body, { subtree: true, childList: true });
      });
      convert.click();
      return shown;
    }`);
    assert.deepEqual(pressed, { ok: true, value: true });
    assert.deepEqual(await outcome(driver, { timeout: 60000 }),
      { state: 'failed', text: '转换失败: The conversion was cancelled' });
  } finally {
    clearInterval(sampler);
  }
  assert.equal(most, 0, 'an FFmpeg converted the file');
  assert.equal(ffmpegsReading(input).length, 0);
  assert.equal(existsSync(output), false);
  assert.deepEqual(temporaryFiles(user.home), []);
});

async function durationOf(file) {
  const { stdout } = await run('ffprobe', [
    '-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file,
  ]);
  return Number(stdout.trim());
}

test('a conversion left on another screen goes on to its end when this screen cancels its own', async () => {
  const { driver } = session;
  // Forty minutes of a small picture and a tone: long to convert, quick to make.
  const video = await generate(user, 'talk.mkv', ['-f', 'lavfi', '-i',
    'testsrc=size=160x120:rate=1:duration=2400', '-f', 'lavfi', '-i', 'sine=duration=2400',
    '-c:v', 'mpeg4', '-c:a', 'flac', '-shortest']);
  const audio = await generate(user, 'hum.flac', ['-f', 'lavfi', '-i', 'sine=duration=1800']);
  await startConverting(driver, { screen: 'video', prefix: 'video-format-', format: 'mp4', input: video });
  assert.equal(ffmpegsReading(video).length, 1);
  await startConverting(driver, { screen: 'audio', prefix: 'audio-format-', format: 'ogg', input: audio });
  assert.equal(ffmpegsReading(audio).length, 1);
  // On a very fast machine the video may be done by now; then only its result can be checked.
  const videoRunning = ffmpegsReading(video).length === 1;

  await driver.findElement(By.css('.status-inline.converting button')).click();
  assert.deepEqual(await outcome(driver, { timeout: 30000 }),
    { state: 'failed', text: '转换失败: The conversion was cancelled' });
  assert.equal(ffmpegsReading(audio).length, 0);
  if (videoRunning) assert.equal(ffmpegsReading(video).length, 1, 'the video conversion was stopped');

  await waitFor('the video conversion to end', async () => ffmpegsReading(video).length === 0,
    { timeout: 300000, interval: 500 });
  const output = path.join(user.home, 'talk.mp4');
  assert.deepEqual(await probe(output),
    { format: 'mov,mp4,m4a,3gp,3g2,mj2', streams: ['audio', 'video'] });
  assert.ok(Math.abs((await durationOf(output)) - 2400) < 2, 'the video was converted to its end');
  assert.equal(existsSync(path.join(user.home, 'hum.ogg')), false);
  assert.deepEqual(temporaryFiles(user.home), []);
});

// Drives the real program (its embedded page, real FFmpeg, the native file dialog) the way a
// person would, for the end-to-end tests. Every user gets a private home and XDG folders with a
// recording stand-in for the system's default handler.
import { execFile } from 'node:child_process';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { startSession } from './driver.mjs';

const run = promisify(execFile);

export const programPath = process.env.CORVELANT;
const driverCommand = '/usr/bin/WebKitWebDriver';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it gives something truthy; the deadline is generous because the machines
// that run this are shared. Deadlines here and in the other helpers run on the monotonic clock:
// a wall clock set forward while a test waits must not end the wait early.
export async function waitFor(what, probe, { timeout = 30000, interval = 100 } = {}) {
  const deadline = performance.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (performance.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

export function makeUser(label) {
  const root = mkdtempSync(path.join(os.tmpdir(), `corvelant-e2e-${label}-`));
  const dirs = {
    home: path.join(root, 'home'),
    data: path.join(root, 'data'),
    config: path.join(root, 'config'),
    cache: path.join(root, 'cache'),
    runtime: path.join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  mkdirSync(path.join(dirs.data, 'applications'), { recursive: true });

  const record = path.join(root, 'opened.txt');
  const script = path.join(root, 'fake-open.sh');
  writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${record}'; done\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    path.join(dirs.data, 'applications', 'fake-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Open\nExec=${script} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/https;x-scheme-handler/http;inode/directory;\n',
  );
  writeFileSync(
    path.join(dirs.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-open.desktop\n' +
      'x-scheme-handler/http=fake-open.desktop\ninode/directory=fake-open.desktop\n',
  );

  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    LANG: 'en_US.UTF-8',
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
  };
  // No session bus and no portal: the native chooser falls back to GTK's own dialog.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.GTK_USE_PORTAL;
  delete env.LC_ALL;

  return {
    root,
    home: dirs.home,
    env,
    // What the default handler was asked to open, one entry per request.
    opened() {
      if (!existsSync(record)) return [];
      return readFileSync(record, 'utf8').split('\n').filter(Boolean);
    },
    cleanup() {
      rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 500 });
    },
  };
}

// Writes a media file into the user's home with FFmpeg's generated sources.
export async function generate(user, name, args) {
  const file = path.join(user.home, name);
  await run('ffmpeg', ['-v', 'error', '-y', ...args, file], { timeout: 120000 });
  return file;
}

export async function probe(file) {
  const { stdout } = await run('ffprobe', [
    '-v', 'error', '-show_entries', 'format=format_name:stream=codec_type', '-of', 'json', file,
  ]);
  const parsed = JSON.parse(stdout);
  return {
    format: parsed.format.format_name,
    streams: parsed.streams.map((s) => s.codec_type).sort(),
  };
}

// Starts the program through WebKitWebDriver and waits for the page to be mounted.
export async function startProgram(user, { env = {} } = {}) {
  const session = await startSession(programPath, {
    env: { ...user.env, ...env },
    command: driverCommand,
  });
  try {
    await waitFor('the page to mount', async () =>
      (await session.driver.findElements(By.css('.sidebar .menu-item'))).length === 4);
  } catch (error) {
    await session.stop().catch(() => {});
    throw error;
  }
  return session;
}

// Ends the program and waits for all its processes, so that a next run finds its stored data free.
export async function stopProgram(session) {
  await session.stop();
}

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 30000 });
  return stdout.trim();
}

// The visible windows of that exact name. xdotool search walks the server's whole window tree and
// dies with an X error (BadWindow) when a window goes while it walks: that is no answer, so it
// throws and waitFor asks again. Finding nothing is an answer: exit code 1 and no output at all.
async function visibleWindows(name) {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', `^${name}$`)).split('\n').filter(Boolean);
  } catch (error) {
    if (error.code === 1 && error.stdout === '' && error.stderr === '') return [];
    throw error;
  }
}

export async function windowNamed(name) {
  return waitFor(`a window named ${name}`, async () => (await visibleWindows(name))[0]);
}

// Answers the native open dialog as a person would: the location field, the path, Return. The
// keys reach the dialog in the order sent once it has the focus, and GTK takes each before the
// next, so nothing waits between them. The open dialog's Open button is enabled from the start,
// so Return right after the path is taken.
export async function answerFileDialog(file) {
  const dialog = await windowNamed('Open File');
  await xdotool('windowfocus', '--sync', dialog);
  await xdotool('key', '--clearmodifiers', 'ctrl+l');
  await xdotool('type', '--delay', '20', file);
  await xdotool('key', 'Return');
  await waitFor('the dialog to close', async () => (await visibleWindows('Open File')).length === 0);
}

const screens = { audio: 0, video: 1, videoAudio: 2, about: 3 };

export async function showScreen(driver, screen) {
  const items = await driver.findElements(By.css('.sidebar .menu-item'));
  await items[screens[screen]].click();
  await waitFor(`the ${screen} screen`, async () => {
    const active = await driver.findElements(By.css('.sidebar .menu-item.active'));
    return active.length === 1 && (await items[screens[screen]].getAttribute('class')).includes('active');
  });
}

export async function heading(driver) {
  return driver.findElement(By.css('.main-content h2')).getText();
}

export async function chooseFile(driver, file) {
  await driver.findElement(By.css('.select-btn')).click();
  await answerFileDialog(file);
  await waitFor('the chosen path in the file field', async () =>
    (await driver.findElement(By.css('.file-input-wrapper input')).getAttribute('value')) === file);
}

export async function chooseFormat(driver, prefix, key) {
  await driver.findElement(By.css(`label[for="${prefix}${key}"]`)).click();
  await waitFor(`format ${key} chosen`, async () =>
    driver.findElement(By.id(`${prefix}${key}`)).isSelected());
}

// Records every state the status area passes through, from inside the page, so that a
// percentage shown for a moment between two polls is not missed.
export async function watchStatus(driver) {
  await driver.executeScript(`
    window.__statusSeen = [];
    const note = () => {
      const seen = window.__statusSeen;
      const busy = document.querySelector('.status-inline.converting .status-text');
      const done = document.querySelector('.status-inline.success');
      const failed = document.querySelector('.status-inline.error');
      const now = done ? 'completed' : failed ? 'failed' : busy ? busy.textContent.trim() : '';
      if (seen[seen.length - 1] !== now) seen.push(now);
    };
    window.__statusObserver?.disconnect();
    window.__statusObserver = new MutationObserver(note);
    window.__statusObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
  `);
}

export async function statusSeen(driver) {
  return driver.executeScript('return window.__statusSeen.slice()');
}

// Waits for the completed or failed box and says which, with its texts.
export async function outcome(driver, { timeout = 180000 } = {}) {
  return waitFor(
    'the conversion to end',
    async () => {
      const done = await driver.findElements(By.css('.status-inline.success'));
      if (done.length) {
        return { state: 'completed', path: await done[0].findElement(By.css('.path-text')).getText() };
      }
      const failed = await driver.findElements(By.css('.status-inline.error'));
      if (failed.length) {
        return { state: 'failed', text: await failed[0].findElement(By.css('.error-text')).getText() };
      }
      return null;
    },
    { timeout, interval: 200 },
  );
}

// The percentages shown while converting, in order.
export function percentages(seen) {
  return seen.map((s) => /\((\d+)%\)/.exec(s)).filter(Boolean).map((m) => Number(m[1]));
}

export async function screenshot(driver, name) {
  const dir = process.env.SCREENSHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  // The picture is the page as last drawn: wait for its fonts, and for it to be drawn with them.
  await driver.executeAsyncScript(`const done = arguments[0];
    document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`);
  const file = path.join(dir, `${name}.png`);
  if (process.env.CORVELANT_RENDERING === 'cpu') {
    // The engine never answers WebDriver's screenshot of a view painted on the CPU; the X server
    // holds what the window shows.
    await run('import', ['-window', await windowNamed('Corvelant'), `png:${file}`], { timeout: 30000 });
    return;
  }
  writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
}

// FFmpeg processes reading `file` (the program passes paths as file: URLs, so that no name is
// taken for an option or another protocol).
export function ffmpegsReading(file) {
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return path.basename(argv[0]) === 'ffmpeg' && argv.includes(`file:${file}`);
    } catch {
      return false;
    }
  });
}

// The files conversions write before their result takes the output name, still in `dir`.
export function temporaryFiles(dir) {
  return readdirSync(dir).filter((name) => name.includes('.corvelant-'));
}

// Waits until process `pid` has ended: gone, or a zombie that its parent has not reaped yet.
export async function processEnded(pid, { timeout = 30000 } = {}) {
  await waitFor(`process ${pid} to end`, async () => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
    } catch {
      return true;
    }
  }, { timeout });
}

// Starts a conversion on `screen` as a person would and waits until its FFmpeg runs and the
// screen shows some progress. Events carry no conversion, so with another conversion running
// the percentage alone does not say that this one has started.
export async function startConverting(driver, { screen, prefix, format, input }) {
  await showScreen(driver, screen);
  await chooseFile(driver, input);
  await chooseFormat(driver, prefix, format);
  await watchStatus(driver);
  await driver.findElement(By.css('.conversion-btn')).click();
  await waitFor('FFmpeg converting the file', async () => ffmpegsReading(input).length === 1,
    { timeout: 60000 });
  await waitFor('a percentage above 0', async () =>
    percentages(await statusSeen(driver)).some((p) => p > 0), { timeout: 60000 });
}

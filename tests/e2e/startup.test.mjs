// The program as it starts: its window, the first screen, the screens in both languages, the
// language remembered across a restart, the About links and a command the page may not call.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { inPage } from './driver.mjs';
import {
  heading, makeUser, screenshot, showScreen, sleep, startProgram, stopProgram, waitFor,
  windowNamed, xdotool,
} from './program.mjs';

const user = makeUser('startup');
let session;

before(async () => {
  session = await startProgram(user);
});
after(async () => {
  if (session) await stopProgram(session);
  user.cleanup();
});

test('the window is titled Corvelant, 1200x800, no smaller, showing the audio screen', async () => {
  const { driver } = session;
  const window = await windowNamed('Corvelant');
  assert.equal(await xdotool('getwindowname', window), 'Corvelant');
  assert.match(await xdotool('getwindowgeometry', window), /Geometry: 1200x800/);
  const rect = await driver.manage().window().getRect();
  assert.deepEqual([rect.width, rect.height], [1200, 800]);
  // Nothing enforces the minimum without a window manager; the hints are what one would obey.
  const hints = execFileSync('xprop', ['-id', window, 'WM_NORMAL_HINTS'], { encoding: 'utf8' });
  assert.match(hints, /program specified minimum size: 1200 by 800/);

  assert.equal(await heading(driver), 'Audio Conversion');
  const active = await driver.findElement(By.css('.sidebar .menu-item.active')).getText();
  assert.equal(active, 'Audio Conversion');
});

test('the page is drawn with its own styles: sidebar, selected format, disabled Convert', async () => {
  const { driver } = session;
  await showScreen(driver, 'audio');
  const styles = await inPage(driver, `async () => {
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    const convert = document.querySelector('.conversion-btn');
    return {
      sidebarWidth: style('.sidebar').width,
      selectedFormat: style('input[name="audioFormat"]:checked + .format-label').backgroundColor,
      otherFormat: style('input[name="audioFormat"]:not(:checked) + .format-label').backgroundColor,
      convertDisabled: convert.disabled,
      convertOpacity: style('.conversion-btn').opacity,
    };
  }`);
  assert.deepEqual(styles, {
    ok: true,
    value: {
      sidebarWidth: '220px',
      selectedFormat: 'rgb(67, 97, 238)',
      otherFormat: 'rgb(241, 245, 249)',
      convertDisabled: true,
      convertOpacity: '0.6',
    },
  });
});

test('a command key outside the page permissions is refused with the ACL text', async () => {
  const outcome = await inPage(
    session.driver,
    `async () => window.__CORVELANT_IPC__.invoke('plugin:fs|read_file', { path: '/etc/hostname' })`,
  );
  assert.deepEqual(outcome, { ok: false, error: 'Command plugin:fs|read_file not allowed by ACL' });
});

test('the About links go to the default handler and the page stays on About', async () => {
  const { driver } = session;
  await showScreen(driver, 'about');
  const before = await driver.getCurrentUrl();
  const links = await driver.findElements(By.css('a.link-url'));
  assert.equal(links.length, 2);
  for (const link of links) await link.click();
  await waitFor('both addresses at the handler', async () => user.opened().length >= 2);
  // The web view hands over the link's address in its normal form.
  assert.deepEqual(user.opened(), ['https://corvelant.com/', 'https://github.com/corvelant/corvelant']);
  assert.equal(await heading(driver), 'About Corvelant');
  assert.equal(await driver.getCurrentUrl(), before);
  assert.equal((await driver.getAllWindowHandles()).length, 1);
});

const screens = [
  ['audio', 'Audio Conversion', '音频格式转换'],
  ['video', 'Video Conversion', '视频格式转换'],
  ['videoAudio', 'Extract Audio from Video', '视频分离音频'],
  ['about', 'About Corvelant', '关于 Corvelant'],
];

test('the page loads everything from its own origin, its icon font included', async () => {
  const { driver } = session;
  // The sidebar's icons make the page load the font by itself; nothing here asks for it.
  await waitFor('the icon font to load', async () => driver.executeScript(
    "return [...document.fonts].some((face) => face.status === 'loaded')"));
  const page = await inPage(driver, `async () => {
    const sheets = [...document.styleSheets];
    const rules = sheets.flatMap((sheet) => [...sheet.cssRules].map((rule) => [sheet, rule]));
    return {
      origin: location.origin,
      // The web view keeps no resource timing entry for an answer of the program's own scheme
      // (nor for a load that failed): these hold the navigation and anything fetched from afar.
      timed: [
        ...performance.getEntriesByType('navigation'),
        ...performance.getEntriesByType('resource'),
      ].map((entry) => entry.name),
      // So also everything the document and its style sheets name for loading.
      named: [
        ...[...document.querySelectorAll('[src], [href]:not(a)')].map((e) => e.src || e.href),
        ...sheets.map((sheet) => sheet.href).filter(Boolean),
        ...rules.filter(([, rule]) => rule instanceof CSSImportRule).map(([, rule]) => rule.href),
      ],
      fontSources: rules
        .filter(([, rule]) => rule instanceof CSSFontFaceRule)
        .flatMap(([sheet, rule]) => [...rule.style.getPropertyValue('src').matchAll(/url\\("?([^")]+)/g)]
          .map((m) => new URL(m[1], sheet.href).href)),
      fonts: [...document.fonts].map((face) => [face.family.replace(/"/g, ''), face.status]),
    };
  }`);
  assert.equal(page.ok, true, JSON.stringify(page));
  const { origin, timed, named, fontSources, fonts } = page.value;
  assert.deepEqual(timed.slice(0, 1), [`${origin}/index.html`]);
  // By scheme and host: URL gives no origin of its own for a scheme that is not a web one.
  const own = new URL(origin);
  const foreign = [...timed, ...named, ...fontSources].filter((address) => {
    const url = new URL(address);
    return url.protocol !== own.protocol || url.host !== own.host;
  });
  assert.deepEqual(foreign, [], origin);
  assert.deepEqual(fontSources, [`${origin}/assets/bootstrap-icons.woff2`]);
  assert.deepEqual(fonts, [['bootstrap-icons', 'loaded']]);

  // Every icon on every screen has a glyph of some width: without one it is drawn as nothing.
  for (const [screen] of screens) {
    await showScreen(driver, screen);
    const empty = await driver.executeScript(`
      return [...document.querySelectorAll('i.bi')]
        .filter((icon) => !(parseFloat(getComputedStyle(icon, '::before').width) > 0))
        .map((icon) => icon.className);`);
    assert.deepEqual(empty, [], screen);
  }
});

async function chooseLanguage(driver, value) {
  await driver.findElement(By.css(`.language-selector select option[value="${value}"]`)).click();
  await waitFor(`language ${value}`, async () =>
    (await driver.findElement(By.css('.language-selector select')).getAttribute('value')) === value);
}

test('every screen in English and Chinese; the choice survives a restart', async () => {
  for (const [lang, index] of [['en', 1], ['zh', 2]]) {
    await chooseLanguage(session.driver, lang);
    for (const entry of screens) {
      await showScreen(session.driver, entry[0]);
      await waitFor(`${entry[0]} heading in ${lang}`, async () =>
        (await heading(session.driver)) === entry[index]);
      // The menu's 0.2 s style transitions finish before the picture.
      await sleep(800);
      await screenshot(session.driver, `${entry[0]}-${lang}`);
    }
  }
  assert.equal(
    await session.driver.executeScript("return localStorage.getItem('locale')"), 'zh');

  await stopProgram(session);
  session = await startProgram(user);
  assert.equal(await heading(session.driver), '音频格式转换');
  assert.equal(
    await session.driver.findElement(By.css('.sidebar .menu-item.active')).getText(), '音频格式转换');
  assert.equal(
    await session.driver.findElement(By.css('.language-selector select')).getAttribute('value'), 'zh');
});

// @vitest-environment node
import { execFile } from 'node:child_process'
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join, posix, relative } from 'node:path'
import { promisify } from 'node:util'
import { Window } from 'happy-dom'
import { build } from 'vite'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import iconFont from '../scripts/icon-font.js'

const run = promisify(execFile)
const uiDir = new URL('..', import.meta.url).pathname
const iconPackage = join(uiDir, 'node_modules/bootstrap-icons')

const ASSET_KEYS = [
  '/assets/bootstrap-icons.woff2',
  '/assets/corvelant-logo-Bz8ZOxJv.png',
  '/assets/index-BMvVDoXz.js',
  '/assets/index-CO9ZH4_0.css',
  '/index.html',
  '/vite.svg',
]

async function filesUnder(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true })
  return entries
    .filter((e) => e.isFile())
    .map((e) => '/' + relative(dir, join(e.parentPath, e.name)))
    .sort()
}

// The same command the program's build runs, outside the test runner's NODE_ENV=test, which
// would make Vite build the development variant.
async function buildPage(outDir) {
  const env = Object.fromEntries(
    Object.entries(process.env).filter(([name]) => name !== 'NODE_ENV' && !name.startsWith('VITEST')),
  )
  await run('npm', ['run', 'build', '--', '--outDir', outDir, '--emptyOutDir'], { cwd: uiDir, env })
}

let outDir
let html
let css
let js
beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'corvelant-page-'))
  await buildPage(outDir)
  html = await readFile(join(outDir, 'index.html'), 'utf8')
  css = await readFile(join(outDir, 'assets/index-CO9ZH4_0.css'), 'utf8')
  js = await readFile(join(outDir, 'assets/index-BMvVDoXz.js'), 'utf8')
}, 120_000)

afterAll(async () => {
  await rm(outDir, { recursive: true, force: true })
})

describe('production build', () => {
  it('writes exactly the six embedded files', async () => {
    expect(await filesUnder(outDir)).toEqual(ASSET_KEYS)
  })

  it('writes the page shell element by element', () => {
    expect(html.startsWith('<!doctype html>')).toBe(true)
    const document = new Window().document
    document.write(html)
    expect(document.documentElement.getAttribute('lang')).toBe('en')
    const head = [...document.head.children].map((e) => [
      e.tagName.toLowerCase(),
      Object.fromEntries([...e.attributes].map((a) => [a.name, a.value])),
    ])
    expect(head).toEqual([
      ['meta', { charset: 'UTF-8' }],
      ['link', { rel: 'icon', type: 'image/svg+xml', href: '/vite.svg' }],
      ['meta', { name: 'viewport', content: 'width=device-width, initial-scale=1.0' }],
      ['title', {}],
      ['script', { type: 'module', crossorigin: '', src: '/assets/index-BMvVDoXz.js' }],
      ['link', { rel: 'stylesheet', crossorigin: '', href: '/assets/index-CO9ZH4_0.css' }],
    ])
    expect(document.title).toBe('Corvelant - 音视频转换工具')
    expect(document.body.innerHTML.trim()).toBe('<div id="app"></div>')
  })

  it('puts the components first, then the page-wide rules, then the toolkit', () => {
    const at = (needle) => {
      const index = css.indexOf(needle)
      expect(index, needle).toBeGreaterThanOrEqual(0)
      return index
    }
    const order = [
      at('.sidebar[data-v-'),
      at('.conversion-container[data-v-'),
      at('.about-container[data-v-'),
      at('.app-container{'),
      at('--bs-blue'),
    ]
    expect(order).toEqual([...order].sort((a, b) => a - b))
    // The disabled Convert button and the clipping track, as they must reach the web view.
    expect(css).toMatch(/\.conversion-btn\[data-v-[0-9a-f]+\]:disabled\{opacity:\.6\}/)
    expect(css).toMatch(/\.progress-bar\[data-v-[0-9a-f]+\]\{[^}]*overflow:hidden/)
  })

  it('carries the version and no module-preload polyfill in the one script', () => {
    expect(js).toMatch(/[`'"]0\.1\.0[`'"]/)
    // A production build: no development warnings, no source file names.
    expect(js).not.toContain('[Vue warn]')
    expect(js).not.toContain('__file')
    expect(js).not.toContain('__APP_VERSION__')
    expect(js).not.toContain('modulepreload')
    expect(js).not.toMatch(/import\(/)
  })

  it('embeds the logo as a 560 by 562 RGBA PNG', async () => {
    const png = await readFile(join(outDir, 'assets/corvelant-logo-Bz8ZOxJv.png'))
    expect(png.subarray(1, 4).toString()).toBe('PNG')
    expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25]]).toEqual([560, 562, 8, 6])
  })
})

// The icon classes named in the built script, where every class the page can set stands in full.
function iconsInScript() {
  const names = [...js.matchAll(/(?<![\w-])bi-([a-z0-9]+(?:-[a-z0-9]+)*)/g)].map((m) => m[1])
  return [...new Set(names)].sort()
}

// The codepoints the font maps, as fonttools reads them.
async function fontCodepoints(file) {
  const { stdout } = await run('ttx', ['-q', '-t', 'cmap', '-o', '-', file])
  const codes = [...stdout.matchAll(/<map code="0x([0-9a-f]+)"/g)].map((m) => parseInt(m[1], 16))
  return [...new Set(codes)].sort((a, b) => a - b)
}

describe('icon font', () => {
  it('draws exactly the icons the page names, from a font cut down to their glyphs', async () => {
    const codepoints = JSON.parse(
      await readFile(join(iconPackage, 'font/bootstrap-icons.json'), 'utf8'),
    )
    const names = iconsInScript()
    expect(names).toContain('x-circle') // the Cancel button's only content
    expect(names).toContain('arrow-right-circle') // only in a class the script picks
    const rules = Object.fromEntries(
      [...css.matchAll(/\.bi-([a-z0-9-]+)::before\{content:"\\([0-9a-f]+)"\}/g)].map((m) => [
        m[1],
        parseInt(m[2], 16),
      ]),
    )
    expect(Object.keys(rules).sort()).toEqual(names)
    expect(css.match(/\.bi-[a-z0-9-]+::before/g)).toHaveLength(names.length)
    for (const name of names) expect(rules[name], name).toBe(codepoints[name])

    const face = /@font-face\{[^}]*font-family:"bootstrap-icons";src:url\("([^"]+)"\)/.exec(css)
    expect(face).not.toBeNull()
    const fontKey = posix.join('/assets', face[1]) // the sheet's own folder
    expect(fontKey).toBe('/assets/bootstrap-icons.woff2')
    // The font maps those codepoints and no other of the package's two thousand.
    expect(await fontCodepoints(join(outDir, fontKey))).toEqual(
      Object.values(rules).sort((a, b) => a - b),
    )
  })

  it('names nothing outside the own origin for the page to load', () => {
    const document = new Window().document
    document.write(html)
    for (const element of document.querySelectorAll('[src], [href]')) {
      expect(element.getAttribute('src') ?? element.getAttribute('href')).toMatch(/^\/[^/]/)
    }
    for (const [, url] of css.matchAll(/url\(\s*["']?([^"')]*)/g)) {
      expect(url).toMatch(/^(data:|[^:/]+$)/)
    }
  })

  it('gives the same bytes when built again', async () => {
    const again = await mkdtemp(join(tmpdir(), 'corvelant-page-again-'))
    try {
      await buildPage(again)
      expect(await filesUnder(again)).toEqual(ASSET_KEYS)
      for (const key of ASSET_KEYS) {
        const [second, first] = await Promise.all([again, outDir].map((d) => readFile(join(d, key))))
        expect(second.equals(first), key).toBe(true)
      }
    } finally {
      await rm(again, { recursive: true, force: true })
    }
  }, 120_000)

  it('fails the build naming the file when a class has no glyph', async () => {
    const root = await mkdtemp(join(tmpdir(), 'corvelant-icons-fixture-'))
    try {
      await mkdir(join(root, 'src'))
      await writeFile(join(root, 'index.html'), '<script type="module" src="/src/main.js"></script>')
      await writeFile(join(root, 'src/style.css'), 'body{margin:0}')
      await writeFile(
        join(root, 'src/main.js'),
        "import './style.css'\ndocument.body.className = 'bi bi-film'\n" +
          "document.body.firstChild.className = 'bi bi-no-such-icon'\n",
      )
      const pageBuild = build({
        root,
        configFile: false,
        logLevel: 'silent',
        plugins: [iconFont({ sourceRoot: join(root, 'src'), packageDir: iconPackage })],
        build: { write: false },
      })
      await expect(pageBuild).rejects.toThrow(
        'src/main.js: the icon class bi-no-such-icon has no glyph in bootstrap-icons 1.11.3',
      )
    } finally {
      await rm(root, { recursive: true, force: true })
    }
  }, 60_000)
})

// @vitest-environment node
import { execFile } from 'node:child_process'
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import { promisify } from 'node:util'
import { Window } from 'happy-dom'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'

const uiDir = new URL('..', import.meta.url).pathname

const ASSET_KEYS = [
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

let outDir
let html
let css
let js
beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'corvelant-page-'))
  // The same command the program's build runs, outside the test runner's NODE_ENV=test, which
  // would make Vite build the development variant.
  const env = Object.fromEntries(
    Object.entries(process.env).filter(([name]) => name !== 'NODE_ENV' && !name.startsWith('VITEST')),
  )
  await promisify(execFile)('npm', ['run', 'build', '--', '--outDir', outDir, '--emptyOutDir'], {
    cwd: uiDir,
    env,
  })
  html = await readFile(join(outDir, 'index.html'), 'utf8')
  css = await readFile(join(outDir, 'assets/index-CO9ZH4_0.css'), 'utf8')
  js = await readFile(join(outDir, 'assets/index-BMvVDoXz.js'), 'utf8')
}, 120_000)

afterAll(async () => {
  await rm(outDir, { recursive: true, force: true })
})

describe('production build', () => {
  it('writes exactly the five embedded files', async () => {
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
      ['link', {
        rel: 'stylesheet',
        href: 'https://cdn.jsdelivr.net/npm/bootstrap-icons@1.11.3/font/bootstrap-icons.min.css',
      }],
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

// Build step of the page: its icon font, served from the program's own origin so that drawing a
// button never needs the network. The font is cut down to the glyphs the page names and comes
// with style rules for those icon classes only, placed before the page's own rules in its one
// style sheet (the place a separate icon sheet linked ahead of it would take).
//
// The icons used are read from the page's own modules in the build: every `bi-NAME` token in
// their source text, whether in a template or in a string the script picks a class from. A class
// put together at run time from pieces would not be seen; the page names each icon in full.
import { execFile } from 'node:child_process'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join, posix, relative } from 'node:path'
import { promisify } from 'node:util'
import { normalizePath } from 'vite'

const ICON_FONT_FILE = 'assets/bootstrap-icons.woff2'

// `bi-` not preceded by a letter, digit or hyphen, then lower-case words joined by hyphens.
const ICON_CLASS = /(?<![\w-])bi-([a-z0-9]+(?:-[a-z0-9]+)*)/g

function iconNamesIn(text) {
  return new Set([...text.matchAll(ICON_CLASS)].map((m) => m[1]))
}

// The package's rule that makes any icon element draw with the font, taken as it is written so
// that the glyphs sit as they always did.
function baseRule(packageCss) {
  const rule = /^\.bi::before,[^{]*\{[^}]*\}/m.exec(packageCss)
  if (!rule) throw new Error('bootstrap-icons.css has no `.bi::before` rule')
  return rule[0]
}

// `glyphs`: [name, codepoint] pairs, sorted by name.
function iconCss(packageCss, glyphs, fontUrl) {
  const rules = glyphs.map(
    ([name, code]) => `.bi-${name}::before{content:"\\${code.toString(16)}"}`,
  )
  return [
    // As the package's own face: an icon stays blank, never a fallback letter, until its font is in.
    `@font-face{font-display:block;font-family:"bootstrap-icons";src:url("${fontUrl}") format("woff2")}`,
    baseRule(packageCss).replace(/\s*([{};:,])\s*/g, '$1'),
    ...rules,
    '',
  ].join('\n')
}

// The icons the page's modules name, each with the first file that names it (relative to root).
async function iconsUsed(moduleIds, sourceRoot, root) {
  const prefix = normalizePath(sourceRoot) + '/'
  const files = new Set()
  for (const id of moduleIds) {
    const file = id.replace(/\?.*$/, '')
    if (file.startsWith(prefix) && !file.includes('/node_modules/')) files.add(file)
  }
  const named = new Map()
  for (const file of [...files].sort()) {
    for (const name of iconNamesIn(await readFile(file, 'utf8'))) {
      if (!named.has(name)) named.set(name, relative(root, file))
    }
  }
  return named
}

// Subsets the package's font with fonttools. Without time stamps and with fixed options the
// output depends on its input alone, so two builds give the same bytes.
async function subsetFont(fontPath, codepoints) {
  const dir = await mkdtemp(join(tmpdir(), 'corvelant-icons-'))
  const out = join(dir, 'icons.woff2')
  const unicodes = codepoints.map((c) => `U+${c.toString(16).toUpperCase()}`).join(',')
  try {
    await promisify(execFile)('pyftsubset', [
      fontPath,
      `--unicodes=${unicodes}`,
      '--flavor=woff2',
      '--no-recalc-timestamp',
      `--output-file=${out}`,
    ])
    return await readFile(out)
  } catch (error) {
    if (error.code === 'ENOENT') {
      throw new Error('pyftsubset not found: the page build needs fonttools (Debian: fonttools, python3-brotli)')
    }
    throw new Error(`pyftsubset failed: ${error.stderr || error.message}`)
  } finally {
    await rm(dir, { recursive: true, force: true })
  }
}

// sourceRoot: the folder of the page's own modules; packageDir: the installed bootstrap-icons.
export default function iconFont({ sourceRoot, packageDir }) {
  let root
  return {
    name: 'corvelant-icon-font',
    apply: 'build',
    // After the style sheet has been written, so that the rules can go in front of it.
    enforce: 'post',
    configResolved(config) {
      root = config.root
    },
    async generateBundle(_options, bundle) {
      const fontDir = join(packageDir, 'font')
      const packageFile = (path) =>
        readFile(path, 'utf8').catch((error) => {
          this.error(`bootstrap-icons is not installed (npm ci in ui/): ${error.message}`)
        })
      const { version } = JSON.parse(await packageFile(join(packageDir, 'package.json')))
      const codepoints = JSON.parse(await packageFile(join(fontDir, 'bootstrap-icons.json')))
      const packageCss = await packageFile(join(fontDir, 'bootstrap-icons.css'))

      const used = await iconsUsed(this.getModuleIds(), sourceRoot, root)
      const glyphs = []
      for (const name of [...used.keys()].sort()) {
        if (!Object.hasOwn(codepoints, name)) {
          this.error(`${used.get(name)}: the icon class bi-${name} has no glyph in bootstrap-icons ${version}`)
        }
        glyphs.push([name, codepoints[name]])
      }

      const sheets = Object.values(bundle).filter(
        (file) => file.type === 'asset' && file.fileName.endsWith('.css'),
      )
      if (sheets.length !== 1) {
        this.error(`the page build must write one style sheet for the icon rules, not ${sheets.length}`)
      }
      const [sheet] = sheets
      const fontUrl = posix.relative(posix.dirname(sheet.fileName), ICON_FONT_FILE)
      sheet.source = iconCss(packageCss, glyphs, fontUrl) + Buffer.from(sheet.source).toString()

      const codes = glyphs.map(([, code]) => code).sort((a, b) => a - b)
      const font = await subsetFont(join(fontDir, 'fonts', 'bootstrap-icons.woff2'), codes)
      this.emitFile({ type: 'asset', fileName: ICON_FONT_FILE, source: font })
    },
  }
}

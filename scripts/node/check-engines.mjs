// Checks the Node.js running this script against every package of the given lock files that npm
// installs on this machine (those of another platform are skipped, as npm skips them). Prints one
// line per package whose `engines.node` range leaves this Node.js out and exits 1 if there is any.
// Plain JavaScript with no package of its own: it runs before any npm install, on any Node.js set-up
// may meet (Debian 12's is 18).
import { readFileSync } from 'node:fs'

function parseVersion(text) {
  const m = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$/.exec(text)
  if (!m) return null
  const parts = []
  for (const part of m.slice(1)) {
    if (part === undefined || /^[xX*]$/.test(part)) break
    parts.push(Number(part))
  }
  return parts
}

function compare(a, b) {
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1
  }
  return 0
}

const pad = (parts) => [parts[0] ?? 0, parts[1] ?? 0, parts[2] ?? 0]

// The first version past a partial one: 20 -> 21.0.0, 20.19 -> 20.20.0.
function after(parts) {
  const next = pad(parts)
  next[parts.length - 1] += 1
  for (let i = parts.length; i < 3; i++) next[i] = 0
  return next
}

// One comparator (">=20.19.0", "^18", "~1.2", "20", "*") as a test on a full version.
function comparator(token) {
  const m = /^(<=|>=|<|>|=|\^|~)?(.*)$/.exec(token)
  const op = m[1] ?? '='
  const parts = m[2] === '' ? [] : parseVersion(m[2])
  if (parts === null) throw new Error(`unreadable version range part "${token}"`)
  const low = pad(parts)
  const whole = parts.length === 3
  if (parts.length === 0) return () => op !== '<' && op !== '>'
  switch (op) {
    case '=':
      return (v) => (whole ? compare(v, low) === 0 : compare(v, low) >= 0 && compare(v, after(parts)) < 0)
    case '>=':
      return (v) => compare(v, low) >= 0
    case '>':
      return (v) => compare(v, whole ? low : after(parts)) >= (whole ? 1 : 0)
    case '<':
      return (v) => compare(v, low) < 0
    case '<=':
      return (v) => (whole ? compare(v, low) <= 0 : compare(v, after(parts)) < 0)
    case '~': {
      const high = parts.length >= 2 ? [low[0], low[1] + 1, 0] : [low[0] + 1, 0, 0]
      return (v) => compare(v, low) >= 0 && compare(v, high) < 0
    }
    case '^': {
      const at = low[0] > 0 || parts.length === 1 ? 0 : low[1] > 0 || parts.length === 2 ? 1 : 2
      const high = [0, 0, 0]
      for (let i = 0; i < at; i++) high[i] = low[i]
      high[at] = low[at] + 1
      return (v) => compare(v, low) >= 0 && compare(v, high) < 0
    }
  }
  throw new Error(`unreadable version range part "${token}"`)
}

export function satisfies(version, range) {
  const v = pad(parseVersion(version))
  return range.split('||').some((set) => {
    const tokens = set.replace(/(<=|>=|<|>|=|\^|~)\s+/g, '$1').trim().split(/\s+/).filter(Boolean)
    if (tokens.length === 3 && tokens[1] === '-') {
      return comparator(`>=${tokens[0]}`)(v) && comparator(`<=${tokens[2]}`)(v)
    }
    return tokens.every((token) => comparator(token)(v))
  })
}

// npm's os and cpu fields: a list of names, any of them negated with "!" (a lone string in some
// lock files).
function fits(field, value) {
  if (field === undefined) return true
  const names = Array.isArray(field) ? field : [field]
  if (names.includes(`!${value}`)) return false
  const allowed = names.filter((name) => !name.startsWith('!'))
  return allowed.length === 0 || allowed.includes(value)
}

function libc() {
  if (process.platform !== 'linux') return undefined
  return process.report?.getReport()?.header?.glibcVersionRuntime ? 'glibc' : 'musl'
}

export function unmet(lockText, version = process.version) {
  const lock = JSON.parse(lockText)
  const found = []
  for (const [key, pkg] of Object.entries(lock.packages ?? {})) {
    const range = pkg.engines?.node
    if (key === '' || typeof range !== 'string') continue
    if (!fits(pkg.os, process.platform) || !fits(pkg.cpu, process.arch)) continue
    if (pkg.libc !== undefined && libc() !== undefined && !fits(pkg.libc, libc())) continue
    if (!satisfies(version, range)) {
      const name = key.slice(key.lastIndexOf('node_modules/') + 'node_modules/'.length)
      found.push(`${name} ${pkg.version} needs Node.js ${range}`)
    }
  }
  return found
}

if (import.meta.url === `file://${process.argv[1]}`) {
  let failed = false
  for (const file of process.argv.slice(2)) {
    for (const line of unmet(readFileSync(file, 'utf8'))) {
      console.log(`  ${file}: ${line}`)
      failed = true
    }
  }
  process.exit(failed ? 1 : 0)
}

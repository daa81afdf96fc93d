// @vitest-environment happy-dom
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'

const script = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'opener-links.js'), 'utf8')

let invoke
let preventedBeforeLast

beforeAll(() => {
  // The test DOM must never follow a link over the network, whatever a case does.
  Object.assign(window.happyDOM.settings.navigation, {
    disableMainFrameNavigation: true,
    disableChildFrameNavigation: true,
    disableChildPageNavigation: true,
    disableFallbackToSetURL: true,
  })
  // As the shell injects it: a classic script in the top frame, before the page's own.
  new Function(script)()
  // The last listener notes what the opener decided, then stops the default action itself.
  window.addEventListener('click', (event) => {
    preventedBeforeLast = event.defaultPrevented
    event.preventDefault()
  })
})

afterEach(() => {
  document.body.innerHTML = ''
  delete window.__CORVELANT_IPC__
})

function useIpc(answer = () => Promise.resolve(null)) {
  invoke = vi.fn(answer)
  window.__CORVELANT_IPC__ = { invoke }
}

function setPageAddress(address) {
  window.happyDOM.setURL(address)
}

// A link in the page; `inner` gets a child element to click on, as icons and labels are.
function link(href, { target = '_blank', inner = false } = {}) {
  const a = document.createElement('a')
  a.href = href
  if (target !== null) a.setAttribute('target', target)
  a.textContent = href
  document.body.append(a)
  if (!inner) return a
  const span = document.createElement('span')
  span.textContent = 'label'
  a.append(span)
  return span
}

// Dispatches a click as the web view would and tells whether its default action was prevented.
function click(element, init = {}) {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init })
  preventedBeforeLast = undefined
  element.dispatchEvent(event)
  return preventedBeforeLast
}

describe('link clicks of the opener', () => {
  it.each([
    ['https', 'https://example.com', 'https://example.com/'],
    ['http', 'http://example.com/a?b=1#c', 'http://example.com/a?b=1#c'],
    ['mailto', 'mailto:someone@example.com', 'mailto:someone@example.com'],
    ['tel', 'tel:+4912345', 'tel:+4912345'],
  ])('sends a plain click on a new-context %s link to the opener', (_name, href, sent) => {
    setPageAddress('http://localhost:5173/')
    useIpc()
    expect(click(link(href))).toBe(true)
    return Promise.resolve().then(() => {
      expect(invoke).toHaveBeenCalledTimes(1)
      expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: sent })
    })
  })

  it('counts a click on an element inside the link and a target written in capitals', async () => {
    setPageAddress('http://localhost:5173/')
    useIpc()
    expect(click(link('https://example.com/x', { inner: true }))).toBe(true)
    expect(click(link('https://example.com/y', { target: '_BLANK' }))).toBe(true)
    await Promise.resolve()
    expect(invoke.mock.calls.map((call) => call[1].url)).toEqual([
      'https://example.com/x',
      'https://example.com/y',
    ])
  })

  it.each([
    ['no target', 'https://example.com', { target: null }, {}],
    ['a target of the same context', 'https://example.com', { target: '_self' }, {}],
    ['a named target', 'https://example.com', { target: 'other' }, {}],
    ['the page\'s own origin', 'http://localhost:5173/about', {}, {}],
    ['ftp', 'ftp://example.com/file', {}, {}],
    ['javascript', 'javascript:alert(1)', {}, {}],
    ['file', 'file:///etc/passwd', {}, {}],
    ['data', 'data:text/html,hi', {}, {}],
    ['ctrl', 'https://example.com', {}, { ctrlKey: true }],
    ['meta', 'https://example.com', {}, { metaKey: true }],
    ['shift', 'https://example.com', {}, { shiftKey: true }],
    ['alt', 'https://example.com', {}, { altKey: true }],
    ['the middle button', 'https://example.com', {}, { button: 1 }],
    ['the secondary button', 'https://example.com', {}, { button: 2 }],
  ])('leaves a click with %s to the web view', async (_name, href, options, init) => {
    setPageAddress('http://localhost:5173/')
    useIpc()
    expect(click(link(href, options), init)).toBe(false)
    await Promise.resolve()
    expect(invoke).not.toHaveBeenCalled()
  })

  it('leaves a click that an earlier handler has handled', async () => {
    setPageAddress('http://localhost:5173/')
    useIpc()
    const a = link('https://example.com')
    a.addEventListener('click', (event) => event.preventDefault())
    click(a)
    await Promise.resolve()
    expect(invoke).not.toHaveBeenCalled()
  })

  it('treats an opaque page origin as different from every link', async () => {
    // mailto: and tel: addresses have the opaque origin "null", as a page of a non-special scheme
    // can: the two are still different origins.
    setPageAddress('corvelant://localhost/index.html')
    useIpc()
    expect(window.location.origin).toBe('null')
    expect(click(link('mailto:someone@example.com'))).toBe(true)
    expect(click(link('https://example.com'))).toBe(true)
    await Promise.resolve()
    expect(invoke).toHaveBeenCalledTimes(2)
  })

  it('ignores a refusal silently and keeps handling later clicks', async () => {
    setPageAddress('http://localhost:5173/')
    useIpc(() => Promise.reject('Not allowed to open url https://example.com/'))
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    try {
      expect(click(link('https://example.com'))).toBe(true)
      expect(click(link('https://example.org'))).toBe(true)
      await new Promise((resolve) => setTimeout(resolve, 10))
      expect(invoke).toHaveBeenCalledTimes(2)
      expect(unhandled).not.toHaveBeenCalled()
    } finally {
      process.off('unhandledRejection', unhandled)
    }
  })

  it('lets the web view follow the link when no bridge is present', () => {
    setPageAddress('http://localhost:5173/')
    expect(click(link('https://example.com'))).toBe(false)
  })
})

import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { invoke } from '../src/api/core.js'
import { open } from '../src/api/dialog.js'
import { listen } from '../src/api/event.js'
import { openPath, openUrl } from '../src/api/opener.js'
import { dirname } from '../src/api/path.js'

// A bridge object like the one the window shell injects, recording what reaches it.
function installBridge() {
  const bridge = {
    invocations: [],
    callbacks: new Map(),
    nextCallbackId: 7,
    answer: () => Promise.resolve(null),
    invoke(cmd, args) {
      this.invocations.push([cmd, args])
      return this.answer(cmd, args)
    },
    registerCallback(fn) {
      const id = this.nextCallbackId++
      this.callbacks.set(id, fn)
      return id
    },
    unregisterCallback(id) {
      this.callbacks.delete(id)
    },
  }
  window.__CORVELANT_IPC__ = bridge
  return bridge
}

let bridge
beforeEach(() => {
  bridge = installBridge()
})
afterEach(() => {
  delete window.__CORVELANT_IPC__
})

describe('call wrappers', () => {
  it.each([
    ['invoke', () => invoke('convert_audio', { inputPath: '/m/a.wav', outputFormat: 'mp3' }),
      ['convert_audio', { inputPath: '/m/a.wav', outputFormat: 'mp3' }]],
    ['invoke without arguments', () => invoke('cancel_conversion'), ['cancel_conversion', {}]],
    ['dialog open', () => open({ multiple: false, filters: [{ name: 'Audio', extensions: ['mp3'] }] }),
      ['plugin:dialog|open', { options: { multiple: false, filters: [{ name: 'Audio', extensions: ['mp3'] }] } }]],
    ['path dirname', () => dirname('/home/u/a.mp3'), ['plugin:path|dirname', { path: '/home/u/a.mp3' }]],
    ['opener openPath', () => openPath('/home/u'), ['plugin:opener|open_path', { path: '/home/u' }]],
    ['opener openPath with a program', () => openPath('/home/u', 'folder-viewer'),
      ['plugin:opener|open_path', { path: '/home/u', with: 'folder-viewer' }]],
    ['opener openUrl', () => openUrl('https://corvelant.com'),
      ['plugin:opener|open_url', { url: 'https://corvelant.com' }]],
    ['opener openUrl with a program', () => openUrl('https://corvelant.com', 'web-viewer'),
      ['plugin:opener|open_url', { url: 'https://corvelant.com', with: 'web-viewer' }]],
  ])('%s sends exactly its command and arguments', async (_name, call, expected) => {
    await call()
    expect(bridge.invocations).toEqual([expected])
  })

  it('resolve with the result and reject with the error value unchanged', async () => {
    bridge.answer = (cmd) =>
      cmd === 'plugin:path|dirname' ? Promise.resolve('/home/u') : Promise.reject('转换失败: boom')
    await expect(dirname('/home/u/a.mp3')).resolves.toBe('/home/u')
    const refusal = await invoke('convert_video', {}).catch((e) => e)
    expect(refusal).toBe('转换失败: boom')

    const errorObject = { code: 3 }
    bridge.answer = () => Promise.reject(errorObject)
    expect(await open().catch((e) => e)).toBe(errorObject)
  })

  it('reject with a text when the page runs without the window shell', async () => {
    delete window.__CORVELANT_IPC__
    const refusal = await invoke('convert_audio', {}).catch((e) => e)
    expect(typeof refusal).toBe('string')
    expect(refusal).toMatch(/not available/)
  })
})

describe('listen', () => {
  it('subscribes with a registered handler and ends the subscription once', async () => {
    bridge.answer = (cmd) => Promise.resolve(cmd === 'plugin:event|listen' ? 42 : null)
    const received = []
    const unlisten = await listen('conversion_progress', (event) => received.push(event))

    expect(bridge.invocations).toEqual([
      ['plugin:event|listen', { event: 'conversion_progress', target: { kind: 'Any' }, handler: 7 }],
    ])
    const event = { event: 'conversion_progress', id: 42, payload: { progress: 5, output_path: null } }
    bridge.callbacks.get(7)(event)
    expect(received).toEqual([event])

    await unlisten()
    await unlisten()
    expect(bridge.invocations.slice(1)).toEqual([
      ['plugin:event|unlisten', { event: 'conversion_progress', eventId: 42 }],
    ])
    expect(bridge.callbacks.size).toBe(0)
  })

  it('rejects with the refusal unchanged and leaves no handler behind', async () => {
    bridge.answer = () => Promise.reject('Command plugin:event|listen not allowed by ACL')
    const refusal = await listen('conversion_progress', () => {}).catch((e) => e)
    expect(refusal).toBe('Command plugin:event|listen not allowed by ACL')
    expect(bridge.callbacks.size).toBe(0)
  })

  it('drops the handler even when the shell refuses to end the subscription', async () => {
    bridge.answer = (cmd) =>
      cmd === 'plugin:event|listen' ? Promise.resolve(1) : Promise.reject('unlisten refused')
    const unlisten = await listen('conversion_progress', () => {})
    await expect(unlisten()).rejects.toBe('unlisten refused')
    expect(bridge.callbacks.size).toBe(0)
  })
})

import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fake } from './support/fakeCallLibrary.js'
import { mountPage } from './support/mountPage.js'

vi.mock('../src/api/core.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.core)
vi.mock('../src/api/dialog.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.dialog)
vi.mock('../src/api/event.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.event)
vi.mock('../src/api/path.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.path)
vi.mock('../src/api/opener.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.opener)

const ENGLISH_MENU = ['Audio Conversion', 'Video Conversion', 'Extract Audio from Video', 'About']
const CHINESE_MENU = ['音频格式转换', '视频格式转换', '视频分离音频', '关于']

function menu(wrapper) {
  return wrapper.findAll('.menu-item').map((item) => item.text())
}

function selector(wrapper) {
  const select = wrapper.get('.language-selector select').element
  return { value: select.value, shown: select.selectedIndex >= 0 ? select.options[select.selectedIndex].text : null }
}

async function chooseFile(wrapper, path) {
  await wrapper.get('.select-btn').trigger('click')
  fake.last('open').resolve(path)
  await flushPromises()
}

beforeEach(() => {
  fake.reset()
  window.localStorage.clear()
})
afterEach(() => {
  document.body.innerHTML = ''
  window.localStorage.clear()
})

describe('first start', () => {
  it.each([
    ['a stored choice over a Chinese browser', 'en', 'zh-CN', ENGLISH_MENU, { value: 'en', shown: 'English' }],
    ['nothing stored, browser zh-CN', null, 'zh-CN', CHINESE_MENU, { value: 'zh', shown: '中文' }],
    ['nothing stored, browser zh-TW', null, 'zh-TW', CHINESE_MENU, { value: 'zh', shown: '中文' }],
    ['nothing stored, browser en-GB', null, 'en-GB', ENGLISH_MENU, { value: 'en', shown: 'English' }],
    ['nothing stored, browser de-DE: English texts, nothing selected', null, 'de-DE', ENGLISH_MENU,
      { value: '', shown: null }],
    ['nothing at all', null, '', CHINESE_MENU, { value: 'zh', shown: '中文' }],
  ])('%s', (_name, stored, browserLanguage, expectedMenu, expectedSelector) => {
    if (stored !== null) {
      window.localStorage.setItem('locale', stored)
    }
    const { wrapper } = mountPage({ browserLanguage })
    expect(menu(wrapper)).toEqual(expectedMenu)
    expect(selector(wrapper)).toEqual(expectedSelector)
    expect(window.localStorage.getItem('locale')).toBe(stored)
  })

  it('shows the sidebar and the audio conversion screen', () => {
    const { wrapper } = mountPage()
    expect(wrapper.get('.logo-image').attributes()).toMatchObject({
      src: '/src/assets/corvelant-logo.png',
      alt: 'Corvelant Logo',
    })
    expect(wrapper.get('.logo-container h3').text()).toBe('Corvelant')
    expect(wrapper.findAll('.menu-item i').map((i) => i.classes().join(' '))).toEqual([
      'bi bi-file-earmark-music menu-icon',
      'bi bi-film menu-icon',
      'bi bi-music-note-beamed menu-icon',
      'bi bi-info-circle menu-icon',
    ])
    expect(wrapper.findAll('.menu-item.active').map((i) => i.text())).toEqual(['Audio Conversion'])
    expect(wrapper.get('.main-content h2').text()).toBe('Audio Conversion')
    expect(wrapper.findAll('option').map((o) => [o.element.value, o.text()])).toEqual([
      ['en', 'English'],
      ['zh', '中文'],
    ])
    expect(wrapper.get('.language-icon').classes().join(' ')).toBe('bi bi-globe language-icon')
  })
})

describe('switching', () => {
  it('the language changes every text at once, is stored, and keeps the screen state', async () => {
    const { wrapper, i18n } = mountPage({ browserLanguage: 'en-US' })
    await chooseFile(wrapper, '/m/a.wav')
    await wrapper.get('#audio-format-flac').setValue(true)

    await wrapper.get('.language-selector select').setValue('zh')
    expect(i18n.global.locale.value).toBe('zh')
    expect(window.localStorage.getItem('locale')).toBe('zh')
    expect(menu(wrapper)).toEqual(CHINESE_MENU)
    expect(wrapper.get('.main-content h2').text()).toBe('音频格式转换')
    expect(wrapper.get('.conversion-btn').text()).toBe('转换')
    expect(wrapper.get('input.form-control').element.value).toBe('/m/a.wav')
    expect(wrapper.get('input[type=radio]:checked').element.value).toBe('flac')
    // Literal texts stay as they are.
    expect(wrapper.get('.logo-container h3').text()).toBe('Corvelant')
    expect(wrapper.findAll('label.format-label').map((l) => l.text())).toContain('FLAC')

    await wrapper.get('.language-selector select').setValue('en')
    expect(window.localStorage.getItem('locale')).toBe('en')
    expect(menu(wrapper)).toEqual(ENGLISH_MENU)
  })

  it('the selector follows the language when it is changed elsewhere', async () => {
    const { wrapper, i18n } = mountPage({ browserLanguage: 'en-US' })
    i18n.global.locale.value = 'zh'
    await flushPromises()
    expect(selector(wrapper)).toEqual({ value: 'zh', shown: '中文' })
  })

  it('screens drop their state when left, and keep it when their own item is clicked', async () => {
    const { wrapper } = mountPage()
    const items = wrapper.findAll('.menu-item')
    await chooseFile(wrapper, '/m/a.wav')
    await wrapper.get('#audio-format-ogg').setValue(true)

    await items[0].trigger('click')
    expect(wrapper.get('input.form-control').element.value).toBe('/m/a.wav')

    for (const [index, heading] of [[1, 'Video Conversion'], [2, 'Extract Audio from Video'], [3, 'About Corvelant']]) {
      await items[index].trigger('click')
      expect(wrapper.get('.main-content h2').text()).toBe(heading)
      expect(wrapper.findAll('.main-content h2')).toHaveLength(1)
      expect(wrapper.findAll('.menu-item.active').map((i) => i.text())).toEqual([items[index].text()])
    }

    await items[0].trigger('click')
    expect(wrapper.get('input.form-control').element.value).toBe('')
    expect(wrapper.get('input[type=radio]:checked').element.value).toBe('mp3')
    expect(wrapper.get('.conversion-btn').element.disabled).toBe(true)
  })
})

import { describe, expect, it, vi } from 'vitest'
import en from '../src/i18n/en.js'
import zh from '../src/i18n/zh.js'
import { createPageI18n, firstLocale } from '../src/i18n/index.js'

function keysOf(table, prefix = '') {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keysOf(value, `${prefix}${name}.`),
  )
}

function valueAt(table, key) {
  return key.split('.').reduce((group, name) => group?.[name], table)
}

function storageWith(entries) {
  const map = new Map(Object.entries(entries))
  return { getItem: (key) => (map.has(key) ? map.get(key) : null) }
}

describe('first language', () => {
  it.each([
    ['a stored choice wins over the browser', { locale: 'en' }, 'zh-CN', 'en'],
    ['a stored Chinese choice wins over an English browser', { locale: 'zh' }, 'en-US', 'zh'],
    ['nothing stored, Chinese browser (China)', {}, 'zh-CN', 'zh'],
    ['nothing stored, Chinese browser (Taiwan)', {}, 'zh-TW', 'zh'],
    ['nothing stored, British English browser', {}, 'en-GB', 'en'],
    ['nothing stored, German browser: kept as it is', {}, 'de-DE', 'de'],
    ['nothing stored, a bare language tag', {}, 'fr', 'fr'],
    ['an empty stored value counts as nothing stored', { locale: '' }, 'en-GB', 'en'],
    ['nothing stored, no browser language', {}, '', 'zh'],
    ['nothing stored, browser language unknown', {}, undefined, 'zh'],
    ['a tag with an empty first subtag', {}, '-CN', 'zh'],
    ['no case change: a stored value is used unchanged', { locale: 'ZH' }, 'en-US', 'ZH'],
  ])('%s', (_name, stored, browserLanguage, expected) => {
    expect(firstLocale(storageWith(stored), browserLanguage)).toBe(expected)
  })

  it('does without local storage', () => {
    expect(firstLocale(null, 'en-GB')).toBe('en')
  })
})

describe('message tables', () => {
  it('hold the same 37 keys in the same order', () => {
    const enKeys = keysOf(en)
    expect(enKeys).toHaveLength(37)
    expect(keysOf(zh)).toEqual(enKeys)
    expect(enKeys.slice(0, 6)).toEqual([
      'app.title',
      'app.menu.audioConversion',
      'app.menu.videoConversion',
      'app.menu.videoAudioExtraction',
      'app.menu.about',
      'common.selectFile',
    ])
    expect(Object.keys(en)).toEqual(['app', 'common', 'audio', 'video', 'videoAudio', 'about'])
  })

  // The tables pass through the library's message syntax; every text must come out verbatim.
  it.each(['en', 'zh'])('every %s text shows exactly as written in its table', (locale) => {
    const table = locale === 'en' ? en : zh
    const { t } = createPageI18n(locale).global
    for (const key of keysOf(table)) {
      expect(t(key), key).toBe(valueAt(table, key))
    }
  })

  it('keep the characters that are easy to get wrong', () => {
    expect(en.common.converting).toBe('Converting...')
    expect(zh.common.converting).toBe('转换中...')
    expect(zh.about.description).toBe('音频/视频处理工具')
    expect(zh.about.title).toBe('关于 Corvelant')
    expect(zh.about.appDescription).toContain('音频、视频')
    expect(zh.about.appDescription).toContain('处理工具，可帮助')
    expect(zh.about.appDescription.endsWith('（更多功能不断增加中）')).toBe(true)
    expect(en.about.appDescription.endsWith('efficiently.')).toBe(true)
  })

  it.each([
    ['zh', 'app.menu.about', '关于'],
    ['zh', 'common.failed', '转换失败'],
    ['en', 'common.failed', 'Conversion Failed'],
    ['de', 'common.convert', 'Convert'],
    ['fr', 'about.title', 'About Corvelant'],
    ['en', 'common.noSuchKey', 'common.noSuchKey'],
    ['zh', 'no.such.key', 'no.such.key'],
    ['de', 'audio.noSuchKey', 'audio.noSuchKey'],
  ])('in "%s", %s shows "%s"', (locale, key, expected) => {
    expect(createPageI18n(locale).global.t(key)).toBe(expected)
  })

  it('report a missing key or a language without a table nowhere', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { t } = createPageI18n('de').global
    t('common.convert')
    t('common.noSuchKey')
    expect(warn).not.toHaveBeenCalled()
    expect(error).not.toHaveBeenCalled()
    warn.mockRestore()
    error.mockRestore()
  })
})

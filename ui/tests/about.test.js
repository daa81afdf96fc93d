import { afterEach, describe, expect, it } from 'vitest'
import About from '../src/components/About.vue'
import { mountScreen } from './support/mountPage.js'

afterEach(() => {
  document.body.innerHTML = ''
})

function texts(wrapper) {
  return {
    title: wrapper.get('h2').text(),
    description: wrapper.get('.card-header p').text(),
    appDescription: wrapper.get('.app-description').text(),
    labels: wrapper.findAll('.link-label').map((l) => l.text()),
    version: wrapper.get('.version-info span').text(),
  }
}

describe('About', () => {
  it.each([
    ['en', {
      title: 'About Corvelant',
      description: 'Audio and video conversion tool',
      labels: ['Official Website:', 'GitHub:'],
      version: 'Version: 0.1.0',
    }],
    ['zh', {
      title: '关于 Corvelant',
      description: '音频/视频处理工具',
      labels: ['官方网站:', 'GitHub:'],
      version: '版本: 0.1.0',
    }],
  ])('shows its texts in "%s"', (locale, expected) => {
    const { wrapper } = mountScreen(About, { locale })
    expect(texts(wrapper)).toMatchObject(expected)
  })

  it('links to the website and the source repository, each shown by its address', () => {
    const { wrapper } = mountScreen(About)
    expect(
      wrapper.findAll('a.link-url').map((a) => [a.attributes('href'), a.attributes('target'), a.text()]),
    ).toEqual([
      ['https://corvelant.com', '_blank', 'https://corvelant.com'],
      ['https://github.com/corvelant/corvelant', '_blank', 'https://github.com/corvelant/corvelant'],
    ])
    expect(wrapper.findAll('.link-item > i').map((i) => i.classes().join(' '))).toEqual([
      'bi bi-globe link-icon',
      'bi bi-github link-icon',
    ])
  })

  it('follows a change of language at once', async () => {
    const { wrapper, i18n } = mountScreen(About)
    i18n.global.locale.value = 'zh'
    await wrapper.vm.$nextTick()
    expect(texts(wrapper).title).toBe('关于 Corvelant')
    expect(texts(wrapper).appDescription.endsWith('）')).toBe(true)
  })
})

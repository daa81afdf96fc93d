import { mount } from '@vue/test-utils'
import App from '../../src/App.vue'
import { createPageI18n, firstLocale } from '../../src/i18n/index.js'

// Mounts the whole page as the page script does: the first language from the storage and the
// browser language, then App with the i18n instance installed.
export function mountPage({ storage = window.localStorage, browserLanguage = 'en-US' } = {}) {
  const i18n = createPageI18n(firstLocale(storage, browserLanguage))
  const wrapper = mount(App, { global: { plugins: [i18n] }, attachTo: document.body })
  return { wrapper, i18n }
}

// Mounts one screen component on its own with an i18n instance in `locale`.
export function mountScreen(component, { locale = 'en' } = {}) {
  const i18n = createPageI18n(locale)
  const wrapper = mount(component, { global: { plugins: [i18n] }, attachTo: document.body })
  return { wrapper, i18n }
}

import { createI18n } from 'vue-i18n'
import en from './en.js'
import zh from './zh.js'

export const LOCALE_STORAGE_KEY = 'locale'

// The stored choice wins, then the browser's primary language subtag, then Chinese. The value
// is used as it is: a language without a table shows the English texts through the fallback.
export function firstLocale(storage, browserLanguage) {
  const stored = storage ? storage.getItem(LOCALE_STORAGE_KEY) : null
  if (stored) {
    return stored
  }
  const primary = (browserLanguage ?? '').split('-')[0]
  return primary || 'zh'
}

export function createPageI18n(locale) {
  return createI18n({
    legacy: false,
    locale,
    fallbackLocale: 'en',
    messages: { en, zh },
    // A missing key or a language without a table shows the key or the English text; neither
    // is worth a console line.
    missingWarn: false,
    fallbackWarn: false,
  })
}

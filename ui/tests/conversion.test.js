import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import AudioConversion from '../src/components/AudioConversion.vue'
import VideoAudioExtraction from '../src/components/VideoAudioExtraction.vue'
import VideoConversion from '../src/components/VideoConversion.vue'
import { fake } from './support/fakeCallLibrary.js'
import { mountScreen } from './support/mountPage.js'

vi.mock('../src/api/core.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.core)
vi.mock('../src/api/dialog.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.dialog)
vi.mock('../src/api/event.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.event)
vi.mock('../src/api/path.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.path)
vi.mock('../src/api/opener.js', async () => (await import('./support/fakeCallLibrary.js')).fake.modules.opener)

const FFMPEG_MISSING = '转换失败: FFmpeg not found. Please install FFmpeg to use this feature.'

const screens = [
  {
    name: 'AudioConversion',
    component: AudioConversion,
    title: 'Audio Conversion',
    description: 'Convert audio files to different formats',
    headerIcon: 'bi bi-music-note-beamed header-icon',
    fileIcon: 'bi bi-music-note text-muted',
    filter: { name: 'Audio', extensions: ['mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a'] },
    formats: [['mp3', 'MP3'], ['wav', 'WAV'], ['ogg', 'OGG'], ['flac', 'FLAC'], ['aac', 'AAC']],
    defaultFormat: 'mp3',
    otherFormat: 'flac',
    radioName: 'audioFormat',
    radioIdPrefix: 'audio-format-',
    command: 'convert_audio',
    source: '/home/u/Music/song.m4a',
  },
  {
    name: 'VideoConversion',
    component: VideoConversion,
    title: 'Video Conversion',
    description: 'Convert video files to different formats',
    headerIcon: 'bi bi-film header-icon',
    fileIcon: 'bi bi-film text-muted',
    filter: { name: 'Video', extensions: ['mp4', 'mkv', 'avi', 'mov', 'webm', 'flv', 'wmv'] },
    formats: [['mp4', 'MP4'], ['mkv', 'MKV'], ['avi', 'AVI'], ['mov', 'MOV'], ['webm', 'WebM'],
      ['flv', 'FLV'], ['wmv', 'WMV']],
    defaultFormat: 'mp4',
    otherFormat: 'webm',
    radioName: 'videoFormat',
    radioIdPrefix: 'video-format-',
    command: 'convert_video',
    source: '/home/u/Videos/clip.mov',
  },
  {
    name: 'VideoAudioExtraction',
    component: VideoAudioExtraction,
    title: 'Extract Audio from Video',
    description: 'Extract audio tracks from video files and save them in various audio formats',
    headerIcon: 'bi bi-film header-icon',
    fileIcon: 'bi bi-film text-muted',
    filter: {
      name: 'Video',
      extensions: ['mp4', 'mkv', 'avi', 'mov', 'webm', 'flv', 'wmv', 'mpg', 'mpeg'],
    },
    formats: [['mp3', 'MP3'], ['wav', 'WAV'], ['ogg', 'OGG'], ['flac', 'FLAC'], ['aac', 'AAC']],
    defaultFormat: 'mp3',
    otherFormat: 'ogg',
    radioName: 'audioFormat',
    radioIdPrefix: 'audio-format-',
    command: 'extract_audio_from_video',
    source: '/home/u/Videos/talk.mpeg',
  },
]

// What a person sees on a screen, read from its elements.
function view(wrapper) {
  const boxes = wrapper.findAll('.status-container > .status-inline')
  const convert = wrapper.get('.conversion-btn')
  return {
    file: wrapper.get('input.form-control').element.value,
    fileIcon: wrapper.get('.file-status-icon i').classes().join(' '),
    format: wrapper.find('input[type=radio]:checked').element?.value,
    convertDisabled: convert.element.disabled,
    convertText: convert.text(),
    convertIcon: convert.get('i').classes().join(' '),
    boxes: boxes.map((box) => box.classes().filter((c) => c !== 'status-inline').join(' ')),
    statusText: wrapper.find('.status-text').exists() ? wrapper.get('.status-text').text() : null,
  }
}

async function chooseFile(wrapper, path) {
  await wrapper.get('.select-btn').trigger('click')
  fake.last('open').resolve(path)
  await flushPromises()
}

// Starts a conversion and confirms its subscription; the command call stays pending.
async function startConversion(wrapper) {
  await wrapper.get('.conversion-btn').trigger('click')
  fake.last('listen').resolve()
  await flushPromises()
  return fake.last('invoke')
}

let errorLog
let infoLog
beforeEach(() => {
  fake.reset()
  errorLog = vi.spyOn(console, 'error').mockImplementation(() => {})
  infoLog = vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe.each(screens)('$name', (screen) => {
  it('starts idle with its own header, file icon and formats, and Convert disabled', () => {
    const { wrapper } = mountScreen(screen.component)
    expect(wrapper.get('h2').text()).toBe(screen.title)
    expect(wrapper.get('.card-header p').text()).toBe(screen.description)
    expect(wrapper.get('.header-content > i').classes().join(' ')).toBe(screen.headerIcon)
    const radios = wrapper.findAll('.format-option input[type=radio]')
    expect(
      radios.map((r) => [r.element.value, r.element.id, r.element.name, r.element.nextElementSibling.textContent]),
    ).toEqual(screen.formats.map(([key, label]) => [key, screen.radioIdPrefix + key, screen.radioName, label]))
    expect(wrapper.findAll('label.format-label').map((l) => l.attributes('for'))).toEqual(
      screen.formats.map(([key]) => screen.radioIdPrefix + key),
    )
    expect(view(wrapper)).toMatchObject({
      file: '',
      fileIcon: screen.fileIcon,
      format: screen.defaultFormat,
      convertDisabled: true,
      convertText: 'Convert',
      convertIcon: 'bi bi-arrow-right-circle',
      boxes: [],
    })
    expect(wrapper.get('input.form-control').attributes('placeholder')).toBe('Select File')
    expect(wrapper.get('.select-btn').text()).toBe('Open')
  })

  it('asks the dialog for one file with its filter and keeps the chosen path', async () => {
    const { wrapper } = mountScreen(screen.component)
    await wrapper.get('.conversion-btn').trigger('click')
    expect(fake.calls).toEqual([])

    await chooseFile(wrapper, screen.source)
    expect(fake.last('open').args).toEqual([{ multiple: false, filters: [screen.filter] }])
    expect(view(wrapper)).toMatchObject({
      file: screen.source,
      fileIcon: 'bi bi-check-circle-fill text-success',
      convertDisabled: false,
    })
  })

  it('converts: subscribes first, then invokes its command, then shows the output path', async () => {
    const { wrapper } = mountScreen(screen.component)
    await chooseFile(wrapper, screen.source)
    await wrapper.get(`#${screen.radioIdPrefix}${screen.otherFormat}`).setValue(true)

    await wrapper.get('.conversion-btn').trigger('click')
    expect(fake.callsTo('listen').map((c) => c.args)).toEqual([['conversion_progress']])
    expect(fake.callsTo('invoke')).toEqual([])
    expect(view(wrapper)).toMatchObject({
      convertDisabled: true,
      convertText: 'Converting...',
      convertIcon: 'bi bi-arrow-repeat spin',
      boxes: ['converting'],
      statusText: 'Converting... (0%)',
    })

    fake.last('listen').resolve()
    await flushPromises()
    const call = fake.last('invoke')
    expect(call.args).toEqual([screen.command, { inputPath: screen.source, outputFormat: screen.otherFormat }])

    fake.emit('conversion_progress', { progress: 42, output_path: null })
    await flushPromises()
    expect(view(wrapper).statusText).toBe('Converting... (42%)')

    const output = screen.source.replace(/\.[^.]+$/, `.${screen.otherFormat}`)
    call.resolve(output)
    await flushPromises()
    expect(view(wrapper)).toMatchObject({
      boxes: ['success'],
      statusText: 'Conversion Completed',
      convertDisabled: false,
      convertText: 'Convert',
      format: screen.otherFormat,
    })
    expect(wrapper.get('.path-text').text()).toBe(output)
    expect(wrapper.get('.path-text').attributes('title')).toBe(output)
    expect(fake.callsTo('unlisten')).toHaveLength(1)
    expect(fake.activeListeners('conversion_progress')).toBe(0)
  })
})

describe('a conversion screen', () => {
  it('changes nothing when the dialog is dismissed, or refused', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    await wrapper.get('#audio-format-ogg').setValue(true)
    ;(await startConversion(wrapper)).resolve('/m/a.ogg')
    await flushPromises()
    const before = view(wrapper)
    expect(before.boxes).toEqual(['success'])

    await chooseFile(wrapper, null)
    expect(view(wrapper)).toEqual(before)

    await wrapper.get('.select-btn').trigger('click')
    fake.last('open').reject('dialog refused')
    await flushPromises()
    expect(view(wrapper)).toEqual(before)
    expect(errorLog).toHaveBeenCalledWith('Error selecting file:', 'dialog refused')
  })

  it.each([
    ['English', 'en', 'Conversion Failed'],
    ['Chinese', 'zh', '转换失败'],
  ])('shows a failed command with its error text unchanged (%s page)', async (_name, locale, label) => {
    const { wrapper } = mountScreen(VideoConversion, { locale })
    await chooseFile(wrapper, '/v/a.mkv')
    ;(await startConversion(wrapper)).reject(FFMPEG_MISSING)
    await flushPromises()
    expect(view(wrapper)).toMatchObject({ boxes: ['error'], statusText: label, convertDisabled: false })
    expect(wrapper.get('.error-text').text()).toBe(FFMPEG_MISSING)
    expect(fake.callsTo('unlisten')).toHaveLength(1)
  })

  it('shows a refused subscription as failed and never invokes the command', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    await wrapper.get('.conversion-btn').trigger('click')
    fake.last('listen').reject('Command plugin:event|listen not allowed by ACL')
    await flushPromises()
    expect(view(wrapper)).toMatchObject({ boxes: ['error'], convertDisabled: false, convertText: 'Convert' })
    expect(wrapper.get('.error-text').text()).toBe('Command plugin:event|listen not allowed by ACL')
    expect(fake.callsTo('invoke')).toEqual([])
    expect(fake.callsTo('unlisten')).toEqual([])
  })

  it.each([
    [0.5, '1%'],
    [42.4, '42%'],
    [42.5, '43%'],
    [99.5, '100%'],
    [100, '100%'],
    [150, '150%'],
  ])('shows progress %s as %s, the fill as wide', async (progress, shown) => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    await startConversion(wrapper)
    fake.emit('conversion_progress', { progress, output_path: null })
    await flushPromises()
    expect(view(wrapper).statusText).toBe(`Converting... (${shown})`)
    expect(wrapper.get('.progress-fill').element.style.width).toBe(shown)
  })

  it('builds the request from the file and format of the click', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/first.wav')
    await wrapper.get('.conversion-btn').trigger('click')
    // Both change while the subscription is still being confirmed.
    await wrapper.get('#audio-format-aac').setValue(true)
    await chooseFile(wrapper, '/m/second.wav')
    fake.last('listen').resolve()
    await flushPromises()
    expect(fake.last('invoke').args).toEqual(['convert_audio', { inputPath: '/m/first.wav', outputFormat: 'mp3' }])
    expect(view(wrapper)).toMatchObject({ file: '/m/second.wav', format: 'aac', boxes: ['converting'] })
  })

  it('keeps the format across files and conversions, and starts each conversion afresh', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    await wrapper.get('#audio-format-wav').setValue(true)
    const first = await startConversion(wrapper)
    fake.emit('conversion_progress', { progress: 70, output_path: null })
    first.reject('转换失败: FFmpeg conversion failed')
    await flushPromises()

    await chooseFile(wrapper, '/m/b.flac')
    expect(view(wrapper)).toMatchObject({ format: 'wav', boxes: [] })
    const second = await startConversion(wrapper)
    expect(fake.callsTo('listen')).toHaveLength(2)
    expect(view(wrapper).statusText).toBe('Converting... (0%)')
    expect(second.args[1]).toEqual({ inputPath: '/m/b.flac', outputFormat: 'wav' })
    second.resolve('/m/b.wav')
    await flushPromises()

    // A new file hides the completed box; the old output path stays until the next success.
    await chooseFile(wrapper, '/m/c.ogg')
    expect(view(wrapper).boxes).toEqual([])
  })

  it('choosing a file while converting keeps the converting box and clears the percentage', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    const call = await startConversion(wrapper)
    fake.emit('conversion_progress', { progress: 55, output_path: null })
    await chooseFile(wrapper, '/m/b.wav')
    expect(view(wrapper)).toMatchObject({ boxes: ['converting'], statusText: 'Converting... (0%)', convertDisabled: true })
    call.resolve('/m/a.mp3')
    await flushPromises()
    expect(wrapper.get('.path-text').text()).toBe('/m/a.mp3')
  })

  it('a refused cancel request is logged and the conversion goes on to its outcome', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    const call = await startConversion(wrapper)
    await wrapper.get('.btn-outline-danger').trigger('click')
    fake.last('invoke').reject('Command cancel_conversion not found')
    await flushPromises()
    expect(errorLog).toHaveBeenCalledWith('Error canceling conversion:', 'Command cancel_conversion not found')
    expect(view(wrapper).boxes).toEqual(['converting'])
    expect(wrapper.get('.btn-outline-danger').element.disabled).toBe(false)

    call.resolve('/m/a.mp3')
    await flushPromises()
    expect(view(wrapper).boxes).toEqual(['success'])
  })

  // The core knows the conversion to stop by the command and request that started it, so a
  // conversion of another screen goes on.
  it.each(screens)('$name cancels its own conversion by its command and request', async (screen) => {
    const { wrapper } = mountScreen(screen.component)
    await chooseFile(wrapper, screen.source)
    await wrapper.get(`#${screen.radioIdPrefix}${screen.otherFormat}`).setValue(true)
    await startConversion(wrapper)
    // A later choice does not change which conversion is meant.
    await chooseFile(wrapper, '/elsewhere/other.file')
    await wrapper.get('.btn-outline-danger').trigger('click')
    expect(fake.last('invoke').args).toEqual([
      'cancel_conversion',
      { command: screen.command, inputPath: screen.source, outputFormat: screen.otherFormat },
    ])
  })

  // FFmpeg takes a moment to stop after an accepted cancel: the screen stays busy and Convert
  // stays disabled until the cancelled call has settled, so its late answer can never land on
  // the next conversion and no second FFmpeg starts on the same file meanwhile.
  it('an accepted cancel keeps the screen busy until the cancelled call settles', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    const cancelled = await startConversion(wrapper)
    fake.emit('conversion_progress', { progress: 30, output_path: null })
    await wrapper.get('.btn-outline-danger').trigger('click')
    fake.last('invoke').resolve(null)
    await flushPromises()
    expect(view(wrapper)).toMatchObject({
      boxes: ['converting'],
      statusText: 'Converting... (30%)',
      convertDisabled: true,
    })
    expect(wrapper.get('.btn-outline-danger').element.disabled).toBe(true)
    await wrapper.get('.conversion-btn').trigger('click')
    await wrapper.get('.btn-outline-danger').trigger('click')
    expect(fake.callsTo('listen')).toHaveLength(1)
    expect(fake.callsTo('invoke')).toHaveLength(2)

    cancelled.reject('转换失败: The conversion was cancelled')
    await flushPromises()
    expect(view(wrapper)).toMatchObject({ boxes: ['error'], convertDisabled: false })
    expect(wrapper.get('.error-text').text()).toBe('转换失败: The conversion was cancelled')

    const next = await startConversion(wrapper)
    expect(next.args).toEqual(['convert_audio', { inputPath: '/m/a.wav', outputFormat: 'mp3' }])
    expect(wrapper.get('.btn-outline-danger').element.disabled).toBe(false)
    next.resolve('/m/a.mp3')
    await flushPromises()
    expect(view(wrapper).boxes).toEqual(['success'])
    expect(wrapper.get('.path-text').text()).toBe('/m/a.mp3')
  })

  // Cancel pressed before the subscription is confirmed goes out only behind the conversion
  // request, which the core takes up first, so the core always finds the conversion to stop.
  it('a cancel pressed at once follows its conversion request and stops that conversion', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    await wrapper.get('.conversion-btn').trigger('click')
    await wrapper.get('.btn-outline-danger').trigger('click')
    await wrapper.get('.btn-outline-danger').trigger('click')
    expect(fake.callsTo('invoke')).toHaveLength(0)

    fake.last('listen').resolve()
    await flushPromises()
    expect(fake.callsTo('invoke').map((call) => call.args)).toEqual([
      ['convert_audio', { inputPath: '/m/a.wav', outputFormat: 'mp3' }],
      ['cancel_conversion', { command: 'convert_audio', inputPath: '/m/a.wav', outputFormat: 'mp3' }],
    ])
    const [conversion, cancel] = fake.callsTo('invoke')
    cancel.resolve(null)
    await flushPromises()
    expect(view(wrapper)).toMatchObject({ boxes: ['converting'], convertDisabled: true })

    conversion.reject('转换失败: The conversion was cancelled')
    await flushPromises()
    expect(view(wrapper)).toMatchObject({ boxes: ['error'], convertDisabled: false })
    expect(wrapper.get('.error-text').text()).toBe('转换失败: The conversion was cancelled')
  })

  // A conversion whose subscription is refused is never sent: a cancel pressed meanwhile has
  // nothing to stop and sends nothing.
  it('a cancel pressed before a refused subscription sends nothing', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    await wrapper.get('.conversion-btn').trigger('click')
    await wrapper.get('.btn-outline-danger').trigger('click')
    fake.last('listen').reject('Command plugin:event|listen not allowed by ACL')
    await flushPromises()
    expect(fake.callsTo('invoke')).toHaveLength(0)
    expect(view(wrapper)).toMatchObject({ boxes: ['error'], convertDisabled: false })
    expect(wrapper.get('.error-text').text()).toBe('Command plugin:event|listen not allowed by ACL')
    expect(errorLog).not.toHaveBeenCalled()
  })

  // A cancel answered after its call has settled changes nothing of the next conversion.
  it('a late answer to a cancel leaves the next conversion alone', async () => {
    const { wrapper } = mountScreen(AudioConversion)
    await chooseFile(wrapper, '/m/a.wav')
    const first = await startConversion(wrapper)
    await wrapper.get('.btn-outline-danger').trigger('click')
    const cancel = fake.last('invoke')
    first.resolve('/m/a.mp3')
    await flushPromises()
    await startConversion(wrapper)
    cancel.resolve(null)
    await flushPromises()
    expect(view(wrapper)).toMatchObject({ boxes: ['converting'], convertDisabled: true })
    expect(wrapper.get('.btn-outline-danger').element.disabled).toBe(false)
  })

  it('a refused end of the subscription leaves no unhandled rejection', async () => {
    const unhandled = []
    const note = (reason) => unhandled.push(reason)
    process.on('unhandledRejection', note)
    try {
      fake.unlistenRefusal = 'Command plugin:event|unlisten not allowed by ACL'
      const { wrapper } = mountScreen(AudioConversion)
      await chooseFile(wrapper, '/m/a.wav')
      ;(await startConversion(wrapper)).resolve('/m/a.mp3')
      await flushPromises()
      // Node reports an unhandled rejection once the task that left it has ended.
      await new Promise((resolve) => setTimeout(resolve, 0))
      expect(fake.callsTo('unlisten')).toHaveLength(1)
      expect(view(wrapper).boxes).toEqual(['success'])
      expect(unhandled).toEqual([])
    } finally {
      process.off('unhandledRejection', note)
    }
  })

  describe('open-folder button', () => {
    async function completed(outputPath) {
      const { wrapper } = mountScreen(VideoConversion)
      await chooseFile(wrapper, '/home/u/v/a.avi')
      ;(await startConversion(wrapper)).resolve(outputPath)
      await flushPromises()
      await wrapper.get('.btn-outline-primary').trigger('click')
      return wrapper
    }

    it('opens the folder of the output path', async () => {
      await completed('/home/u/v/a.mp4')
      expect(fake.last('dirname').args).toEqual(['/home/u/v/a.mp4'])
      fake.last('dirname').resolve('/home/u/v')
      await flushPromises()
      expect(infoLog).toHaveBeenCalledWith('Opening folder path:', '/home/u/v')
      expect(fake.last('openPath').args).toEqual(['/home/u/v', undefined])
      fake.last('openPath').resolve(null)
      await flushPromises()
      expect(errorLog).not.toHaveBeenCalled()
    })

    it.each([
      ['the folder call', 'dirname'],
      ['the open call', 'openPath'],
    ])('logs a refusal of %s and shows nothing', async (_name, refused) => {
      const wrapper = await completed('/home/u/v/a.mp4')
      const folderCall = fake.last('dirname')
      if (refused === 'dirname') {
        folderCall.reject('path refused')
      } else {
        folderCall.resolve('/home/u/v')
        await flushPromises()
        fake.last('openPath').reject('Not allowed to open path /home/u/v')
      }
      await flushPromises()
      const error = refused === 'dirname' ? 'path refused' : 'Not allowed to open path /home/u/v'
      expect(errorLog).toHaveBeenCalledWith('Error opening folder:', error)
      expect(fake.callsTo('openPath')).toHaveLength(refused === 'dirname' ? 0 : 1)
      expect(view(wrapper).boxes).toEqual(['success'])
    })

    it('logs an empty output path instead of asking for its folder', async () => {
      await completed('')
      expect(errorLog).toHaveBeenCalledWith('No output path available')
      expect(fake.callsTo('dirname')).toEqual([])
    })
  })
})

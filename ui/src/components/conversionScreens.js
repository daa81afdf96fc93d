// What tells the three conversion screens apart; everything else they share.

const audioFormats = [
  { key: 'mp3', label: 'MP3' },
  { key: 'wav', label: 'WAV' },
  { key: 'ogg', label: 'OGG' },
  { key: 'flac', label: 'FLAC' },
  { key: 'aac', label: 'AAC' },
]

const videoFormats = [
  { key: 'mp4', label: 'MP4' },
  { key: 'mkv', label: 'MKV' },
  { key: 'avi', label: 'AVI' },
  { key: 'mov', label: 'MOV' },
  { key: 'webm', label: 'WebM' },
  { key: 'flv', label: 'FLV' },
  { key: 'wmv', label: 'WMV' },
]

export const audioConversion = Object.freeze({
  titleKey: 'audio.title',
  descriptionKey: 'audio.description',
  headerIcon: 'bi bi-music-note-beamed header-icon',
  fileIcon: 'bi bi-music-note text-muted',
  filterName: 'Audio',
  extensions: ['mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a'],
  formats: audioFormats,
  defaultFormat: 'mp3',
  radioName: 'audioFormat',
  radioIdPrefix: 'audio-format-',
  command: 'convert_audio',
})

export const videoConversion = Object.freeze({
  titleKey: 'video.title',
  descriptionKey: 'video.description',
  headerIcon: 'bi bi-film header-icon',
  fileIcon: 'bi bi-film text-muted',
  filterName: 'Video',
  extensions: ['mp4', 'mkv', 'avi', 'mov', 'webm', 'flv', 'wmv'],
  formats: videoFormats,
  defaultFormat: 'mp4',
  radioName: 'videoFormat',
  radioIdPrefix: 'video-format-',
  command: 'convert_video',
})

export const videoAudioExtraction = Object.freeze({
  titleKey: 'videoAudio.title',
  descriptionKey: 'videoAudio.description',
  headerIcon: 'bi bi-film header-icon',
  fileIcon: 'bi bi-film text-muted',
  filterName: 'Video',
  extensions: ['mp4', 'mkv', 'avi', 'mov', 'webm', 'flv', 'wmv', 'mpg', 'mpeg'],
  formats: audioFormats,
  defaultFormat: 'mp3',
  radioName: 'audioFormat',
  radioIdPrefix: 'audio-format-',
  command: 'extract_audio_from_video',
})

export default {
  app: {
    title: 'Corvelant',
    menu: {
      audioConversion: '音频格式转换',
      videoConversion: '视频格式转换',
      videoAudioExtraction: '视频分离音频',
      about: '关于',
    },
  },
  common: {
    selectFile: '选择文件',
    outputFormat: '输出格式',
    convert: '转换',
    converting: '转换中...',
    completed: '转换完成',
    failed: '转换失败',
    outputLocation: '输出位置',
    open: '打开',
    progress: '进度',
    cancel: '取消',
  },
  audio: {
    title: '音频格式转换',
    description: '将音频文件转换为不同格式',
    formats: {
      mp3: 'MP3',
      wav: 'WAV',
      ogg: 'OGG',
      flac: 'FLAC',
      aac: 'AAC',
    },
  },
  video: {
    title: '视频格式转换',
    description: '将视频文件转换为不同格式',
    formats: {
      mp4: 'MP4',
      mkv: 'MKV',
      avi: 'AVI',
      mov: 'MOV',
      webm: 'WebM',
    },
  },
  videoAudio: {
    title: '视频分离音频',
    description: '从视频文件中提取音频轨道并保存为各种音频格式',
  },
  about: {
    title: '关于 Corvelant',
    description: '音频/视频处理工具',
    appDescription:
      'Corvelant 是一款功能强大且易于使用的音频、视频处理工具，可帮助您快速高效地实现音频格式转换、视频格式转换（更多功能不断增加中）',
    links: '链接',
    website: '官方网站',
    version: '版本',
  },
}

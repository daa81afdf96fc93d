export default {
  app: {
    title: 'Corvelant',
    menu: {
      audioConversion: 'Audio Conversion',
      videoConversion: 'Video Conversion',
      videoAudioExtraction: 'Extract Audio from Video',
      about: 'About',
    },
  },
  common: {
    selectFile: 'Select File',
    outputFormat: 'Output Format',
    convert: 'Convert',
    converting: 'Converting...',
    completed: 'Conversion Completed',
    failed: 'Conversion Failed',
    outputLocation: 'Output Location',
    open: 'Open',
    progress: 'Progress',
    cancel: 'Cancel',
  },
  audio: {
    title: 'Audio Conversion',
    description: 'Convert audio files to different formats',
    formats: {
      mp3: 'MP3',
      wav: 'WAV',
      ogg: 'OGG',
      flac: 'FLAC',
      aac: 'AAC',
    },
  },
  video: {
    title: 'Video Conversion',
    description: 'Convert video files to different formats',
    formats: {
      mp4: 'MP4',
      mkv: 'MKV',
      avi: 'AVI',
      mov: 'MOV',
      webm: 'WebM',
    },
  },
  videoAudio: {
    title: 'Extract Audio from Video',
    description: 'Extract audio tracks from video files and save them in various audio formats',
  },
  about: {
    title: 'About Corvelant',
    description: 'Audio and video conversion tool',
    appDescription:
      'Corvelant is a powerful and easy-to-use audio and video conversion tool that helps you convert media files between different formats quickly and efficiently.',
    links: 'Links',
    website: 'Official Website',
    version: 'Version',
  },
}

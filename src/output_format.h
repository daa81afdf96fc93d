#pragma once

// The containers a conversion may write. FFmpeg picks a muxer from the output name when it is not
// told one, and some muxers (image sequences, playlists and their segments, manifests and their
// chunks) write further files under names of their own beside the output. So a format key is only
// accepted when it names a container that is written as one file, and that container's muxer is
// then given to FFmpeg by name.

#include <string_view>

namespace corvelant::core {

struct OutputFormat {
  // The name FFmpeg knows the muxer by ("-f").
  std::string_view muxer;
  // Whether the container holds a cover picture beside the audio (ID3 or FLAC picture blocks),
  // rather than taking a picture stream for video.
  bool carries_cover_art = false;
};

// The container that `format_key` names, ignoring the case of ASCII letters; nothing for a key
// that names none of the single-file containers this program writes.
const OutputFormat* find_output_format(std::string_view format_key);

}  // namespace corvelant::core

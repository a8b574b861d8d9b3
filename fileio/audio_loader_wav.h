#ifndef FILEIO_AUDIO_LOADER_WAV_H
#define FILEIO_AUDIO_LOADER_WAV_H

#include "fileio/audio_loader.h"

// Reads uncompressed RIFF/WAVE files of 8, 16, 24 or 32 bits per sample,
// mono or stereo. 8-bit files become 8-bit samples, the others 16-bit
// samples that keep the most significant 16 bits.
class AudioFormatLoaderWAV : public AudioFormatLoader {
public:
	// Opens p_file on p_path (and closes it again). A file that is not
	// RIFF/WAVE answers -1 silently, so that another loader may try it.
	int load_sample(String p_path, FileAccess *p_file) override;
};

#endif

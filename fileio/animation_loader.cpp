/*
 * Keeps a fixed table of format loaders and offers a path to them in turn until one returns an
 * animation.
 */
#include "fileio/animation_loader.h"

#include "os/file_access.h"
#include "os/memory.h"
#include "os/override_watch.h"
#include "types/error_macros.h"

AnimationFormatLoader *AnimationLoader::loader[AnimationLoader::MAX_LOADERS] = {};
int AnimationLoader::loader_count = 0;

IRef<Animation> AnimationLoader::load_animation(String p_path, FileAccess *p_file) {
	FileAccess *f = p_file;
	if (!f) {
		f = FileAccess::create();
		ERR_FAIL_COND_V(!f, IRef<Animation>(), "!f", "IRef<Animation>()");
	}
	// A loader or file a script implements that fails ends the search.
	OverrideWatch watch;
	IRef<Animation> ret;
	for (int i = 0; i < loader_count && !watch.failed(); i++) {
		// The loaders share one file object, in whatever state the loader before left it.
		ret = loader[i]->load_animation(p_path, f);
		if (!ret.is_null()) {
			break;
		}
	}
	if (watch.failed()) {
		// A loader that failed may still have returned an animation, so it is dropped.
		ret = IRef<Animation>();
	}
	if (!p_file) {
		memdelete(f);
	}
	return ret;
}

void AnimationLoader::add_animation_format_loader(AnimationFormatLoader *p_loader) {
	ERR_FAIL_COND(loader_count == MAX_LOADERS, "loader_count==MAX_LOADERS");
	// Null is refused here, so load_animation calls the slots below loader_count unchecked.
	ERR_FAIL_COND(!p_loader, "!p_loader");
	loader[loader_count++] = p_loader;
}

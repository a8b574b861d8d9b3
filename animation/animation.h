#ifndef ANIMATION_ANIMATION_H
#define ANIMATION_ANIMATION_H

#include "types/iapi/iobj.h"
#include "types/string/ustring.h"

// The keyframe animation resource. For now only a shared object that the
// animation loaders hand out by reference; its tracks and persistence come
// with the animation subsystem.
class Animation : public IObj {
public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	// Nothing to write or read yet.
	Error serialize(Serializer *p_serializer, unsigned int p_usage_mask) const override;
	Error deserialize(Deserializer *p_deserializer) override;
	// Not stored in the object database: -1.
	int get_ID() const override;

	Animation() {}
};

#endif

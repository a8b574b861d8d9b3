#include "animation/animation.h"

String Animation::get_type() const {
	return "Animation";
}

bool Animation::is_type(String p_type) const {
	return p_type == "Animation" || IObj::is_type(p_type);
}

Error Animation::serialize(Serializer *, unsigned int) const {
	return OK;
}

Error Animation::deserialize(Deserializer *) {
	return OK;
}

int Animation::get_ID() const {
	return -1;
}

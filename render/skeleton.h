#ifndef RENDER_SKELETON_H
#define RENDER_SKELETON_H

#include "types/iapi/iapi.h"
#include "types/math/matrix4.h"

// The bone matrices that deform skinned surfaces.
class Skeleton : public IAPI {
public:
	enum {
		// The most bones a skeleton holds, whichever driver makes it: each
		// is a matrix the renderer keeps and uploads or applies per frame.
		MAX_BONES = 4095
	};

	String get_type() const override;
	bool is_type(String p_type) const override;

	virtual void set_bone_matrix(int p_bone, const Matrix4 &p_matrix) = 0;
	virtual Matrix4 get_bone_matrix(int p_bone) const = 0;
	virtual int get_bone_count() const = 0;
	virtual void create(int p_bone_count) = 0;
};

#endif

#ifndef RENDER_MATERIAL_H
#define RENDER_MATERIAL_H

#include "types/iapi/iapi.h"

// The drawing state of surfaces and primitives. Its settings are
// reflective properties ("color/diffuse", "flags/test_z", "layer", ...).
class Material : public IAPI {
public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	// The scene sort orders by it first.
	virtual int get_layer() const = 0;
	virtual bool has_alpha() const = 0;
	// Transparent texels are cut away by an alpha test instead of blended.
	virtual bool has_scissor_enabled() const = 0;
	// Free text for the material's owner.
	virtual void set_user_data(String p_data) = 0;
	virtual String get_user_data() const = 0;
};

#endif

#ifndef DRIVERS_OPENGL_MESH_GL14_H
#define DRIVERS_OPENGL_MESH_GL14_H

#include "drivers/opengl/surface_gl14.h"
#include "render/mesh.h"
#include "types/vector.h"

// The OpenGL driver's mesh: slots of OpenGL surfaces. It makes no GL call
// of its own.
class Mesh_GL14 : public Mesh {
	// A null reference is an empty slot.
	Vector<IRef<Surface_GL14> > surfaces;
	bool skip_presave;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;
	// "needs_presave": true unless "skip_presave" is set.
	Variant call(String p_method, const List<Variant> &p_args) override;

	void set_surface_count(int p_count) override;
	int get_surface_count() const override;
	void add_surface(IRef<Surface> p_surface) override;
	void set_surface(int p_index, IRef<Surface> p_surface) override;
	IRef<Surface> get_surface(int p_index) const override;

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Mesh_GL14();
	~Mesh_GL14() override;
};

#endif

#ifndef SCENE_NODES_SPLINE_NODE_H
#define SCENE_NODES_SPLINE_NODE_H

#include "scene/nodes/node.h"
#include "types/image/color.h"
#include "types/math/spline.h"
#include "types/table.h"

// A node holding one spline of control points in its own space. With the
// display on it draws the control polygon in every scene pass of the
// renderer's spatial indexer, whatever the camera sees.
class SplineNode : public Node {
	Spline spline;
	Color display_color;
	bool display;

	void _iapi_set(const String &p_path, const Variant &p_value);
	void _iapi_get(const String &p_path, Variant &r_value);
	void _iapi_get_property_list(List<IAPI::PropertyInfo> *p_list);

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	// The factory of the persistence registry: a default node.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Spline &get_spline() { return spline; }
	// Shares the source's arrays until either side changes.
	void set_spline(const Spline &p_spline);
	void set_display(bool p_display);
	bool is_displayed() const { return display; }
	void _draw();

	SplineNode();
	~SplineNode() override;
};

#endif

// The engine's creatable types: what scripts and stored scenes can make by
// name once the platform object exists.

#include "audio/audio_sample.h"
#include "audio/audio_stream_ogg_vorbis.h"
#include "audio/audio_stream_xm.h"
#include "collision/convex_polygon_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "fileio/iapi_data.h"
#include "main/main.h"
#include "scene/nodes/camera_fps_node.h"
#include "scene/nodes/camera_follow_node.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/collision_node.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/rigid_body_node.h"
#include "scene/nodes/scene_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

// The plain factory: parameters ignored, a default object, whose first
// strong reference runs its init.
template <class T>
IRef<IAPI> plain_factory(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(T));
}

/* Stand-ins for the types whose classes are not part of the engine yet.
 * Their rows keep their place, flag and supplier; each constant becomes
 * the class's factory when the class arrives (plain_factory<MeshNode>,
 * Animation::_iapi_default_instance_func, ...). */

IRef<IAPI> missing_class_factory(const String &, const Table<String, Variant> &) {
	ERR_FAIL_V(IRef<IAPI>(), "IRef<IAPI>()");
}

const IAPI_Persist::InstanceFunc MESH_NODE_FACTORY = missing_class_factory;
const IAPI_Persist::InstanceFunc PRIMITIVE_LIST_NODE_FACTORY = missing_class_factory;
const IAPI_Persist::InstanceFunc PARTICLE_SYSTEM_NODE_FACTORY = missing_class_factory;
const IAPI_Persist::InstanceFunc SKELETON_NODE_FACTORY = missing_class_factory;
const IAPI_Persist::InstanceFunc ANIMATION_NODE_FACTORY = missing_class_factory;
const IAPI_Persist::InstanceFunc SPLINE_NODE_FACTORY = missing_class_factory;
const IAPI_Persist::InstanceFunc ANIMATION_FACTORY = missing_class_factory;
const IAPI_Persist::InstanceFunc ANIMATION_SET_FACTORY = missing_class_factory;

/* End of the stand-ins. */

struct Registration {
	const char *type;
	IAPI_Persist::InstanceFunc factory;
	// Loads of one stored ID share one live object.
	bool singleton;
	const char *supplier;
};

} // namespace

IRef<IAPI> Node::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<Node>(p_type, p_params);
}

IRef<IAPI> DummyNode::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<DummyNode>(p_type, p_params);
}

IRef<IAPI> CameraNode::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<CameraNode>(p_type, p_params);
}

IRef<IAPI> CameraFollowNode::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<CameraFollowNode>(p_type, p_params);
}

IRef<IAPI> CameraFPSNode::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<CameraFPSNode>(p_type, p_params);
}

IRef<IAPI> CollisionNode::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<CollisionNode>(p_type, p_params);
}

IRef<IAPI> RigidBodyNode::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<RigidBodyNode>(p_type, p_params);
}

void Main::register_engine_types() {
	static const Registration table[] = {
		{ "IAPIData", IAPIData::_iapi_default_instance_func, false, "" },
		{ "PlaneVolume", PlaneVolume::_iapi_default_instance_func, true, "" },
		{ "SphereVolume", SphereVolume::_iapi_default_instance_func, true, "" },
		{ "ConvexPolygonVolume", ConvexPolygonVolume::_iapi_default_instance_func, true, "" },
		{ "TriangleMeshVolume", TriangleMeshVolume::_iapi_default_instance_func, true, "" },
		{ "CameraNode", CameraNode::_iapi_default_instance_func, false, "" },
		{ "CameraFollowNode", CameraFollowNode::_iapi_default_instance_func, false, "" },
		{ "CameraFPSNode", CameraFPSNode::_iapi_default_instance_func, false, "" },
		{ "CollisionNode", CollisionNode::_iapi_default_instance_func, false, "" },
		{ "RigidBodyNode", RigidBodyNode::_iapi_default_instance_func, false, "" },
		{ "DummyNode", DummyNode::_iapi_default_instance_func, false, "" },
		{ "Node", Node::_iapi_default_instance_func, false, "" },
		{ "MeshNode", MESH_NODE_FACTORY, false, "" },
		{ "PrimitiveListNode", PRIMITIVE_LIST_NODE_FACTORY, false, "" },
		{ "ParticleSystemNode", PARTICLE_SYSTEM_NODE_FACTORY, false, "" },
		{ "SkeletonNode", SKELETON_NODE_FACTORY, false, "" },
		{ "SceneNode", SceneNode::_iapi_default_instance_func, false, "" },
		{ "AnimationNode", ANIMATION_NODE_FACTORY, false, "" },
		{ "SplineNode", SPLINE_NODE_FACTORY, false, "" },
		{ "AudioSample", AudioSample::_iapi_default_instance_func, true, "" },
		{ "AudioStreamOGGVorbis", AudioStreamOGGVorbis::_iapi_default_instance_func, false, "AudioStream" },
		{ "AudioStreamXM", AudioStreamXM::_iapi_default_instance_func, false, "AudioStream" },
		{ "Animation", ANIMATION_FACTORY, true, "" },
		{ "AnimationSet", ANIMATION_SET_FACTORY, true, "" },
	};
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	ERR_FAIL_COND(!persist, "!IAPI_Persist::get_singleton()");
	for (const Registration &r : table) {
		persist->register_type(r.type, r.factory, r.singleton, IAPI::MethodInfo(), r.supplier);
	}
}

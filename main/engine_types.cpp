// The engine's creatable types: what scripts and stored scenes can make by
// name once the platform object exists.

#include "animation/animation.h"
#include "animation/animation_set.h"
#include "audio/audio_sample.h"
#include "audio/audio_stream_ogg_vorbis.h"
#include "audio/audio_stream_xm.h"
#include "collision/convex_polygon_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "fileio/iapi_data.h"
#include "main/main.h"
#include "scene/nodes/animation_node.h"
#include "scene/nodes/camera_fps_node.h"
#include "scene/nodes/camera_follow_node.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/collision_node.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/mesh_node.h"
#include "scene/nodes/particle_system_node.h"
#include "scene/nodes/primitive_list_node.h"
#include "scene/nodes/rigid_body_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/skeleton_node.h"
#include "scene/nodes/spline_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

// The plain factory: parameters ignored, a default object, whose first
// strong reference runs its init.
template <class T>
IRef<IAPI> plain_factory(const String &, const Table<String, Variant> &) {
	// T needs a default constructor and must derive from IAPI. The new object goes straight into
	// the returned reference, so no raw pointer to it is left to release.
	return IRef<IAPI>(memnew(T));
}

// One row of the table in register_engine_types. The rows are filled by position, so a change in
// the field order here must be made in every row too.
struct Registration {
	const char *type;
	IAPI_Persist::InstanceFunc factory;
	// Loads of one stored ID share one live object.
	bool singleton;
	// Handed on unchanged as the registry's last argument: "AudioStream" for the two audio stream
	// types, empty for the other rows.
	const char *supplier;
};

} // namespace

// A named member over the template, so that the table can refer to the factory through its class.
// p_type is ignored further down: registered under a second name, this function would still make a
// Node.
IRef<IAPI> Node::_iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	return plain_factory<Node>(p_type, p_params);
}

// The template argument alone decides what is made. If a copied body kept another node class
// there, it would still compile, and "DummyNode" would create the wrong type.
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

// Needs the persistence registry to exist already, so that has to be created before any Main
// object, as init_sdl does.
void Main::register_engine_types() {
	// Built once and kept, as the rows are the same for each call. The third column is true for
	// the volumes, samples, animations and animation sets, which may be shared; a node marked true
	// would come back as the same object from two loads of one stored ID.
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
		{ "MeshNode", MeshNode::_iapi_default_instance_func, false, "" },
		{ "PrimitiveListNode", PrimitiveListNode::_iapi_default_instance_func, false, "" },
		{ "ParticleSystemNode", ParticleSystemNode::_iapi_default_instance_func, false, "" },
		{ "SkeletonNode", SkeletonNode::_iapi_default_instance_func, false, "" },
		{ "SceneNode", SceneNode::_iapi_default_instance_func, false, "" },
		{ "AnimationNode", AnimationNode::_iapi_default_instance_func, false, "" },
		{ "SplineNode", SplineNode::_iapi_default_instance_func, false, "" },
		{ "AudioSample", AudioSample::_iapi_default_instance_func, true, "" },
		{ "AudioStreamOGGVorbis", AudioStreamOGGVorbis::_iapi_default_instance_func, false, "AudioStream" },
		{ "AudioStreamXM", AudioStreamXM::_iapi_default_instance_func, false, "AudioStream" },
		{ "Animation", Animation::_iapi_default_instance_func, true, "" },
		{ "AnimationSet", AnimationSet::_iapi_default_instance_func, true, "" },
	};
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	// Without a registry this reports and returns with nothing registered; the Main constructor
	// still carries on and sets its singleton.
	ERR_FAIL_COND(!persist, "!IAPI_Persist::get_singleton()");
	// A refused name doesn't stop the loop. The program entry registers "IAPIData" itself before a
	// platform object exists, so that row is refused later and "PlaneVolume" follows as usual.
	for (const Registration &r : table) {
		// The "AudioStreamXM" row, for example, passes its factory, false, an empty MethodInfo and
		// "AudioStream".
		persist->register_type(r.type, r.factory, r.singleton, IAPI::MethodInfo(), r.supplier);
	}
}

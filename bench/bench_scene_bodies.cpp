// The post phase of 200 RigidBodyNodes with 10 descendants each (the copy
// of each body's transform, the dirty walk of the subtree and its events),
// against Irrlicht 1.8's updateAbsolutePosition over an equal tree, in the
// same run; and a physics step of the same 200 bodies, of which the post
// phase's share is reported.

#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <vector>

#include "collision/sphere_volume.h"
#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "physics/broad_phase_basic.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/rigid_body_node.h"
#include "scene/nodes/scene_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

const int BODIES = 200;
const int DESCENDANTS = 10;
const float STEP = 1.0f / 60;

struct Engine {
	IAPI_Persist *persist;
	Engine() {
		Mutex_SDL::set_as_default();
		BroadPhaseBasic::set_as_default();
		persist = new IAPI_Persist;
		memnew(TimePosix);
	}
};

Engine &engine() {
	static Engine e;
	return e;
}

// The scene: 200 body nodes apart from each other on a grid, each with a
// chain of two children and eight grandchildren below them.
struct BodyScene {
	SceneMainLoop loop;
	IRef<SceneNode> root;
	std::vector<IRef<RigidBodyNode> > bodies;

	BodyScene() {
		loop.set_process_flags(Node::MODE_FLAG_GAME);
		root = IRef<SceneNode>(memnew(SceneNode));
		IRef<Volume> sphere(memnew(SphereVolume(0.5f)));
		for (int i = 0; i < BODIES; i++) {
			IRef<RigidBodyNode> b(memnew(RigidBodyNode));
			root->add_child(b);
			b->set_volume(sphere);
			Matrix4 m;
			m.set_translation(Vector3((float)(i % 20) * 3, 100, (float)(i / 20) * 3));
			b->get_rigid_body()->set_transform(m);
			IRef<Node> parents[2];
			for (int k = 0; k < 2; k++) {
				parents[k] = IRef<Node>(memnew(DummyNode));
				b->add_child(parents[k]);
			}
			for (int k = 0; k < DESCENDANTS - 2; k++) {
				IRef<Node> n(memnew(DummyNode));
				Matrix4 local;
				local.set_translation(Vector3(0, 0.1f * k, 0));
				n->set_local_matrix(local);
				parents[k % 2]->add_child(n);
			}
			bodies.push_back(b);
		}
		loop.set_scene_tree(root);
	}
};

void BM_BodyNodes_PostPhase(benchmark::State &state) {
	engine();
	BodyScene scene;
	for (auto _ : state) {
		scene.loop.post_frame_process_signal.call(STEP);
		// The world matrices the phase invalidated, as drawing reads them.
		float sum = 0;
		for (IRef<RigidBodyNode> &b : scene.bodies) {
			for (const List<IRef<Node> >::Iterator *e = b->get_child_list().begin(); e; e = e->next()) {
				for (const List<IRef<Node> >::Iterator *c = e->get()->get_child_list().begin(); c; c = c->next()) {
					sum += c->get()->get_global_matrix().elements[13];
				}
			}
		}
		benchmark::DoNotOptimize(sum);
	}
	state.counters["nodes"] = BODIES * (DESCENDANTS + 1);
}
BENCHMARK(BM_BodyNodes_PostPhase)->Unit(benchmark::kMicrosecond);

void BM_BodyNodes_Irrlicht(benchmark::State &state) {
	irr::IrrlichtDevice *device = irr::createDevice(irr::video::EDT_NULL);
	irr::scene::ISceneManager *smgr = device->getSceneManager();
	irr::scene::ISceneNode *root = smgr->addEmptySceneNode();
	std::vector<irr::scene::ISceneNode *> bodies;
	std::vector<irr::scene::ISceneNode *> all;
	for (int i = 0; i < BODIES; i++) {
		irr::scene::ISceneNode *b = smgr->addEmptySceneNode(root);
		bodies.push_back(b);
		all.push_back(b);
		irr::scene::ISceneNode *parents[2];
		for (int k = 0; k < 2; k++) {
			parents[k] = smgr->addEmptySceneNode(b);
			all.push_back(parents[k]);
		}
		for (int k = 0; k < DESCENDANTS - 2; k++) {
			irr::scene::ISceneNode *n = smgr->addEmptySceneNode(parents[k % 2]);
			n->setPosition(irr::core::vector3df(0, 0.1f * k, 0));
			all.push_back(n);
		}
	}
	float y = 100;
	for (auto _ : state) {
		y -= 0.01f;
		for (int i = 0; i < BODIES; i++) {
			bodies[i]->setPosition(irr::core::vector3df((float)(i % 20) * 3, y, (float)(i / 20) * 3));
		}
		float sum = 0;
		// Parents come before their children in the list.
		for (irr::scene::ISceneNode *n : all) {
			n->updateAbsolutePosition();
			sum += n->getAbsolutePosition().Y;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.counters["nodes"] = BODIES * (DESCENDANTS + 1);
	device->drop();
}
BENCHMARK(BM_BodyNodes_Irrlicht)->Unit(benchmark::kMicrosecond);

void BM_BodyNodes_PhysicsStep(benchmark::State &state) {
	engine();
	BodyScene scene;
	for (auto _ : state) {
		scene.loop.get_physics()->process(STEP);
	}
	state.counters["bodies"] = BODIES;
}
BENCHMARK(BM_BodyNodes_PhysicsStep)->Unit(benchmark::kMicrosecond);

} // namespace

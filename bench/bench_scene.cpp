// Node transforms: set_local_matrix on the root of a 10,000-node tree, then
// the world matrix of every node, against Irrlicht 1.8's
// updateAbsolutePosition over a scene-node tree of the same shape, in the
// same run. The ratio of the two is what is reported.

#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "scene/nodes/dummy_node.h"
#include "types/iapi/iapi_persist.h"
#include "bench_engine.h"

namespace {

const int NODE_COUNT = 10000;
// Each node has this many children, filled breadth first.
const int FAN_OUT = 10;

void BM_NodeTree_SetRootThenReadAll(benchmark::State &state) {
	bench_engine();
	std::vector<IRef<Node> > nodes;
	nodes.reserve(NODE_COUNT);
	nodes.push_back(IRef<Node>(memnew(DummyNode)));
	for (int i = 1; i < NODE_COUNT; i++) {
		IRef<Node> n(memnew(DummyNode));
		Matrix4 m;
		m.load_translate(0.1f, 0.2f, 0.3f);
		n->set_local_matrix(m);
		nodes[(i - 1) / FAN_OUT]->add_child(n);
		nodes.push_back(n);
	}
	float angle = 0;
	for (auto _ : state) {
		Matrix4 m;
		m.load_rotate(Vector3(0, 1, 0), angle += 0.01f);
		nodes[0]->set_local_matrix(m);
		float sum = 0;
		for (IRef<Node> &n : nodes) {
			sum += n->get_global_matrix().elements[12];
		}
		benchmark::DoNotOptimize(sum);
	}
	state.counters["nodes"] = NODE_COUNT;
}
BENCHMARK(BM_NodeTree_SetRootThenReadAll)->Unit(benchmark::kMillisecond);

void BM_NodeTree_Irrlicht(benchmark::State &state) {
	irr::IrrlichtDevice *device = irr::createDevice(irr::video::EDT_NULL);
	irr::scene::ISceneManager *smgr = device->getSceneManager();
	std::vector<irr::scene::ISceneNode *> nodes;
	nodes.reserve(NODE_COUNT);
	nodes.push_back(smgr->addEmptySceneNode());
	for (int i = 1; i < NODE_COUNT; i++) {
		irr::scene::ISceneNode *n = smgr->addEmptySceneNode(nodes[(i - 1) / FAN_OUT]);
		n->setPosition(irr::core::vector3df(0.1f, 0.2f, 0.3f));
		nodes.push_back(n);
	}
	float angle = 0;
	for (auto _ : state) {
		nodes[0]->setRotation(irr::core::vector3df(0, angle += 0.5f, 0));
		float sum = 0;
		// Parents come before their children in the list.
		for (irr::scene::ISceneNode *n : nodes) {
			n->updateAbsolutePosition();
			sum += n->getAbsolutePosition().X;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.counters["nodes"] = NODE_COUNT;
	device->drop();
}
BENCHMARK(BM_NodeTree_Irrlicht)->Unit(benchmark::kMillisecond);

} // namespace

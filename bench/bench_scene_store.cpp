// Scene storage: save and load of a scene of 1,000 owned nodes (names,
// matrices, flags) through the SQLite object database, against Irrlicht
// 1.8's saveScene/loadScene of an equal 1,000-node tree, in the same run.
// The ratio of the two is what is reported.

#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "fileio/iapi_db_sql.h"
#include "fileio/sql_client_sqlite.h"
#include "main/main.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/scene_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

const int NODE_COUNT = 1000;
// Each node has this many children, filled breadth first.
const int FAN_OUT = 10;

std::string temp_file(const char *p_name) {
	return std::string("/tmp/quillmere-bench-") + std::to_string((long)getpid()) + "-" + p_name;
}

struct Engine {
	IAPI_Persist *persist;
	SQL_Client_SQLite *client;
	Engine() {
		Mutex_SDL::set_as_default();
		std::string file = temp_file("scene.db");
		unlink(file.c_str());
		client = memnew(SQL_Client_SQLite(String::utf8(file.c_str())));
		client->query("CREATE TABLE objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)");
		client->query("CREATE TABLE dependencies (id INTEGER, depends_id INTEGER)");
		persist = new IAPI_Persist(memnew(IAPI_DB_SQL(client)));
		memnew(TimePosix);
		Main::register_engine_types();
	}
};

Engine &engine() {
	static Engine e;
	return e;
}

// The tree: a root and NODE_COUNT owned nodes, each moved, flagged and named.
IRef<SceneNode> make_scene() {
	IRef<SceneNode> root(memnew(SceneNode));
	root->set_name("root");
	std::vector<IRef<Node> > nodes;
	nodes.reserve(NODE_COUNT + 1);
	nodes.push_back(root);
	for (int i = 1; i <= NODE_COUNT; i++) {
		IRef<Node> n(memnew(DummyNode));
		n->set_name(String("node") + String::num(i));
		Matrix4 m;
		m.load_translate(0.1f * i, 0.2f, 0.3f);
		n->set_local_matrix(m);
		n->set_process_flags(Node::MODE_FLAG_GAME);
		nodes[(i - 1) / FAN_OUT]->add_child(n);
		n->set_owner(root);
		nodes.push_back(n);
	}
	return root;
}

void BM_SceneStore_SaveAndLoad(benchmark::State &state) {
	Engine &e = engine();
	IRef<SceneNode> root = make_scene();
	for (auto _ : state) {
		root->presave_owned_shared_data("bench");
		e.persist->save(root, "bench/scene");
		IRef<IAPI> loaded = e.persist->load(root->get_ID());
		benchmark::DoNotOptimize(loaded.ptr());
	}
	state.counters["nodes"] = NODE_COUNT;
}
BENCHMARK(BM_SceneStore_SaveAndLoad)->Unit(benchmark::kMillisecond);

// The two halves on their own, to show where the time goes.
void BM_SceneStore_SaveOnly(benchmark::State &state) {
	Engine &e = engine();
	IRef<SceneNode> root = make_scene();
	for (auto _ : state) {
		root->presave_owned_shared_data("bench");
		e.persist->save(root, "bench/scene");
	}
	state.counters["nodes"] = NODE_COUNT;
}
BENCHMARK(BM_SceneStore_SaveOnly)->Unit(benchmark::kMillisecond);

void BM_SceneStore_LoadOnly(benchmark::State &state) {
	Engine &e = engine();
	IRef<SceneNode> root = make_scene();
	e.persist->save(root, "bench/scene");
	for (auto _ : state) {
		IRef<IAPI> loaded = e.persist->load(root->get_ID());
		benchmark::DoNotOptimize(loaded.ptr());
	}
	state.counters["nodes"] = NODE_COUNT;
}
BENCHMARK(BM_SceneStore_LoadOnly)->Unit(benchmark::kMillisecond);

void BM_SceneStore_Irrlicht(benchmark::State &state) {
	irr::IrrlichtDevice *device = irr::createDevice(irr::video::EDT_NULL);
	irr::scene::ISceneManager *smgr = device->getSceneManager();
	std::vector<irr::scene::ISceneNode *> nodes;
	nodes.reserve(NODE_COUNT + 1);
	nodes.push_back(smgr->addEmptySceneNode());
	for (int i = 1; i <= NODE_COUNT; i++) {
		irr::scene::ISceneNode *n = smgr->addEmptySceneNode(nodes[(i - 1) / FAN_OUT]);
		n->setName((std::string("node") + std::to_string(i)).c_str());
		n->setPosition(irr::core::vector3df(0.1f * i, 0.2f, 0.3f));
		nodes.push_back(n);
	}
	std::string file = temp_file("scene.irr");
	for (auto _ : state) {
		smgr->saveScene(file.c_str());
		state.PauseTiming();
		// Loading adds to the scene: load into a fresh manager.
		irr::scene::ISceneManager *fresh = smgr->createNewSceneManager(false);
		state.ResumeTiming();
		fresh->loadScene(file.c_str());
		state.PauseTiming();
		fresh->drop();
		state.ResumeTiming();
	}
	unlink(file.c_str());
	state.counters["nodes"] = NODE_COUNT;
	device->drop();
}
BENCHMARK(BM_SceneStore_Irrlicht)->Unit(benchmark::kMillisecond);

} // namespace

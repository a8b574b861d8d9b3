#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "drivers/opengl/light_gl.h"
#include "os/memory.h"
#include "render/default_indexer.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/test_renderer.h"
#include "types/iapi/iapi_persist.h"

namespace {

// Records what the indexer sends; answers the projection and camera set by
// the test.
class RecordingRenderer : public TestRenderer {
public:
	std::vector<std::string> calls;
	std::vector<std::vector<Light *> > light_sets;
	Matrix4 projection;
	Matrix4 camera;

	Matrix4 render_get_matrix(MatrixMode p_mode) override { return p_mode == MATRIX_PROJECTION ? projection : camera; }
	void render_set_fog(FogMode p_mode, float, float, float, float, Color, FogCoordSrc) override {
		calls.push_back(p_mode == FOG_DISABLED ? "fog off" : "fog");
	}
	void render_scene_begin() override { calls.push_back("scene begin"); }
	void render_scene_end() override { calls.push_back("scene end"); }
	void render_set_lights(IRef<Light> *p_lights, int p_count) override {
		calls.push_back("lights");
		std::vector<Light *> set;
		for (int i = 0; i < p_count; i++) {
			set.push_back(p_lights[i].is_null() ? nullptr : p_lights[i].ptr());
		}
		light_sets.push_back(set);
	}
};

class Owner : public IAPI {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};

class DefaultIndexerTest : public ::testing::Test {
public:
	struct SceneCounter : public SignalTarget {
		int count = 0;
		void on() { count++; }
	} scene_counter;

	std::unique_ptr<IAPI_Persist> persist;
	std::unique_ptr<RecordingRenderer> renderer;
	std::unique_ptr<DefaultIndexer> indexer;
	int draws = 0;
	std::vector<SpatialObject *> drawn;
	std::vector<SpatialObject *> objects;

	void SetUp() override {
		persist.reset(new IAPI_Persist);
		renderer.reset(new RecordingRenderer);
		renderer->projection.set_projection(60, 1.0f, 0.5f, 100.0f);
		renderer->camera.set_lookat(Vector3(0, 0, 10), Vector3(0, 0, 0), Vector3(0, 1, 0));
		indexer.reset(new DefaultIndexer);
		indexer->render_scene_signal.connect(&scene_counter, &SceneCounter::on);
	}
	void TearDown() override {
		for (SpatialObject *o : objects) {
			indexer->remove_spatial_object(o);
		}
		indexer.reset();
		renderer.reset();
		persist.reset();
	}


	struct Drawer : public SignalTarget {
		DefaultIndexerTest *test = nullptr;
		SpatialObject *object = nullptr;
		void draw(const SpatialRenderData &) {
			test->draws++;
			test->drawn.push_back(object);
		}
	};
	std::vector<std::unique_ptr<Drawer> > drawers;

	SpatialObject *add(const Rect3 &p_box) {
		SpatialObject *o = indexer->create_spatial_object();
		objects.push_back(o);
		drawers.emplace_back(new Drawer);
		drawers.back()->test = this;
		drawers.back()->object = o;
		o->set_draw_callback(Method1<const SpatialRenderData &>(drawers.back().get(), &Drawer::draw));
		o->set_AABB(p_box);
		return o;
	}

	IRef<Light> light(const Vector3 &p_at, float p_range) {
		IRef<Light> l(memnew(Light_GL));
		Matrix4 m;
		m.set_translation(p_at);
		l->set_matrix(m);
		l->set_range(p_range);
		return l;
	}
};

TEST_F(DefaultIndexerTest, NothingInViewSendsNothing) {
	indexer->render();
	EXPECT_TRUE(renderer->calls.empty());
	add(Rect3(Vector3(0, 0, 50), Vector3(1, 1, 1)));
	add(Rect3(Vector3(0, 0, 0), Vector3(1, 0, 1)));
	indexer->render();
	EXPECT_TRUE(renderer->calls.empty());
	EXPECT_EQ(scene_counter.count, 0);
	EXPECT_EQ(draws, 0);

	add(Rect3(Vector3(0, 0, 0), Vector3(1, 1, 1)));
	indexer->set_fog(Renderer::FOG_LINEAR, 0, 1, 10, 0, Color(255, 255, 255), Renderer::SRC_FRAGMENT_DEPTH);
	indexer->render();
	EXPECT_EQ(renderer->calls, std::vector<std::string>({ "fog", "scene begin", "lights", "scene end", "fog off" }));
	EXPECT_EQ(scene_counter.count, 1);
	EXPECT_EQ(draws, 1);
}

TEST_F(DefaultIndexerTest, FlatBoxIsNeverPicked) {
	SpatialObject *flat = add(Rect3(Vector3(-1, 0, -1), Vector3(2, 0, 2)));
	(void)flat;
	List<IRef<IAPI> > out;
	indexer->get_objects_in_segment(Vector3(0, -5, 0), Vector3(0, 5, 0), &out);
	EXPECT_TRUE(out.empty());
}

TEST_F(DefaultIndexerTest, GlobalAndPassLights) {
	SpatialObject *o = add(Rect3(Vector3(0, 0, 0), Vector3(1, 1, 1)));
	std::vector<IRef<Light> > globals = { light(Vector3(), 1), light(Vector3(), 1), light(Vector3(), 1) };
	for (auto &g : globals) {
		indexer->add_global_light(g);
	}
	indexer->add_global_light(globals[0]);
	std::vector<IRef<Light> > local;
	for (int i = 0; i < 10; i++) {
		local.push_back(light(Vector3(0.5f, 0.5f, 2), 2));
	}
	// Added outside a pass: reaches nobody.
	indexer->add_light(local[9]);

	struct Visible : public SignalTarget {
		DefaultIndexerTest *t = nullptr;
		std::vector<IRef<Light> > *lights = nullptr;
		void on(const SpatialRenderData &) {
			for (auto &l : *lights) {
				t->indexer->add_light(l);
			}
		}
	} visible;
	visible.t = this;
	visible.lights = &local;
	o->set_visible_callback(Method1<const SpatialRenderData &>(&visible, &Visible::on));

	indexer->render();
	ASSERT_EQ(renderer->light_sets.size(), 1u);
	std::vector<Light *> expected = { globals[0].ptr(), globals[1].ptr(), globals[2].ptr() };
	for (int i = 0; i < 5; i++) {
		expected.push_back(local[i].ptr());
	}
	EXPECT_EQ(renderer->light_sets[0], expected);

	// Without the visible callback the next pass has the globals only; a
	// removed global leaves a gap that the copy skips.
	o->set_visible_callback(Method1<const SpatialRenderData &>());
	indexer->remove_global_light(globals[1]);
	indexer->add_light(local[0]);
	indexer->render();
	EXPECT_EQ(renderer->light_sets[1], std::vector<Light *>({ globals[0].ptr(), globals[2].ptr() }));
	indexer->add_light(IRef<Light>());
}

TEST_F(DefaultIndexerTest, SegmentPicksOwnersAndNullsForDeadOnes) {
	SpatialObject *a = add(Rect3(Vector3(-0.5f, -0.5f, 0), Vector3(1, 1, 1)));
	SpatialObject *b = add(Rect3(Vector3(-0.5f, -0.5f, 3), Vector3(1, 1, 1)));
	IRef<Owner> owner_a(memnew(Owner));
	a->set_owner(owner_a);
	{
		IRef<Owner> owner_b(memnew(Owner));
		b->set_owner(owner_b);
	}
	List<IRef<IAPI> > out;
	out.push_back(IRef<IAPI>());
	indexer->get_objects_in_segment(Vector3(0.1f, 0.2f, -5), Vector3(0.1f, 0.2f, 10), &out);
	ASSERT_EQ(out.size(), 3);
	int live = 0;
	int dead = 0;
	for (auto *e = out.begin()->next(); e; e = e->next()) {
		if (e->get().is_null()) {
			dead++;
		} else if (e->get() == owner_a) {
			live++;
		}
	}
	EXPECT_EQ(live, 1);
	EXPECT_EQ(dead, 1);

	ErrorCapture errors;
	indexer->get_objects_in_segment(Vector3(), Vector3(), nullptr);
	EXPECT_EQ(errors.last(), "Condition ' !objects ' failed.");
}

// An indexer frees only what it made. Another indexer's object, or another
// kind of object, is refused with a report: its own indexer still culls,
// picks and draws it, and the refusing indexer's tree is untouched.
TEST_F(DefaultIndexerTest, RefusesAnObjectItDidNotMake) {
	struct Stranger : public SpatialObject {
		void set_visible_callback(const Method1<const SpatialRenderData &> &) override {}
		void set_draw_callback(const Method1<const SpatialRenderData &> &) override {}
		void set_AABB(const Rect3 &) override {}
		void set_owner(const IRef<IAPI> &) override {}
	};
	enum Kind {
		OTHER_INDEXERS,
		OTHER_KIND
	};
	struct Case {
		const char *name;
		Kind kind;
		bool in_a_pass;
	};
	const Case cases[] = {
		{ "another indexer's object", OTHER_INDEXERS, false },
		{ "another indexer's object, inside a pass", OTHER_INDEXERS, true },
		{ "another kind of object", OTHER_KIND, false },
	};
	const char *const refusal = "Condition ' !o || o->indexer != this ' failed. returned: false";
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		IRef<Owner> mine_owner(memnew(Owner));
		SpatialObject *mine = add(Rect3(Vector3(-0.5f, -0.5f, 0), Vector3(1, 1, 1)));
		mine->set_owner(mine_owner);

		DefaultIndexer other;
		IRef<Owner> theirs_owner(memnew(Owner));
		SpatialObject *theirs = other.create_spatial_object();
		theirs->set_AABB(Rect3(Vector3(-0.5f, -0.5f, 3), Vector3(1, 1, 1)));
		theirs->set_owner(theirs_owner);
		Stranger stranger;

		// The refusing indexer is "other"; the object is this test's
		// indexer's (or no indexer's).
		SpatialObject *target = c.kind == OTHER_INDEXERS ? mine : &stranger;
		struct Remover : public SignalTarget {
			DefaultIndexer *indexer = nullptr;
			SpatialObject *object = nullptr;
			bool result = true;
			int calls = 0;
			void on(const SpatialRenderData &) {
				calls++;
				result = indexer->remove_spatial_object(object);
			}
		} remover;
		remover.indexer = &other;
		remover.object = target;
		ErrorCapture errors;
		if (c.in_a_pass) {
			static_cast<DefaultObject *>(theirs)->draw_signal.connect(Method1<const SpatialRenderData &>(&remover, &Remover::on));
			other.render();
			EXPECT_EQ(remover.calls, 1);
		} else {
			remover.on(SpatialRenderData());
		}
		EXPECT_FALSE(remover.result);
		EXPECT_EQ(errors.messages(), std::vector<std::string>({ refusal }));

		// This indexer still holds, picks and draws its object.
		List<IRef<IAPI> > out;
		indexer->get_objects_in_segment(Vector3(0, 0, -5), Vector3(0, 0, 10), &out);
		ASSERT_EQ(out.size(), 1);
		EXPECT_TRUE(out.begin()->get() == mine_owner);
		indexer->render();
		EXPECT_EQ(drawn, std::vector<SpatialObject *>({ mine }));

		// The other indexer keeps its own object, and frees it on request.
		out.clear();
		other.get_objects_in_segment(Vector3(0, 0, -5), Vector3(0, 0, 10), &out);
		ASSERT_EQ(out.size(), 1);
		EXPECT_TRUE(out.begin()->get() == theirs_owner);
		EXPECT_TRUE(other.remove_spatial_object(theirs));
		out.clear();
		other.get_objects_in_segment(Vector3(0, 0, -5), Vector3(0, 0, 10), &out);
		EXPECT_TRUE(out.empty());
		EXPECT_EQ(errors.count(), 1u);

		EXPECT_TRUE(indexer->remove_spatial_object(mine));
		objects.clear();
		drawn.clear();
	}
}

// A pick and a removal from a draw callback leave the running pass intact.
TEST_F(DefaultIndexerTest, PickAndRemoveDuringAPass) {
	for (int i = 0; i < 3; i++) {
		add(Rect3(Vector3(-0.5f, -0.5f, (float)i), Vector3(1, 1, 1)));
	}
	struct Meddler : public SignalTarget {
		DefaultIndexerTest *t = nullptr;
		int calls = 0;
		void on(const SpatialRenderData &) {
			calls++;
			List<IRef<IAPI> > out;
			t->indexer->get_objects_in_segment(Vector3(0, 0, -5), Vector3(0, 0, 10), &out);
			// Remove every other object once.
			if (calls == 1) {
				for (size_t i = 0; i < t->objects.size(); i++) {
					if (t->objects[i] != t->drawn.back()) {
						t->indexer->remove_spatial_object(t->objects[i]);
					}
				}
				SpatialObject *keep = t->drawn.back();
				t->objects.clear();
				t->objects.push_back(keep);
			}
		}
	} meddler;
	meddler.t = this;
	// Chain: the drawer records, then the meddler acts.
	for (SpatialObject *o : objects) {
		static_cast<DefaultObject *>(o)->draw_signal.connect(Method1<const SpatialRenderData &>(&meddler, &Meddler::on));
	}
	indexer->render();
	EXPECT_EQ(draws, 1);
	EXPECT_EQ(meddler.calls, 1);
	draws = 0;
	indexer->render();
	EXPECT_EQ(draws, 1);
}

TEST_F(DefaultIndexerTest, NoRenderer) {
	renderer.reset();
	add(Rect3(Vector3(0, 0, 0), Vector3(1, 1, 1)));
	ErrorCapture errors;
	indexer->render();
	EXPECT_EQ(errors.last(), "Condition ' !r ' failed.");
}

} // namespace

// Objects that move within their cells every frame: the pass draws what a
// scan of the boxes finds (an orthographic view, where the test of a box
// against the view's planes is exact), and asks no pool for memory.
TEST_F(DefaultIndexerTest, PassWithMovingObjectsMatchesAScanAndAllocatesNothing) {
	renderer->projection.set_orthogonal(-6, 6, -6, 6, 0.5f, 30);
	std::vector<Rect3> boxes;
	std::mt19937 rng(17);
	std::uniform_int_distribution<int> cell(-12, 11);
	for (int i = 0; i < 300; i++) {
		// Boxes of 0.5 well inside cells of edge 1.
		boxes.push_back(Rect3(Vector3(cell(rng) + 0.25f, cell(rng) + 0.25f, cell(rng) + 0.25f), Vector3(0.5f, 0.5f, 0.5f)));
		add(boxes.back());
	}
	auto scan = [&]() {
		ConvexGroup view;
		view.create_from_projection(renderer->projection * renderer->camera.inverse());
		view.read_lock();
		std::set<SpatialObject *> in_view;
		for (size_t i = 0; i < boxes.size(); i++) {
			if (boxes[i].intersects_convex_poly(view.read(), view.size())) {
				in_view.insert(objects[i]);
			}
		}
		view.read_unlock();
		return in_view;
	};
	indexer->render(); // the first pass makes the indexer's view record
	std::uniform_real_distribution<float> step(-0.2f, 0.2f);
	for (int frame = 0; frame < 12; frame++) {
		// Every third frame some boxes jump to other cells (allowed to
		// allocate); the others move within their cells.
		bool jumps = frame % 3 == 2;
		for (size_t i = 0; i < boxes.size(); i += 2) {
			Rect3 &b = boxes[i];
			if (jumps && i % 10 == 0) {
				b.pos = Vector3(cell(rng) + 0.25f, cell(rng) + 0.25f, cell(rng) + 0.25f);
			} else {
				Vector3 home(std::floor(b.pos.x) + 0.25f, std::floor(b.pos.y) + 0.25f, std::floor(b.pos.z) + 0.25f);
				b.pos = home + Vector3(step(rng), step(rng), step(rng));
			}
		}
		drawn.clear();
		int requests = 0;
		{
			FailingPools pools;
			for (size_t i = 0; i < boxes.size(); i += 2) {
				objects[i]->set_AABB(boxes[i]);
			}
			indexer->render();
			requests = pools.requests();
		}
		if (!jumps) {
			EXPECT_EQ(requests, 0) << "frame " << frame;
		}
		std::set<SpatialObject *> got(drawn.begin(), drawn.end());
		EXPECT_EQ(got.size(), drawn.size()) << "an object was drawn twice";
		std::set<SpatialObject *> want = scan();
		EXPECT_EQ(got, want) << "frame " << frame;
		EXPECT_GT(want.size(), 5u);
		EXPECT_LT(want.size(), boxes.size());
	}
}

// Objects that all change cells every frame, each taking the place the
// next one leaves: once the octree has held them all and moved them once,
// the pass and the moves ask no pool for memory, and the pass draws what a
// scan finds.
TEST_F(DefaultIndexerTest, ObjectsChangingCellsEveryFrameAllocateNothing) {
	renderer->projection.set_orthogonal(-5, 5, -5, 5, 0.5f, 30);
	std::vector<Rect3> places;
	for (int x = -5; x < 5; x++) {
		for (int y = -5; y < 5; y++) {
			for (int z = -1; z < 2; z++) {
				places.push_back(Rect3(Vector3(x * 2 + 0.2f, y * 2 + 0.2f, z * 2 + 0.2f), Vector3(0.6f, 0.6f, 0.6f)));
			}
		}
	}
	const size_t count = places.size();
	for (size_t i = 0; i < count; i++) {
		add(places[i]);
	}
	indexer->render(); // the first pass makes the indexer's view record
	// A move files an object in its new cells before it leaves the old ones,
	// so moving needs one link record more than the objects hold: one round
	// of moves gives the pool that record.
	for (size_t i = 0; i < count; i++) {
		objects[i]->set_AABB(places[(i + count - 1) % count]);
	}
	indexer->render();
	ConvexGroup view;
	view.create_from_projection(renderer->projection * renderer->camera.inverse());
	for (int frame = 1; frame <= 6; frame++) {
		drawn.clear();
		int requests = 0;
		{
			FailingPools pools;
			for (size_t i = 0; i < count; i++) {
				objects[i]->set_AABB(places[(i + frame) % count]);
			}
			indexer->render();
			requests = pools.requests();
		}
		EXPECT_EQ(requests, 0) << "frame " << frame;
		std::set<SpatialObject *> want;
		view.read_lock();
		for (size_t i = 0; i < count; i++) {
			if (places[(i + frame) % count].intersects_convex_poly(view.read(), view.size())) {
				want.insert(objects[i]);
			}
		}
		view.read_unlock();
		std::set<SpatialObject *> got(drawn.begin(), drawn.end());
		EXPECT_EQ(got.size(), drawn.size()) << "an object was drawn twice";
		EXPECT_EQ(got, want) << "frame " << frame;
		EXPECT_GT(want.size(), 10u);
		EXPECT_LT(want.size(), count);
	}
}

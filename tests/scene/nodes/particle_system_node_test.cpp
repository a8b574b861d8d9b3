/*
 * Drives a particle system node through its property paths, its direct setters and its update,
 * then checks live particles, system slots, streams, draw calls and reported errors. Most tests
 * start from a node with fixed speed and energy, so that counts and positions can be worked out by
 * hand. One update first lets the systems emit, then ages, moves and removes particles, so a
 * particle born in a step is already aged and moved by that step. Calling update_system alone
 * gives particles that are still unaged. The random seed is global state shared with other tests,
 * so the fixture sets it and puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/particle_system_node.h"
#include "scene/nodes/scene_node.h"
#include "support/draw_recorder.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/scene_env.h"
#include "types/iapi/persist_test_support.h"
#include "types/math/math_funcs.h"

using draw_recorder::translate;
using scene_env::text;

namespace {

typedef std::vector<std::string> Messages;

// Keeps the paths in the order in which the signal sends them, so a test can check which notice
// came first as well as how many came.
struct ChangeRecorder : public SignalTarget {
	std::vector<std::string> changed;
	void on_changed(const String &p_path) { changed.push_back(text(p_path)); }
};

// Impostor object for the texture property: an IAPI that is no texture.
class ParticleSystemNodeTest : public RecordedSceneTest {
protected:
	Uint32 saved_seed = 0;

	void SetUp() override {
		// The seed is fixed before the base class builds the scene, and restored only after the
		// base class has taken it down. Random draws made during either phase therefore stay
		// inside the bracket, and the next test finds the seed it would have had without this one.
		saved_seed = Math::default_seed;
		Math::default_seed = 4242;
		RecordedSceneTest::SetUp();
	}
	void TearDown() override {
		RecordedSceneTest::TearDown();
		Math::default_seed = saved_seed;
	}
	// A node whose descriptor 0 gives straight, unaccelerated particles.
	IRef<ParticleSystemNode> plain(float p_rate = 10, float p_energy = 5) {
		IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
		n->set("systems/0/emission_rate", Variant(p_rate));
		n->set("systems/0/energy_min", Variant(p_energy));
		n->set("systems/0/energy_max", Variant(p_energy));
		n->set("systems/0/speed_min", Variant(3.0));
		n->set("systems/0/speed_max", Variant(3.0));
		n->set("systems/0/radial_acc_min", Variant(0.0));
		n->set("systems/0/radial_acc_max", Variant(0.0));
		return n;
	}
	// Inherited properties are listed ahead of the node's own, and max_particles is the first of
	// its own. Everything from that path on is kept, so index 0 is max_particles, index 1 is
	// descriptors_number, and the descriptor entries start at index 2. The index sums in the tests
	// rest on this order.
	std::vector<std::string> own_paths(IAPI *p_object) {
		List<IAPI::PropertyInfo> props;
		p_object->get_property_list(&props);
		std::vector<std::string> out;
		bool own = false;
		for (const List<IAPI::PropertyInfo>::Iterator *e = props.begin(); e; e = e->next()) {
			own = own || e->get().path == "max_particles";
			if (own) {
				out.push_back(text(e->get().path));
			}
		}
		return out;
	}
};

} // namespace

TEST_F(ParticleSystemNodeTest, CountsBeyondTheirBoundsAreRefused) {
	struct Case {
		const char *path;
		int bound;
		const char *message;
	} cases[] = {
		{ "max_particles", ParticleSystemNode::MAX_PARTICLES, "Condition ' p_max>MAX_PARTICLES ' failed." },
		{ "descriptors_number", ParticleSystemNode::MAX_DESCRIPTORS, "Condition ' p_number>MAX_DESCRIPTORS ' failed." },
	};
	for (const Case &k : cases) {
		IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
		// Both counts start away from their defaults of 1 and 1024. A refusal that reset the node,
		// or that disturbed the other count, would then show up in the checks below.
		n->set("descriptors_number", Variant(3));
		n->set("max_particles", Variant(500));
		// The values run from the smallest refused one to the largest int. The capture is made
		// anew for each value, so the comparison demands exactly one message per refusal.
		for (int value : { k.bound + 1, 0x00650001, 0x7FFFFFFF }) {
			ErrorCapture errors;
			n->set(k.path, Variant(value));
			EXPECT_EQ(errors.messages(), Messages{ k.message }) << k.path << " " << value;
			EXPECT_EQ(n->get_max_particles(), 500) << k.path;
			EXPECT_EQ(n->get_descriptors_number(), 3) << k.path;
		}
		// The bound itself, far above the editor's range, is taken.
		ErrorCapture errors;
		n->set(k.path, Variant(k.bound));
		EXPECT_EQ(errors.count(), 0u) << k.path;
		EXPECT_EQ(n->get(k.path).get_int(), k.bound) << k.path;
	}
}

// Counts that would need more memory than there is: the node keeps its
// descriptors, its capacity, its systems and its live particles.
TEST_F(ParticleSystemNodeTest, GrowthWithoutMemoryKeepsTheNode) {
	struct Case {
		const char *name;
		bool descriptors;
		int value;
		const char *message;
	} cases[] = {
		{ "descriptors", true, 16, "Condition ' err != OK && p_number > old ' failed." },
		{ "capacity", false, 4000, "Condition ' err != OK && particles.size() != p_max ' failed." },
	};
	for (const Case &c : cases) {
		IRef<ParticleSystemNode> n = plain();
		n->set_descriptors_number(3);
		n->set_max_particles(500);
		// At 10 particles per second a step of 0.25 yields 2.5, so two particles are live. The
		// test needs some, because a failed resize must be shown to keep them.
		n->update(0.25f);
		const int live = n->get_live_count();
		ASSERT_GT(live, 0) << c.name;
		const int systems = n->get_system_count();
		ErrorCapture errors;
		{
			FailingPools pools;
			// Room for the blocks the node has, none for larger ones.
			pools.refuse_above = 500 * sizeof(Particle);
			if (c.descriptors) {
				pools.refuse_above = 3 * sizeof(ParticleSystemDescriptor);
				n->set_descriptors_number(c.value);
			} else {
				n->set_max_particles(c.value);
			}
			// Exactly one refusal means that the node gives up after the first failed request and
			// does not try again with another size.
			EXPECT_EQ(pools.refused(), 1) << c.name;
		}
		// Only the last message is compared, which leaves room for a report made lower down before
		// the node adds its own.
		EXPECT_EQ(errors.last(), c.message);
		EXPECT_EQ(n->get_descriptors_number(), 3) << c.name;
		EXPECT_EQ(n->get_max_particles(), 500) << c.name;
		EXPECT_EQ(n->get_live_count(), live) << c.name;
		EXPECT_EQ(n->get_system_count(), systems) << c.name;
		// With the memory back the same count is taken.
		if (c.descriptors) {
			n->set_descriptors_number(c.value);
			EXPECT_EQ(n->get_descriptors_number(), c.value);
		} else {
			n->set_max_particles(c.value);
			EXPECT_EQ(n->get_max_particles(), c.value);
		}
	}
}

TEST_F(ParticleSystemNodeTest, NewNodeHasOneDefaultDescriptorAndAnEndlessSystem) {
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	EXPECT_EQ(n->get_max_particles(), 1024);
	EXPECT_EQ(n->get("max_particles").get_int(), 1024);
	EXPECT_EQ(n->get_descriptors_number(), 1);
	EXPECT_EQ(n->get_process_flags(), 15u);
	struct Default {
		const char *key;
		double value;
	} defaults[] = {
		{ "life", 0 }, { "spread", 0 }, { "energy_min", 1.3 }, { "energy_max", 1.4 }, { "speed_min", 3.0 }, { "speed_max", 3.5 },
		{ "gravity_min", 0 }, { "gravity_max", 0 }, { "radial_acc_min", -0.5 }, { "radial_acc_max", -0.5 }, { "tang_acc_min", 0 },
		{ "tang_acc_max", 0 }, { "size_start", 0.25 }, { "size_end", 0.14 }, { "size_var", 0 }, { "spin_start", 0 },
		{ "spin_end", 0 }, { "spin_var", 0 }, { "color_var", 0 }, { "emission_rate", 10 }, { "emit_when_dead", -1 },
	};
	for (const Default &d : defaults) {
		Variant v = n->get(String("systems/0/") + d.key);
		EXPECT_EQ(v.get_type(), Variant::REAL) << d.key;
		EXPECT_NEAR(v.get_real(), d.value, 1e-6) << d.key;
	}
	Color white = n->get("systems/0/color_start").get_color();
	EXPECT_EQ(std::vector<int>({ white.r, white.g, white.b, white.a }), std::vector<int>({ 255, 255, 255, 255 }));
	EXPECT_EQ(n->get("systems/0/color_end").get_color().a, 255);
	EXPECT_TRUE(IRef<IObj>(n->get("systems/0/texture").get_IOBJ()).is_null());

	const ParticleSystem &slot = n->get_system(0);
	EXPECT_TRUE(slot.active);
	EXPECT_EQ(slot.descriptor, 0);
	EXPECT_EQ(slot.life, 0);
	EXPECT_EQ(n->get_system_count(), 1);
	EXPECT_FALSE(n->get_system(1).active);

	std::vector<std::string> paths = own_paths(n.ptr());
	// Two properties of the node plus 21 for its one descriptor. Those 21 are the 21 real keys
	// above without the three spin keys, which are readable but not listed, plus two colours and
	// the texture.
	ASSERT_EQ(paths.size(), 23u);
	EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 5),
			(Messages{ "max_particles", "descriptors_number", "systems/0/life", "systems/0/spread", "systems/0/emission_rate" }));
	EXPECT_EQ(paths.back(), "systems/0/emit_when_dead");
	EXPECT_EQ(paths[18], "systems/0/texture");
	// Before any update the static volume has no size, yet the local box already spans -1 to 1 on
	// each axis. A node without particles therefore still has a box that is not empty.
	EXPECT_EQ(n->get_static_volume().size, Vector3());
	EXPECT_EQ(n->get_local_AABB().pos, Vector3(-1, -1, -1));
	EXPECT_EQ(n->get_local_AABB().size, Vector3(2, 2, 2));
}

TEST_F(ParticleSystemNodeTest, DescriptorCountGrowsShrinksAndEmpties) {
	IRef<ParticleSystemNode> n = plain();
	ChangeRecorder recorder;
	n->property_changed_signal.connect(&recorder, &ChangeRecorder::on_changed);
	n->set("descriptors_number", Variant(3));
	// 2 + 3 * 21 = 65. More descriptors do not start more systems: the count stays at one until
	// create_system is called for the new ones.
	EXPECT_EQ(own_paths(n.ptr()).size(), 65u);
	EXPECT_EQ(n->get_system_count(), 1);
	EXPECT_NEAR(n->get("systems/2/energy_min").get_real(), 1.3, 1e-6);
	ASSERT_GE(recorder.changed.size(), 1u);
	EXPECT_EQ(recorder.changed[0], "");

	// Particles of descriptors 1 and 2 go with them.
	n->create_system(1, Vector3(), 0);
	n->create_system(2, Vector3(), 0);
	n->update(0.25f);
	int of_zero = 0;
	for (int i = 0; i < n->get_live_count(); i++) {
		of_zero += n->get_particle(i).descriptor == 0;
	}
	// Three systems at the rate of 10 emit two particles each in 0.25 seconds. Descriptors 1 and 2
	// use the default rate and live at least 1.3 seconds, so none has died yet.
	EXPECT_EQ(n->get_live_count(), 6);
	n->set("descriptors_number", Variant(1));
	EXPECT_EQ(n->get_live_count(), of_zero);
	for (int i = 0; i < n->get_live_count(); i++) {
		EXPECT_EQ(n->get_particle(i).descriptor, 0);
	}

	// Without descriptors there is nothing a system could refer to, so all slots are freed and all
	// particles dropped. Going back to one descriptor starts a system in slot 0 again, as in a new
	// node.
	n->set("descriptors_number", Variant(0));
	EXPECT_EQ(n->get_live_count(), 0);
	EXPECT_EQ(n->get_system_count(), 0);
	for (int i = 0; i < ParticleSystemNode::MAX_SYSTEMS; i++) {
		EXPECT_FALSE(n->get_system(i).active) << i;
	}
	n->set("descriptors_number", Variant(1));
	EXPECT_EQ(n->get_system_count(), 1);
	EXPECT_TRUE(n->get_system(0).active);

	n->update(0.25f);
	ASSERT_GT(n->get_live_count(), 0);
	ErrorCapture errors;
	// A negative count is turned down by the resize and the descriptor stays. The live particles
	// and the systems are gone afterwards all the same, unlike after a count above the bound,
	// which changes nothing.
	n->set("descriptors_number", Variant(-2));
	EXPECT_EQ(errors.messages(), Messages{ "Condition ' p_size<0 ' failed. returned: ERR_INVALID_PARAMETER" });
	EXPECT_EQ(n->get_descriptors_number(), 1);
	EXPECT_EQ(n->get_live_count(), 0);
	EXPECT_EQ(n->get_system_count(), 0);
}

TEST_F(ParticleSystemNodeTest, DescriptorPaths) {
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	n->set("systems/0/life", Variant(2.5));
	// An index without digits reads as 0, so this path reaches the first descriptor.
	EXPECT_EQ(n->get("systems/abc/life").get_real(), 2.5);
	EXPECT_EQ(n->get_life(0), 2.5f);

	ErrorCapture errors;
	EXPECT_EQ(n->get("systems/7/life").get_type(), Variant::NIL);
	n->set("systems/7/life", Variant(1.0));
	// Reading and writing a descriptor that does not exist each report once, hence two copies of
	// the same message.
	EXPECT_EQ(errors.messages(), (Messages(2, "Index sys out of size (this->get_descriptors_number()).")));
	errors.clear();
	// An unknown key is treated differently in the two directions: writing it reports the key
	// itself as the message, while reading it gives NIL without a report.
	n->set("systems/0/colour", Variant(1.0));
	EXPECT_EQ(errors.messages(), Messages{ "colour" });
	EXPECT_EQ(errors.reports()[0].file, "scene/nodes/particle_system_node.cpp");
	errors.clear();
	EXPECT_EQ(n->get("systems/0/colour").get_type(), Variant::NIL);
	EXPECT_EQ(n->get("other/0/life").get_type(), Variant::NIL);
	EXPECT_EQ(errors.count(), 0u);

	// The spin values can be written and read by path but are left out of the property list, so
	// code that walks the list does not meet them.
	n->set("systems/0/spin_start", Variant(0.75));
	EXPECT_EQ(n->get("systems/0/spin_start").get_real(), 0.75);
	EXPECT_EQ(n->get_particle_spin_start(0), 0.75f);
	for (const std::string &p : own_paths(n.ptr())) {
		EXPECT_EQ(p.find("spin"), std::string::npos) << p;
	}
	Variant emit = n->get("systems/0/emit_when_dead");
	EXPECT_EQ(emit.get_type(), Variant::REAL);
	EXPECT_EQ(emit.get_real(), -1);

	IRef<Texture> texture = renderer->create_texture();
	n->set("systems/0/texture", Variant(texture));
	EXPECT_EQ(n->get_texture(0), texture);
	// An object of the wrong class fails the cast and leaves the present texture in place. Only an
	// empty Variant clears it, as the next step shows.
	n->set("systems/0/texture", Variant(renderer->create_material()));
	EXPECT_EQ(errors.messages(), Messages{ "Invalid Type Assignment (safe cast failed)" });
	EXPECT_EQ(n->get_texture(0), texture);
	n->set("systems/0/texture", Variant());
	EXPECT_TRUE(n->get_texture(0).is_null());

	n->set("descriptors_number", Variant(3));
	struct HintCase {
		const char *path;
		IAPI::PropertyHint::Type type;
		const char *hint;
	} hints[] = {
		{ "systems/2/texture", IAPI::PropertyHint::HINT_IOBJ_TYPE, "Texture" },
		{ "systems/2/emit_when_dead", IAPI::PropertyHint::HINT_RANGE, "-1,15,1" },
		{ "descriptors_number", IAPI::PropertyHint::HINT_RANGE, "0,16,1" },
		{ "systems/2/life", IAPI::PropertyHint::HINT_NONE, "" },
		{ "systems/2/texture/x", IAPI::PropertyHint::HINT_NONE, "" },
	};
	for (const HintCase &h : hints) {
		IAPI::PropertyHint hint = n->get_property_hint(h.path);
		EXPECT_EQ(hint.type, h.type) << h.path;
		EXPECT_EQ(text(hint.hint), h.hint) << h.path;
	}
}

// Every listed path, at one- and two-digit indices, reads and writes the
// field it names; other spellings of an index are read by slices as
// before.
// A stream sets the descriptor count with one number: each descriptor it
// makes beyond the first must come with an entry of its own, as in every
// stream a node writes, or the stream is refused whole.
TEST_F(ParticleSystemNodeTest, StreamsPayForTheDescriptorsTheyMake) {
	IRef<ParticleSystemNode> stored(memnew(ParticleSystemNode));
	// Five descriptors mean four beyond the first. The node writes entries for each of them, so
	// its own streams have more than enough to pay for the count.
	stored->set("descriptors_number", Variant(5));
	stored->set("systems/4/life", Variant(4.5));
	persist_test::Bytes written = persist_test::written([&](Serializer *s) { stored->serialize(s); });
	{
		ErrorCapture errors;
		IRef<ParticleSystemNode> back(memnew(ParticleSystemNode));
		DeserializerBuffer in(written.data(), (int)written.size());
		EXPECT_EQ(back->deserialize(&in), OK);
		EXPECT_EQ(errors.count(), 0u);
		EXPECT_EQ(back->get_descriptors_number(), 5);
		EXPECT_EQ(back->get_life(4), 4.5f);
	}

	typedef std::vector<std::pair<const char *, Variant>> Entries;
	struct Case {
		const char *name;
		Entries entries;
		bool taken;
		int descriptors;
	} cases[] = {
		{ "nothing", {}, true, 1 },
		{ "count only", { { "descriptors_number", Variant(65536) } }, false, 0 },
		{ "one entry short", { { "descriptors_number", Variant(3) }, { "systems/0/life", Variant(1.0) } }, false, 0 },
		{ "an entry for each new one", { { "descriptors_number", Variant(3) }, { "systems/0/life", Variant(1.0) }, { "systems/0/spread", Variant(1.0) } }, true, 3 },
		{ "entries before the count", { { "systems/0/life", Variant(1.0) }, { "systems/0/spread", Variant(1.0) }, { "descriptors_number", Variant(3) } }, true, 3 },
		{ "entries outside the table", { { "descriptors_number", Variant(3) }, { "systems/3/life", Variant(1.0) }, { "systems/9/life", Variant(1.0) } }, false, 0 },
		{ "unknown keys", { { "descriptors_number", Variant(3) }, { "systems/1/lifetime", Variant(1.0) }, { "systems/2/x", Variant(1.0) } }, false, 0 },
		{ "a count set again", { { "descriptors_number", Variant(2) }, { "systems/1/life", Variant(1.0) }, { "descriptors_number", Variant(40) } }, false, 0 },
		{ "spin entries", { { "descriptors_number", Variant(2) }, { "systems/1/spin_end", Variant(1.0) } }, true, 2 },
	};
	for (const Case &k : cases) {
		persist_test::Bytes bytes = persist_test::written([&](Serializer *s) {
			// The layout is the class name, then pairs of path and value, then an empty path that
			// ends the list.
			s->add_string("ParticleSystemNode");
			for (const auto &e : k.entries) {
				s->add_string(e.first);
				s->add_variant(e.second);
			}
			s->add_string(String());
		});
		IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
		DeserializerBuffer in(bytes.data(), (int)bytes.size());
		ErrorCapture errors;
		Error err = n->deserialize(&in);
		std::vector<std::string> messages = errors.messages();
		if (k.taken) {
			EXPECT_EQ(err, OK) << k.name;
			EXPECT_EQ(n->get_descriptors_number(), k.descriptors) << k.name;
		} else {
			EXPECT_EQ(err, ERR_INVALID_DATA) << k.name;
			ASSERT_FALSE(messages.empty()) << k.name;
			// The refusal is compared with the last message because entries with a bad index or
			// key may have been reported before it.
			EXPECT_EQ(messages.back(), "Condition ' descriptors.size()-1>stream_entries ' failed. returned: ERR_INVALID_DATA") << k.name;
		}
	}
	// Outside a stream the count is set as before.
	ErrorCapture errors;
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	n->set("descriptors_number", Variant(40));
	EXPECT_EQ(n->get_descriptors_number(), 40);
	EXPECT_EQ(errors.count(), 0u);
}

// A reader with a budget pays for the node as it was made before the
// stream is read, and for the slots and descriptors the stream adds before
// they are made: a stream it cannot pay for is refused, and what it could
// not pay for is never made.
TEST_F(ParticleSystemNodeTest, ReadersPayForWhatTheNodeHoldsAndWhatItsStreamAdds) {
	persist_test::Bytes bytes = persist_test::written([&](Serializer *s) {
		s->add_string("ParticleSystemNode");
		s->add_string("max_particles");
		s->add_variant(Variant(4096));
		s->add_string("descriptors_number");
		s->add_variant(Variant(2));
		s->add_string("systems/1/life");
		s->add_variant(Variant(2.0));
		s->add_string(String());
	});
	IRef<ParticleSystemNode> fresh(memnew(ParticleSystemNode));
	// The cost of a node as constructed is asked of a fresh one rather than written as a number,
	// so the budgets below follow when the node's size changes. The stream adds 4096 - 1024 = 3072
	// particle slots and one descriptor on top.
	const int64_t made = fresh->get_held_memory();
	const int64_t slots = (4096 - 1024) * (int64_t)sizeof(Particle);
	const int64_t descriptor = (int64_t)sizeof(ParticleSystemDescriptor);
	const std::string at_start = "Condition ' !p_deserializer->reserve_memory(get_held_memory()) ' failed. returned: ERR_INVALID_DATA";
	const std::string in_stream = "Condition ' reader refused the node's memory ' failed. returned: ERR_INVALID_DATA";
	struct Case {
		const char *name;
		int64_t budget;
		Error error;
		int capacity;
		int descriptors;
		std::string report;
	} cases[] = {
		{ "no budget", -1, OK, 4096, 2, "" },
		{ "exactly enough", made + slots + descriptor, OK, 4096, 2, "" },
		{ "a byte short of the descriptor", made + slots + descriptor - 1, ERR_INVALID_DATA, 4096, 1, in_stream },
		{ "a byte short of the slots", made + slots - 1, ERR_INVALID_DATA, 1024, 1, in_stream },
		{ "a byte short of the node as made", made - 1, ERR_INVALID_DATA, 1024, 1, at_start },
	};
	for (const Case &c : cases) {
		IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
		DeserializerBuffer in(bytes.data(), (int)bytes.size());
		in.set_memory_budget(c.budget);
		ErrorCapture errors;
		EXPECT_EQ(n->deserialize(&in), c.error) << c.name;
		EXPECT_EQ(n->get_max_particles(), c.capacity) << c.name;
		EXPECT_EQ(n->get_descriptors_number(), c.descriptors) << c.name;
		if (c.error == OK) {
			EXPECT_EQ(errors.count(), 0u) << c.name;
			// A budget of -1 means no limit and is left untouched. The exact budget ends at 0, so
			// nothing is charged twice or left uncharged.
			EXPECT_EQ(in.get_memory_budget(), c.budget < 0 ? -1 : 0) << c.name;
		} else {
			EXPECT_EQ(errors.last(), c.report) << c.name;
		}
	}
}

TEST_F(ParticleSystemNodeTest, ListedPathsReachTheirDescriptorsAtEveryIndex) {
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	n->set("descriptors_number", Variant(12));
	// Each descriptor gets values computed from its index, so a path that landed on the wrong
	// descriptor would read a wrong number. The speed goes in through the setter and is read by
	// path below, which checks that both reach the same field.
	for (int i = 0; i < 12; i++) {
		n->set(String("systems/") + String::num(i) + "/life", Variant(100.0 + i));
		n->set(String("systems/") + String::num(i) + "/emit_when_dead", Variant(i - 1));
		n->set(String("systems/") + String::num(i) + "/color_end", Variant(Color(i, 2 * i, 3 * i, 255)));
		n->set_speed_max(i, Variant(0.5 * i));
	}
	EXPECT_EQ(n->get_life(11), 111.0f);
	EXPECT_EQ(n->get_emit_when_dead(10), 9.0);
	EXPECT_EQ(n->get_particle_color_end(11).b, 33);

	std::vector<std::string> paths = own_paths(n.ptr());
	ASSERT_EQ(paths.size(), 2u + 12u * 21u);
	EXPECT_EQ(paths[2 + 10 * 21], "systems/10/life");
	EXPECT_EQ(paths[2 + 11 * 21 + 6], "systems/11/speed_max");
	EXPECT_EQ(paths.back(), "systems/11/emit_when_dead");
	ErrorCapture errors;
	for (size_t k = 2; k < paths.size(); k++) {
		// Undoes the list layout to find the expected descriptor. For k = 239, (239 - 2) / 21 is
		// 11 with 6 left over, which is speed_max of descriptor 11.
		int desc = (int)(k - 2) / 21;
		const std::string &path = paths[k];
		Variant v = n->get(String(path.c_str()));
		if (path.find("/life") != std::string::npos) {
			EXPECT_EQ(v.get_real(), 100.0 + desc) << path;
		} else if (path.find("/speed_max") != std::string::npos) {
			EXPECT_EQ(v.get_real(), 0.5 * desc) << path;
		} else if (path.find("/emit_when_dead") != std::string::npos) {
			// The value was set from an int but comes back as a real number, as for the other
			// numeric keys of a descriptor.
			EXPECT_EQ(v.get_type(), Variant::REAL) << path;
			EXPECT_EQ(v.get_real(), desc - 1) << path;
		} else if (path.find("/color_end") != std::string::npos) {
			EXPECT_EQ(v.get_color().g, 2 * desc) << path;
		} else if (path.find("/texture") != std::string::npos) {
			EXPECT_TRUE(IRef<IObj>(v.get_IOBJ()).is_null()) << path;
		} else {
			EXPECT_NE(v.get_type(), Variant::NIL) << path;
		}
	}
	EXPECT_EQ(errors.count(), 0u);

	struct Spelling {
		const char *path;
		double life;
	} spellings[] = {
		{ "systems/011/life", 111 },
		{ "systems/+3/life", 103 },
		{ "systems/1x0/life", 110 },
		{ "systems/4/life/extra", 104 },
		{ "systems/5.9/life", 105 },
	};
	for (const Spelling &sp : spellings) {
		EXPECT_EQ(n->get(sp.path).get_real(), sp.life) << sp.path;
	}
	n->set("systems/07/life", Variant(7.5));
	EXPECT_EQ(n->get_life(7), 7.5f);
	EXPECT_EQ(errors.count(), 0u);

	struct Refused {
		const char *path;
		const char *message;
	} refused[] = {
		{ "systems/12/life", "Index sys out of size (this->get_descriptors_number())." },
		{ "systems/2147483647/life", "Index sys out of size (this->get_descriptors_number())." },
		{ "systems/99999999999/life", "Index sys out of size (this->get_descriptors_number())." },
		{ "systems/-1/life", "Index sys out of size (this->get_descriptors_number())." },
	};
	for (const Refused &r : refused) {
		errors.clear();
		EXPECT_EQ(n->get(r.path).get_type(), Variant::NIL) << r.path;
		EXPECT_EQ(errors.messages(), Messages{ r.message }) << r.path;
	}
	errors.clear();
	// Keys are compared whole: neither a shorter nor a longer spelling of life matches, and both
	// give NIL in silence. An empty index, as two lines further down, counts as 0.
	EXPECT_EQ(n->get("systems/3/").get_type(), Variant::NIL);
	EXPECT_EQ(n->get("systems/3/lif").get_type(), Variant::NIL);
	EXPECT_EQ(n->get("systems/3/lifetime").get_type(), Variant::NIL);
	EXPECT_EQ(n->get("systems//life").get_real(), 100.0);
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(ParticleSystemNodeTest, SlotsAreTakenFromTheFirstFree) {
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	// The loop starts at 1 because a new node already has a system in slot 0. Fifteen more fill
	// all 16 slots.
	for (int i = 1; i < ParticleSystemNode::MAX_SYSTEMS; i++) {
		n->create_system(0, Vector3(), 0);
	}
	EXPECT_EQ(n->get_system_count(), 16);
	// With no slot free the call changes nothing. get_first_free then gives 16, one past the last
	// slot, as its sign for none.
	n->create_system(0, Vector3(), 0);
	EXPECT_EQ(n->get_system_count(), 16);
	EXPECT_EQ(n->get_first_free(), 16);
	n->remove_system(5, false);
	EXPECT_EQ(n->get_system_count(), 15);
	// Removing a slot that is already free must not lower the count a second time, or the count
	// would drift away from the number of active slots.
	n->remove_system(5, false);
	EXPECT_EQ(n->get_system_count(), 15);
	n->create_system(0, Vector3(1, 2, 3), 4);
	EXPECT_TRUE(n->get_system(5).active);
	EXPECT_EQ(n->get_system(5).position, Vector3(1, 2, 3));
	EXPECT_EQ(n->get_system(5).life, 4);

	ErrorCapture errors;
	n->remove_system(16);
	n->remove_system(-1);
	EXPECT_EQ(errors.messages(), (Messages(2, "Index p_system out of size (MAX_SYSTEMS).")));
	EXPECT_EQ(n->get_system_count(), 16);
}

TEST_F(ParticleSystemNodeTest, AliveAndRestarts) {
	IRef<ParticleSystemNode> n = plain();
	EXPECT_TRUE(n->is_alive(0, false));
	EXPECT_FALSE(n->is_alive(3, true));
	n->update(0.25f);
	// Only two particles are live and slot 3 holds no system. With true as the second argument the
	// presence of live particles is enough for a yes; with false only the slot counts.
	EXPECT_TRUE(n->is_alive(3, true));
	EXPECT_FALSE(n->is_alive(3, false));

	// Setting the life by path also restarts the running system with that life, so no separate
	// reset is needed.
	n->set("systems/0/life", Variant(2.0));
	EXPECT_EQ(n->get_system(0).life, 2);
	// Only one descriptor exists here. The system ends up on descriptor 0 with a life of 0, which
	// stands for endless, and not with the 2 seconds just set.
	n->reset_life(1);
	EXPECT_EQ(n->get_system(0).life, 0);
	EXPECT_EQ(n->get_system(0).descriptor, 0);
	EXPECT_EQ(n->get_system_count(), 1);

	// An expired system comes back for its life again.
	n->set("systems/0/life", Variant(0.5));
	n->update(0.25f);
	n->update(0.25f);
	// Two steps of 0.25 use up 0.5 exactly. Since 0 stands for an endless system, an expired one
	// has to hold a negative life, or it would start emitting for ever.
	EXPECT_LT(n->get_system(0).life, 0);
	n->reset_life(0);
	EXPECT_EQ(n->get_system(0).life, 0.5f);
	EXPECT_TRUE(n->get_system(0).active);
}

TEST_F(ParticleSystemNodeTest, EmissionCarriesFractions) {
	IRef<ParticleSystemNode> n = plain();
	n->update(0.25f);
	// 10 * 0.25 = 2.5: two particles are born and 0.5 is carried over. The next step adds 2.5 to
	// make 3, which gives three more and leaves nothing.
	EXPECT_EQ(n->get_live_count(), 2);
	EXPECT_FLOAT_EQ(n->get_system(0).accumulator, 0.5f);
	EXPECT_EQ(n->get_system(0).tally, 2);
	n->update(0.25f);
	EXPECT_EQ(n->get_live_count(), 5);
	EXPECT_FLOAT_EQ(n->get_system(0).accumulator, 0);

	IRef<ParticleSystemNode> negative = plain(-10);
	negative->update(0.25f);
	EXPECT_EQ(negative->get_live_count(), 0);
	// A negative rate emits nothing. Of -2.5 the whole part is dropped and only the fraction is
	// kept, so no growing debt builds up that would hold back emission once the rate is positive
	// again.
	EXPECT_FLOAT_EQ(negative->get_system(0).accumulator, -0.5f);
}

TEST_F(ParticleSystemNodeTest, FiniteLifeStopsEmittingAndFreesTheSlotAfterItsLastParticle) {
	IRef<ParticleSystemNode> n = plain(10, 0.5f);
	n->set("systems/0/life", Variant(1.0));
	n->update(0.4f);
	int first = n->get_live_count();
	EXPECT_GT(first, 0);
	n->update(0.4f);
	// The first batch died, a second was born.
	EXPECT_GT(n->get_live_count(), 0);
	EXPECT_GT(n->get_system(0).tally, 0);
	n->update(0.4f);
	// The remaining life goes from 1.0 to 0.6, 0.2 and then below zero, where it is set to -1 and
	// emission stops. The second batch reaches age 0.8 in the same step and dies, as its energy is
	// 0.5.
	EXPECT_EQ(n->get_system(0).life, -1);
	EXPECT_EQ(n->get_live_count(), 0);
	// Systems are handled before particles, so in that step the slot still saw its particles
	// alive. It is freed one update later, when its tally is found to be 0.
	EXPECT_TRUE(n->get_system(0).active);
	n->update(0.4f);
	EXPECT_FALSE(n->get_system(0).active);
	EXPECT_EQ(n->get_system_count(), 0);
}

TEST_F(ParticleSystemNodeTest, CapacityLosesWholeParticlesAndResumes) {
	IRef<ParticleSystemNode> n = plain(10, 0.6f);
	n->set("max_particles", Variant(3));
	n->update(0.25f);
	EXPECT_EQ(n->get_live_count(), 2);
	n->update(0.25f);
	// Three particles are due, from 0.5 carried plus 2.5, but only one place is left. The other
	// two are lost and not saved up for later.
	EXPECT_EQ(n->get_live_count(), 3);
	n->update(0.25f);
	// The node is full when this step emits, so the two whole particles are lost and just the
	// fraction 0.5 remains. Afterwards the first two reach age 0.75, beyond their energy of 0.6,
	// and one particle is left.
	EXPECT_FLOAT_EQ(n->get_system(0).accumulator, 0.5f);
	EXPECT_EQ(n->get_live_count(), 1);
	// Two fit again; the last of the first batch dies meanwhile.
	n->update(0.25f);
	EXPECT_EQ(n->get_system(0).tally, 2);
	EXPECT_EQ(n->get_live_count(), 2);

	// Lowering the capacity cuts off live particles beyond it. A negative capacity is taken as 0,
	// and updating a node with no room must still work.
	n->set("max_particles", Variant(1));
	EXPECT_EQ(n->get_live_count(), 1);
	n->set("max_particles", Variant(-5));
	EXPECT_EQ(n->get_max_particles(), 0);
	EXPECT_EQ(n->get_live_count(), 0);
	n->update(0.25f);
	EXPECT_EQ(n->get_live_count(), 0);
}

TEST_F(ParticleSystemNodeTest, InvisibleNodeEmitsNothingAndFreezesItsParticles) {
	IRef<ParticleSystemNode> n = plain(10, 0.6f);
	n->set("systems/0/life", Variant(5.0));
	n->update(0.25f);
	ASSERT_EQ(n->get_live_count(), 2);
	Vector3 where = n->get_particle(0).position;
	float size = n->get_particle(0).size;
	n->set_visible(false);
	n->update(0.25f);
	EXPECT_EQ(n->get_live_count(), 2);
	EXPECT_EQ(n->get_particle(0).position, where);
	EXPECT_EQ(n->get_particle(0).size, size);
	// Hiding a node stops movement, size change and emission but not time. Ages and the system's
	// life go on, so the particles die at 0.75 in the next step although nobody sees them.
	EXPECT_FLOAT_EQ(n->get_particle(0).age, 0.5f);
	EXPECT_FLOAT_EQ(n->get_system(0).life, 4.5f);
	n->update(0.25f);
	EXPECT_EQ(n->get_live_count(), 0);
}

TEST_F(ParticleSystemNodeTest, DyingParticleStartsItsFollowUpSystem) {
	IRef<ParticleSystemNode> n = plain(4, 0.3f);
	root->add_child(n);
	n->set_local_matrix(translate(2, 0, 0));
	n->set("descriptors_number", Variant(2));
	n->set("systems/0/emit_when_dead", Variant(1));
	n->set("systems/1/emission_rate", Variant(0.0));
	n->set("systems/1/life", Variant(3.0));
	n->update(0.25f);
	ASSERT_EQ(n->get_live_count(), 1);
	Vector3 born = n->get_particle(0).position;
	// Particle positions are in world space: the node's shift of 2 along x plus 3 * 0.25 upwards.
	EXPECT_EQ(born, Vector3(2, 0.75f, 0));
	n->update(0.25f);
	ASSERT_TRUE(n->get_system(1).active);
	EXPECT_EQ(n->get_system(1).descriptor, 1);
	EXPECT_EQ(n->get_system(1).life, 3);
	// The position of a system is relative to the node, so the node's shift is taken off again.
	// The spot equals the place reached in the step before, because a particle that dies is not
	// moved any more.
	EXPECT_EQ(n->get_system(1).position, born - Vector3(2, 0, 0));
	EXPECT_EQ(n->get_system_count(), 2);

	// With every slot busy, nothing is started.
	for (int i = 0; i < 14; i++) {
		n->create_system(1, Vector3(), 0);
	}
	// Two systems and fourteen added ones fill the 16 slots. Particles go on dying during the next
	// updates, and their follow-up must be dropped without disturbing a slot in use.
	n->set("systems/0/emission_rate", Variant(4.0));
	n->update(0.25f);
	n->update(0.25f);
	EXPECT_EQ(n->get_system_count(), 16);
}

TEST_F(ParticleSystemNodeTest, StraightAndFallingMotion) {
	IRef<ParticleSystemNode> n = plain(4);
	n->update(0.25f);
	ASSERT_EQ(n->get_live_count(), 1);
	EXPECT_EQ(n->get_particle(0).velocity, Vector3(0, 3, 0));
	EXPECT_EQ(n->get_particle(0).position, Vector3(0, 0.75f, 0));
	n->set("systems/0/emission_rate", Variant(0.0));
	n->update(0.5f);
	EXPECT_NEAR(n->get_particle(0).position.y, 2.25f, 1e-5);

	IRef<ParticleSystemNode> g = plain(4);
	g->set("systems/0/gravity_min", Variant(1.0));
	g->set("systems/0/gravity_max", Variant(1.0));
	g->update(0.25f);
	// The velocity is changed first and the new velocity then moves the particle: 3 - 9.8 * 0.25 =
	// 0.55, and 0.55 * 0.25 = 0.1375 up. Moving first would give 0.75 instead.
	float vy = 3 - 9.8f * 0.25f;
	EXPECT_NEAR(g->get_particle(0).velocity.y, vy, 1e-5);
	EXPECT_NEAR(g->get_particle(0).position.y, vy * 0.25f, 1e-5);
	g->set("systems/0/emission_rate", Variant(0.0));
	g->update(0.1f);
	float vy2 = vy - 0.98f;
	EXPECT_NEAR(g->get_particle(0).velocity.y, vy2, 1e-5);
	EXPECT_NEAR(g->get_particle(0).position.y, vy * 0.25f + vy2 * 0.1f, 1e-5);
	// Vertical flight: no tangential push; along y only.
	EXPECT_EQ(g->get_particle(0).position.x, 0);
	EXPECT_EQ(g->get_particle(0).position.z, 0);

	// A particle at the node's translation gets no radial push.
	IRef<ParticleSystemNode> r = plain(4);
	r->set("systems/0/speed_min", Variant(0.0));
	r->set("systems/0/speed_max", Variant(0.0));
	r->set("systems/0/radial_acc_min", Variant(-5.0));
	r->set("systems/0/radial_acc_max", Variant(-5.0));
	r->set("systems/0/tang_acc_min", Variant(2.0));
	r->set("systems/0/tang_acc_max", Variant(2.0));
	r->update(0.25f);
	EXPECT_EQ(r->get_particle(0).position, Vector3());
	// At the node's own position there is no direction towards or away from it, so the tangential
	// push of 2 has no direction either. Both values must stay exactly zero and not turn into NaN.
	EXPECT_EQ(r->get_particle(0).velocity, Vector3());
}

TEST_F(ParticleSystemNodeTest, RandomDrawsFollowTheirOrder) {
	IRef<ParticleSystemNode> n(memnew(ParticleSystemNode));
	struct Range {
		const char *min, *max;
		double lo, hi;
	} ranges[] = {
		{ "speed_min", "speed_max", 1, 4 }, { "energy_min", "energy_max", 2, 3 }, { "gravity_min", "gravity_max", 0.5, 1.5 },
		{ "radial_acc_min", "radial_acc_max", -1, 1 }, { "tang_acc_min", "tang_acc_max", -2, 2 },
	};
	for (const Range &r : ranges) {
		n->set(String("systems/0/") + r.min, Variant(r.lo));
		n->set(String("systems/0/") + r.max, Variant(r.hi));
	}
	n->set("systems/0/spread", Variant(0.6));
	n->set("systems/0/size_var", Variant(0.5));
	n->set("systems/0/emission_rate", Variant(4.0));
	Uint32 seed = Math::default_seed;
	// Emits one particle without ageing or moving it, so the fields can be compared as they were
	// drawn at birth.
	n->update_system(0, 0.25f);
	ASSERT_EQ(n->get_live_count(), 1);
	const Particle &p = n->get_particle(0);

	// Replays the draws from the same seed. They must stay in this order, one to a statement: two
	// spread angles, speed, energy, gravity, radial, tangential, size. Swapping two of them would
	// hand each the other's number. The casts to float matter too, because most results are
	// compared for exact equality.
	Math::default_seed = seed;
	float a1 = (float)Math::random(-0.6f, 0.6f);
	float s1 = (float)std::sin(a1), c1 = (float)std::cos(a1);
	float a2 = (float)Math::random(-0.6f, 0.6f);
	float s2 = (float)std::sin(a2), c2 = (float)std::cos(a2);
	Vector3 dir = (Vector3(0, 1, 0) * c1 + Vector3(1, 0, 0) * s1) * c2 + Vector3(0, 0, 1) * s2;
	Vector3 velocity = dir * (float)Math::random(1, 4);
	float energy = (float)Math::random(2, 3);
	float gravity = (float)Math::random(0.5, 1.5);
	float radial = (float)Math::random(-1, 1);
	float tangential = (float)Math::random(-2, 2);
	// The variation sets how far the start size may move towards the end size. With 0.5 the other
	// limit is 0.25 + (0.14 - 0.25) * 0.5 = 0.195, so the size lies between 0.195 and 0.25.
	float size = (float)Math::random(0.25f, 0.25f + (0.14f - 0.25f) * 0.5f);
	EXPECT_EQ(p.velocity, velocity);
	EXPECT_EQ(p.position, Vector3());
	EXPECT_EQ(p.energy, energy);
	EXPECT_EQ(p.age, 0);
	EXPECT_EQ(p.gravity, gravity);
	EXPECT_EQ(p.radial_acceleration, radial);
	EXPECT_EQ(p.tangential_acceleration, tangential);
	EXPECT_EQ(p.size, size);
	// The rate brings the drawn size to the end size just when the energy runs out. A size of 0.25
	// with an energy of 2 would change by -0.055 per second.
	EXPECT_FLOAT_EQ(p.size_rate, (0.14f - size) / energy);
}

TEST_F(ParticleSystemNodeTest, NeverDyingParticlesKeepTheirSize) {
	IRef<ParticleSystemNode> n = plain(4, 0);
	n->update(0.25f);
	n->update(0.25f);
	n->update(0.25f);
	n->set("systems/0/emission_rate", Variant(0.0));
	n->update(10);
	ASSERT_EQ(n->get_live_count(), 3);
	EXPECT_EQ(n->get_particle(0).energy, 0);
	// With an energy of 0 there is no span over which to reach the end size, and a division by it
	// must not spoil the size. It stays at the start value even after a step of 10 seconds.
	EXPECT_FLOAT_EQ(n->get_particle(0).size, 0.25f);
}

TEST_F(ParticleSystemNodeTest, DrawFacesTheCamera) {
	IRef<ParticleSystemNode> n = plain(4, 1);
	root->add_child(n);
	n->set("systems/0/speed_min", Variant(0.0));
	n->set("systems/0/speed_max", Variant(0.0));
	// Equal start and end sizes and zero speed keep both quads at the origin with fixed corners,
	// although the particles have already aged.
	n->set("systems/0/size_end", Variant(0.25));
	n->set("systems/0/color_end", Variant(Color(255, 255, 255, 0)));
	IRef<CameraNode> camera(memnew(CameraNode));
	root->add_child(camera);
	camera->set_as_current();
	n->update(0.5f);
	ASSERT_EQ(n->get_live_count(), 2);

	renderer->calls.clear();
	n->draw(SpatialRenderData());
	std::vector<DrawCall> calls = renderer->calls;
	// One matrix, one material, then a primitive for each of the two particles. The matrix is the
	// identity because the particles already hold world positions; applying the node's own matrix
	// would shift them twice.
	ASSERT_EQ(calls.size(), 4u);
	EXPECT_EQ(calls[0].kind, DrawCall::SET_MATRIX);
	EXPECT_EQ(calls[0].mode, Renderer::MATRIX_WORLD);
	EXPECT_TRUE(calls[0].matrix.is_identity());
	EXPECT_EQ(calls[1].kind, DrawCall::SET_MATERIAL);
	EXPECT_EQ(calls[1].resource, renderer->get_indicator_material());
	const DrawCall &q = calls[2];
	EXPECT_EQ(q.points, 4);
	// The size is the distance from the centre to each side, so 0.25 makes a quad 0.5 wide. The
	// corners run from the upper right down and round, and the normals point along +z to the
	// camera.
	Vector3 expected[4] = { Vector3(0.25f, 0.25f, 0), Vector3(0.25f, -0.25f, 0), Vector3(-0.25f, -0.25f, 0), Vector3(-0.25f, 0.25f, 0) };
	float uvs[8] = { 0, 0, 0, 1, 1, 1, 1, 0 };
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(q.vertices[i], expected[i]) << i;
		EXPECT_EQ(q.normals[i], Vector3(0, 0, 1)) << i;
		EXPECT_EQ(q.uvs[i * 2], uvs[i * 2]);
		EXPECT_EQ(q.uvs[i * 2 + 1], uvs[i * 2 + 1]);
		EXPECT_EQ(q.colors[i].r, 255);
	}
	EXPECT_FALSE(q.has_binormals);
	// Halfway through its life: alpha 127 linearly, 239 at variation 1.
	EXPECT_EQ(q.colors[0].a, 127);
	n->set("systems/0/color_var", Variant(1.0));
	IRef<Texture> texture = renderer->create_texture();
	n->set("systems/0/texture", Variant(texture));
	renderer->calls.clear();
	n->draw(SpatialRenderData());
	calls = renderer->calls;
	ASSERT_EQ(calls.size(), 6u);
	EXPECT_EQ(calls[2].kind, DrawCall::CHANGE_TEXTURE);
	EXPECT_EQ(calls[2].resource, texture);
	EXPECT_EQ(calls[3].colors[0].a, 239);

	// Without a camera nothing faces anything: no primitives.
	loop->set_current_camera(IRef<CameraNode>());
	renderer->calls.clear();
	n->draw(SpatialRenderData());
	EXPECT_TRUE(renderer->of(DrawCall::PRIMITIVE).empty());
}

TEST_F(ParticleSystemNodeTest, ParticleWithoutLifeSpanIsDrawnInTheEndColour) {
	IRef<ParticleSystemNode> n = plain(4, 0);
	n->set("systems/0/color_start", Variant(Color(10, 20, 30, 40)));
	n->set("systems/0/color_end", Variant(Color(200, 100, 50, 250)));
	IRef<CameraNode> camera(memnew(CameraNode));
	root->add_child(camera);
	camera->set_as_current();
	// Born, not yet aged: age and energy both 0.
	n->update_system(0, 0.25f);
	ASSERT_EQ(n->get_live_count(), 1);
	n->draw(SpatialRenderData());
	std::vector<DrawCall> prims = renderer->of(DrawCall::PRIMITIVE);
	ASSERT_EQ(prims.size(), 1u);
	// With age and energy both 0 the share of life used up would be 0 / 0. Such a particle counts
	// as having reached its end, so the end colour comes out unmixed.
	EXPECT_EQ(std::vector<int>({ prims[0].colors[0].r, prims[0].colors[0].g, prims[0].colors[0].b, prims[0].colors[0].a }),
			std::vector<int>({ 200, 100, 50, 250 }));
}

TEST_F(ParticleSystemNodeTest, StaticVolumeHoldsTheParticlesInPowersOfTwo) {
	IRef<ParticleSystemNode> n = plain(4, 10);
	root->add_child(n);
	n->set("systems/0/speed_min", Variant(0.0));
	n->set("systems/0/speed_max", Variant(0.0));
	n->update(0.25f);
	EXPECT_EQ(n->get_local_AABB().pos, Vector3(-1, -1, -1));
	EXPECT_EQ(n->get_local_AABB().size, Vector3(2, 2, 2));

	n->set("systems/0/speed_min", Variant(12.0));
	n->set("systems/0/speed_max", Variant(12.0));
	n->update(0.25f);
	// One particle 3 up: the y extent is 4; the others stay 1.
	EXPECT_EQ(n->get_local_AABB().pos, Vector3(-1, -4, -1));
	EXPECT_EQ(n->get_local_AABB().size, Vector3(2, 8, 2));
	size_t handed = renderer->indexer.last()->aabbs.size();
	n->generate_static_volume();
	// Building the volume again from unchanged particles must not hand the indexer another box.
	// The powers of two serve this as well, since small movements leave the extents alone.
	EXPECT_EQ(renderer->indexer.last()->aabbs.size(), handed);

	// A matrix change starts the extents afresh.
	n->set_local_matrix(translate(0, 100, 0));
	EXPECT_EQ(n->get_stored_matrix().get_translation(), Vector3(0, 100, 0));
	// The particles stay where they are in the world while the node moves up by 100. They are now
	// 100 and 97 below it, so the y extent becomes 128, the next power of two, while x and z go no
	// higher than 1.
	EXPECT_EQ(n->get_volume_extents(), Vector3(1, 128, 1));
}

TEST_F(ParticleSystemNodeTest, FrameLoopUpdatesTheNode) {
	IRef<ParticleSystemNode> n = plain();
	root->add_child(n);
	loop->set_process_flags(Node::MODE_FLAG_EDITOR);
	// No direct update here: the node must be reached through the tree by the loop. 10 * 0.1 gives
	// one particle; a second update in the same frame would give two.
	loop->iteration(0.1f);
	EXPECT_EQ(n->get_live_count(), 1);
	EXPECT_TRUE(n->is_type("ParticleSystemNode"));
	EXPECT_TRUE(n->is_type("VisualNode"));
}

TEST_F(ParticleSystemNodeTest, RegistryFactoryMakesADefaultNode) {
	IRef<IAPI> made = ParticleSystemNode::_iapi_default_instance_func("ParticleSystemNode", Table<String, Variant>());
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(text(made->get_type()), "ParticleSystemNode");
	EXPECT_EQ(made->get("max_particles").get_int(), 1024);
}

TEST_F(ParticleSystemNodeTest, HugeOrUndefinedEmissionRatesStayWithinTheCapacity) {
	IRef<ParticleSystemNode> n = plain(1e30f);
	n->set("max_particles", Variant(8));
	// 1e30 particles are due, far more than an int can hold, so the number has to be limited
	// before it is turned into a count. The live count stops at the capacity of 8.
	n->update(1);
	EXPECT_EQ(n->get_live_count(), 8);
	IRef<ParticleSystemNode> undefined = plain(NAN);
	undefined->update(1);
	// Comparisons with NaN are false, so a plain upper limit would let it through. The expected
	// outcome is that nothing is emitted.
	EXPECT_EQ(undefined->get_live_count(), 0);
}

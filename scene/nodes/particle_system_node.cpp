/*
 * Simulates and draws a node's particles as camera-facing quads. Descriptors hold the emission
 * settings, slots in a fixed table of systems emit from a descriptor each, and the particles share
 * one array whose first live_count entries are the live ones. The process signal leads to update,
 * which runs the slots first, then ages, moves and removes particles, and last refits the bounding
 * box; draw only reads the result. Matrix events refresh stored_matrix, which emission and motion
 * work from. The property handlers expose the descriptors under "systems/N/key" paths, and reading
 * a stream charges array growth to the reader.
 */
#include "scene/nodes/particle_system_node.h"

#include "fileio/deserializer.h"
#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_node.h"
#include "types/math/math_funcs.h"

namespace {

const float GRAVITY = 9.8f;
// The blend exponent is this base raised to color_var: 0 gives 1 (a linear fade), 0.5 gives 2, and
// 1 gives 4, which holds the start colour longer.
const double COLOR_EXPONENT_BASE = 4.0;
const double COLOR_SATURATION = 0.99;
// Position and size, so the box of a node without particles reaches from -1 to 1 on each axis.
const Rect3 EMPTY_STATIC_VOLUME(Vector3(-1, -1, -1), Vector3(2, 2, 2));

// The property keys of a descriptor, in list order.
enum FieldKind {
	FIELD_REAL,
	// Apart from FIELD_REAL because writing a life must also restart slots, which set_life does.
	FIELD_LIFE,
	FIELD_TEXTURE,
	FIELD_COLOR,
	FIELD_EMIT
};

// Ties a property key to the descriptor member it stands for. The member pointer real is set for
// the REAL and LIFE kinds and color for the COLOR kind; the other kinds leave both null, so kind
// must be tested before either pointer is used.
struct FieldKey {
	const char *key;
	FieldKind kind;
	float ParticleSystemDescriptor::*real;
	Color ParticleSystemDescriptor::*color;
	// Spin fields are reachable but not stored with the node.
	bool listed;
};

// These keys are the last part of the property paths, so renaming one makes _set report the old
// spelling as unknown. Some differ from the member they reach: "spread" is spread_angle and
// "tang_acc_min" is tangential_acc_min.
const FieldKey FIELD_KEYS[] = {
	{ "life", FIELD_LIFE, &ParticleSystemDescriptor::life, nullptr, true },
	{ "spread", FIELD_REAL, &ParticleSystemDescriptor::spread_angle, nullptr, true },
	{ "emission_rate", FIELD_REAL, &ParticleSystemDescriptor::emission_rate, nullptr, true },
	{ "energy_min", FIELD_REAL, &ParticleSystemDescriptor::energy_min, nullptr, true },
	{ "energy_max", FIELD_REAL, &ParticleSystemDescriptor::energy_max, nullptr, true },
	{ "speed_min", FIELD_REAL, &ParticleSystemDescriptor::speed_min, nullptr, true },
	{ "speed_max", FIELD_REAL, &ParticleSystemDescriptor::speed_max, nullptr, true },
	{ "gravity_min", FIELD_REAL, &ParticleSystemDescriptor::gravity_min, nullptr, true },
	{ "gravity_max", FIELD_REAL, &ParticleSystemDescriptor::gravity_max, nullptr, true },
	{ "radial_acc_min", FIELD_REAL, &ParticleSystemDescriptor::radial_acc_min, nullptr, true },
	{ "radial_acc_max", FIELD_REAL, &ParticleSystemDescriptor::radial_acc_max, nullptr, true },
	{ "tang_acc_min", FIELD_REAL, &ParticleSystemDescriptor::tangential_acc_min, nullptr, true },
	{ "tang_acc_max", FIELD_REAL, &ParticleSystemDescriptor::tangential_acc_max, nullptr, true },
	{ "size_start", FIELD_REAL, &ParticleSystemDescriptor::size_start, nullptr, true },
	{ "size_end", FIELD_REAL, &ParticleSystemDescriptor::size_end, nullptr, true },
	{ "size_var", FIELD_REAL, &ParticleSystemDescriptor::size_var, nullptr, true },
	{ "texture", FIELD_TEXTURE, nullptr, nullptr, true },
	{ "color_start", FIELD_COLOR, nullptr, &ParticleSystemDescriptor::color_start, true },
	{ "color_end", FIELD_COLOR, nullptr, &ParticleSystemDescriptor::color_end, true },
	{ "color_var", FIELD_REAL, &ParticleSystemDescriptor::color_var, nullptr, true },
	{ "emit_when_dead", FIELD_EMIT, nullptr, nullptr, true },
	{ "spin_start", FIELD_REAL, &ParticleSystemDescriptor::spin_start, nullptr, false },
	{ "spin_end", FIELD_REAL, &ParticleSystemDescriptor::spin_end, nullptr, false },
	{ "spin_var", FIELD_REAL, &ParticleSystemDescriptor::spin_var, nullptr, false },
};

const FieldKey *find_field(const String &p_key) {
	for (const FieldKey &f : FIELD_KEYS) {
		if (p_key == f.key) {
			return &f;
		}
	}
	// Null means an unknown key. A found pointer goes into the static table and stays valid.
	return nullptr;
}

// Whether p_what first occurs in p_path exactly at its end.
bool first_occurrence_ends(const String &p_path, const char *p_what) {
	String what(p_what);
	// For "systems/0/texture" and "/texture" the match is at 9, and 9 + 8 equals the path's length
	// of 17. An earlier occurrence in the path makes the answer false even if another one ends it.
	int at = p_path.find(what);
	return at >= 0 && at + what.length() == p_path.length();
}

// The smallest power of two that is at least p_extent and at least 1.
float power_of_two_extent(float p_extent) {
	float e = 1;
	// An extent of 5 gives 8. The cap keeps the result finite for an infinite extent, and a
	// non-number fails the comparison at once and gives 1.
	while (e < p_extent && e < 1e30f) {
		e *= 2;
	}
	return e;
}

// The whole part of an emission amount; amounts beyond the int range
// (no capacity reaches them) and non-numbers are held within it.
int whole_particles(float p_amount) {
	// Only a non-number differs from itself.
	if (!(p_amount == p_amount)) {
		return 0;
	}
	// Converting a float outside the int range is undefined in C++, so both ends are cut off
	// before the cast.
	if (p_amount >= 2e9f) {
		return 2000000000;
	}
	if (p_amount <= -2e9f) {
		return -2000000000;
	}
	// Truncates toward zero: 2.5 gives 2 and -2.5 gives -2. A negative count makes the emission
	// loop run zero times.
	return (int)p_amount;
}

// Mixes one colour channel, with weight 0 giving the start and 1 the end. From 255 to 0 at weight
// 0.25 the sum is 191.25, stored as 191.
Uint8 blend_channel(Uint8 p_start, Uint8 p_end, double p_weight) {
	double c = p_start * (1.0 - p_weight) + p_end * p_weight;
	// Clamped before the conversion, a non-number included.
	if (!(c >= 0)) {
		c = 0;
	}
	if (c > 255) {
		c = 255;
	}
	return (Uint8)c;
}

} // namespace

// The defaults emit 10 particles a second that live 1.3 to 1.4 seconds, so a slot settles at about
// 13 or 14 live particles. A life of 0 means emission without end, and emit_when_dead of -1 starts
// nothing when a particle dies.
ParticleSystemDescriptor::ParticleSystemDescriptor() :
		life(0),
		spread_angle(0),
		energy_min(1.3f),
		energy_max(1.4f),
		speed_min(3.0f),
		speed_max(3.5f),
		gravity_min(0),
		gravity_max(0),
		radial_acc_min(-0.5f),
		radial_acc_max(-0.5f),
		tangential_acc_max(0),
		tangential_acc_min(0),
		size_start(0.25f),
		size_end(0.14f),
		size_var(0),
		spin_start(0),
		spin_end(0),
		spin_var(0),
		color_start(255, 255, 255, 255),
		color_end(255, 255, 255, 255),
		color_var(0),
		emit_when_dead(-1),
		emission_rate(10) {}

// An unused slot: inactive, tied to no descriptor, and with the life of -1 that marks an expired
// system.
ParticleSystem::ParticleSystem() :
		active(false),
		tally(0),
		descriptor(-1),
		accumulator(0),
		life(-1) {}

// The position is an offset from the node's translation, which update_system adds at each
// emission. A p_life of 0 emits without end; a positive one counts down in seconds.
ParticleSystem::ParticleSystem(int p_descriptor, const Vector3 &p_position, float p_life) :
		active(true),
		tally(0),
		descriptor(p_descriptor),
		position(p_position),
		accumulator(0),
		life(p_life) {}

ParticleSystemNode::ParticleSystemNode() :
		live_count(0),
		system_count(0),
		first_free(0) {
	event_signal.connect(this, &ParticleSystemNode::_process_events);
	process_signal.connect(this, &ParticleSystemNode::_process_callback);
	// Without memory for the slots (reported) the node emits nothing.
	if (particles.resize(DEFAULT_MAX_PARTICLES) != OK) {
		ERR_REPORT_COND("particles.resize(DEFAULT_MAX_PARTICLES) != OK");
	}
	generate_static_volume();
	// Descriptor 0 with its defaults, and slot 0 emitting from it without
	// end.
	set_descriptors_number(1);
	set_signal.connect(this, &ParticleSystemNode::_set);
	get_signal.connect(this, &ParticleSystemNode::_get);
	get_property_list_signal.connect(this, &ParticleSystemNode::_get_property_list);
	get_property_hint_signal.connect(this, &ParticleSystemNode::_get_property_hint);
	// The three mode bits with the normal callback bit: 7 | 8 = 15.
	set_process_flags(MODE_FLAG_ALL | CALLBACK_FLAG_NORMAL);
}

ParticleSystemNode::~ParticleSystemNode() {
	descriptors.clear();
	particles.clear();
}

IRef<IAPI> ParticleSystemNode::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(ParticleSystemNode));
}

String ParticleSystemNode::get_type() const {
	return "ParticleSystemNode";
}

bool ParticleSystemNode::is_type(String p_type) const {
	return p_type == "ParticleSystemNode" || VisualNode::is_type(p_type);
}

// The descriptor count is one number in the stream, and every descriptor
// it makes is listed, stored and copied field by field from then on: the
// node writes an entry per field of each descriptor, so a stream the node
// wrote gives each descriptor beyond the first (which every node has)
// entries of its own. One whose count outruns its entries is refused whole:
// a few bytes would otherwise buy a table of tens of thousands of
// descriptors that takes seconds to list every time the node is stored.
//
// The particle slots are made at their full count whether particles live or
// not, so a stream of a few bytes asking for the largest count would buy
// megabytes a node: the reader pays for them as for every value it makes.
Error ParticleSystemNode::deserialize(Deserializer *p_deserializer) {
	// The constructor has already allocated the default particle slots and descriptor 0, so their
	// cost is asked for before anything is read.
	ERR_FAIL_COND_V(!p_deserializer->reserve_memory(get_held_memory(), 0), ERR_INVALID_DATA, "!p_deserializer->reserve_memory(get_held_memory())",
			"ERR_INVALID_DATA");
	Error err;
	int64_t entries;
	bool refused;
	{
		// The scope limits the count to this reading. The previous reader and refusal flag are
		// saved and put back, so that a reading begun inside another on the same node leaves the
		// outer one's state as it was.
		StreamEntries::Reading reading(stream_entries);
		Deserializer *outer_reader = charged_reader;
		bool outer_refused = charge_refused;
		charged_reader = p_deserializer;
		charge_refused = false;
		// The property values read here arrive through _set, whose setters charge their growth to
		// charged_reader.
		err = VisualNode::deserialize(p_deserializer);
		refused = charge_refused;
		charged_reader = outer_reader;
		charge_refused = outer_refused;
		entries = reading.entries();
	}
	if (err != OK) {
		return err;
	}
	// The setters return nothing, so a refused growth is only recorded in charge_refused and
	// turned into an error here.
	ERR_FAIL_COND_V(refused, ERR_INVALID_DATA, "reader refused the node's memory", "ERR_INVALID_DATA");
	// Three descriptors need at least two field entries: with one, 2 > 1 refuses the stream.
	// Entries of descriptor 0 count as well.
	ERR_FAIL_COND_V(descriptors.size() - 1 > entries, ERR_INVALID_DATA, "descriptors.size()-1>stream_entries", "ERR_INVALID_DATA");
	return OK;
}

int64_t ParticleSystemNode::get_held_memory() const {
	// Widened before multiplying, so the products are made in 64 bits.
	return (int64_t)sizeof(ParticleSystemNode) + (int64_t)particles.size() * (int64_t)sizeof(Particle) +
			(int64_t)descriptors.size() * (int64_t)sizeof(ParticleSystemDescriptor);
}

// Returns whether a growth of p_bytes may go ahead. Outside deserialize there is no reader and
// growth is free, as is a shrink, whose byte count is negative.
bool ParticleSystemNode::_charge_reader(int64_t p_bytes) {
	if (!charged_reader || p_bytes <= 0) {
		return true;
	}
	// After one refusal the rest of the reading is refused too, without asking the reader again.
	if (charge_refused || !charged_reader->reserve_memory(p_bytes, 0)) {
		charge_refused = true;
		return false;
	}
	return true;
}

/* Systems */

void ParticleSystemNode::_start_system(int p_descriptor, const Vector3 &p_position, float p_life) {
	// No slot below first_free is free, so the search can start there.
	int i = first_free;
	while (i < MAX_SYSTEMS && systems[i].active) {
		i++;
	}
	if (i >= MAX_SYSTEMS) {
		// With the table full the request is dropped without a report. Leaving first_free at the
		// end makes later calls give up at once, until _free_slot lowers it.
		first_free = MAX_SYSTEMS;
		return;
	}
	// This slot is taken by the next line, but first_free may still point at it: it is a lower
	// bound, and the next search steps over active slots.
	first_free = i;
	systems[i] = ParticleSystem(p_descriptor, p_position, p_life);
	system_count++;
}

// The slot must be active, or system_count would drop twice for one system; callers test this
// first. Only the active flag is cleared, because live particles still hold the slot's index and
// lower its tally when they die.
void ParticleSystemNode::_free_slot(int p_slot) {
	systems[p_slot].active = false;
	system_count--;
	if (p_slot < first_free) {
		first_free = p_slot;
	}
}

void ParticleSystemNode::create_system(int p_descriptor, const Vector3 &p_position, float p_life) {
	_start_system(p_descriptor, p_position, p_life);
}

// Stops the emission only: particles already out live on. Unless p_clear_tally is set, their count
// stays with the inactive slot until a new system is written over it.
void ParticleSystemNode::remove_system(int p_system, bool p_clear_tally) {
	// Scripts reach this: a slot index outside the table is refused.
	ERR_FAIL_INDEX(p_system, MAX_SYSTEMS, "p_system", "MAX_SYSTEMS");
	if (!systems[p_system].active) {
		return;
	}
	if (p_clear_tally) {
		systems[p_system].tally = 0;
	}
	_free_slot(p_system);
}

const ParticleSystem &ParticleSystemNode::get_system(int p_slot) const {
	// Callers get a reference, so a bad index needs an object that outlives the call: one shared
	// inactive system.
	static ParticleSystem empty;
	ERR_FAIL_INDEX_V(p_slot, MAX_SYSTEMS, empty, "p_slot", "MAX_SYSTEMS");
	return systems[p_slot];
}

bool ParticleSystemNode::is_alive(int p_descriptor, bool p_count_particles) const {
	// With p_count_particles, one live particle of whatever descriptor is enough; the descriptor
	// is compared only for slots.
	if (p_count_particles && live_count > 0) {
		return true;
	}
	for (int i = 0; i < MAX_SYSTEMS; i++) {
		if (systems[i].active && systems[i].descriptor == p_descriptor) {
			return true;
		}
	}
	return false;
}

void ParticleSystemNode::reset_life(int p_descriptor) {
	// Slot 0 returns to descriptor 0 at the node's own position, before p_descriptor is even
	// checked. When p_descriptor is 0, the loop below then gives this slot the descriptor's life.
	systems[0] = ParticleSystem(0, Vector3(), 0);
	if (!_has_descriptor(p_descriptor)) {
		return;
	}
	float life = descriptors[p_descriptor].life;
	for (int i = 0; i < MAX_SYSTEMS; i++) {
		if (systems[i].descriptor == p_descriptor) {
			systems[i].active = true;
			systems[i].life = life;
		}
	}
}

void ParticleSystemNode::set_max_particles(int p_max) {
	ERR_FAIL_COND(p_max > MAX_PARTICLES, "p_max>MAX_PARTICLES");
	if (p_max < 0) {
		p_max = 0;
	}
	// A growth the stream being read cannot pay for is not made.
	if (!_charge_reader((int64_t)(p_max - particles.size()) * (int64_t)sizeof(Particle))) {
		return;
	}
	// A growth without memory (reported) keeps the slots there were; a
	// shrink always takes place.
	Error err = particles.resize(p_max);
	ERR_FAIL_COND(err != OK && particles.size() != p_max, "err != OK && particles.size() != p_max");
	// The loops over particles run up to live_count, so it must not exceed the array's size. After
	// a shrink the particles past the new end are simply gone.
	if (live_count > particles.size()) {
		live_count = particles.size();
	}
}

void ParticleSystemNode::set_descriptors_number(int p_number) {
	ERR_FAIL_COND(p_number > MAX_DESCRIPTORS, "p_number>MAX_DESCRIPTORS");
	int old = descriptors.size();
	if (!_charge_reader((int64_t)(p_number - old) * (int64_t)sizeof(ParticleSystemDescriptor))) {
		return;
	}
	// A negative count is refused by the array; the rest runs all the same.
	// A growth without memory (reported) leaves the node as it was.
	Error err = descriptors.resize(p_number);
	ERR_FAIL_COND(err != OK && p_number > old, "err != OK && p_number > old");
	// Without descriptors no slot has anything to emit, so the active ones are freed.
	if (p_number <= 0) {
		for (int i = 0; i < MAX_SYSTEMS; i++) {
			if (systems[i].active) {
				_free_slot(i);
			}
		}
	} else {
		int count = descriptors.size() < p_number ? descriptors.size() : p_number;
		// Only the added entries get defaults: going from 1 to 3 sets up descriptors 1 and 2 and
		// leaves 0 with its values.
		for (int i = old; i < count; i++) {
			descriptors[i] = ParticleSystemDescriptor();
		}
		// A table grown again from zero has no active slot left, so one is started on descriptor
		// 0.
		if (system_count <= 0) {
			_start_system(0, Vector3(), 0);
		}
	}
	// Drops particles whose descriptor is gone; going from 4 descriptors to 2 removes those of 2
	// and 3. The last live particle fills the gap, and i stays put because the one moved in has
	// not been tested yet.
	int i = 0;
	while (i < live_count) {
		if (particles[i].descriptor >= p_number) {
			live_count--;
			particles[i] = particles[live_count];
		} else {
			i++;
		}
	}
	// The descriptor count decides which "systems/" keys the node lists, so the change is
	// announced.
	property_changed_signal.call("");
}

/* Simulation */

void ParticleSystemNode::update_system(int p_system, float p_time) {
	// The index must lie inside the slot table, as it does when update calls this.
	ParticleSystem &s = systems[p_system];
	if (!s.active) {
		return;
	}
	// A positive life counts down, 0 is left alone and means no end, and an expired life becomes
	// exactly -1, so it cannot stop at 0 and turn endless. This runs before the visibility test,
	// so a hidden system still uses up its life.
	if (s.life > 0) {
		s.life -= p_time;
		if (s.life <= 0) {
			s.life = -1;
		}
	}
	if (!is_visible() || s.life < 0) {
		return;
	}
	// A slot whose descriptor went with a smaller table emits nothing; the
	// next update frees it.
	if (!_has_descriptor(s.descriptor)) {
		return;
	}
	const ParticleSystemDescriptor &d = descriptors[s.descriptor];
	// The fraction is carried to the next step: a rate of 10 over 0.25 seconds gives 2.5, so 2
	// particles now and 0.5 kept. The carry is stored before the capacity test, so whole particles
	// that find no room are lost and do not burst out later.
	float amount = p_time * d.emission_rate + s.accumulator;
	int n = whole_particles(amount);
	s.accumulator = amount - n;
	int capacity = particles.size();
	if (live_count >= capacity) {
		return;
	}
	Vector3 x = stored_matrix.get_x();
	Vector3 y = stored_matrix.get_y();
	Vector3 z = stored_matrix.get_z();
	Vector3 t = stored_matrix.get_translation();
	for (int k = 0; k < n && live_count < capacity; k++) {
		Particle &p = particles[live_count];
		// The slot's index lets update lower the right tally when the particle dies.
		p.system = p_system;
		p.descriptor = s.descriptor;
		// Positions are in world space from birth on, so a node that moves leaves its particles
		// behind.
		p.position = s.position + t;
		float a1 = (float)Math::random(-d.spread_angle, d.spread_angle);
		float s1 = (float)Math::sin(a1);
		float c1 = (float)Math::cos(a1);
		float a2 = (float)Math::random(-d.spread_angle, d.spread_angle);
		float s2 = (float)Math::sin(a2);
		float c2 = (float)Math::cos(a2);
		// Tilts the node's y axis by one random angle toward x and by another toward z. A spread
		// of 0 gives y itself. The length is 1 only when the axes are unit vectors, so a scaled
		// node also scales the speeds.
		Vector3 direction = (y * c1 + x * s1) * c2 + z * s2;
		p.velocity = direction * (float)Math::random(d.speed_min, d.speed_max);
		p.energy = (float)Math::random(d.energy_min, d.energy_max);
		p.age = 0;
		p.gravity = (float)Math::random(d.gravity_min, d.gravity_max);
		p.radial_acceleration = (float)Math::random(d.radial_acc_min, d.radial_acc_max);
		p.tangential_acceleration = (float)Math::random(d.tangential_acc_min, d.tangential_acc_max);
		// size_var widens the range of starting sizes from size_start toward size_end: 0 makes
		// them all size_start, 1 allows the whole range.
		p.size = (float)Math::random(d.size_start, d.size_start + (d.size_end - d.size_start) * d.size_var);
		// Paced to reach size_end as the energy runs out: from 0.25 to 0.14 over an energy of 1.3
		// is about -0.085 a second. Zero energy would divide by zero, so the size then stays
		// constant.
		p.size_rate = p.energy == 0 ? 0 : (d.size_end - p.size) / p.energy;
		live_count++;
		s.tally++;
	}
}

// A particle or a setter naming a descriptor the node lacks touches
// nothing, but reports the bad index as reading the table does: the report
// comes from the table's own element access (the non-const one), so its
// text and place stay those of that check.
static void report_bad_descriptor(Vector<ParticleSystemDescriptor> &p_descriptors, int p_desc) {
	(void)p_descriptors[p_desc];
}

void ParticleSystemNode::update(float p_time) {
	for (int i = 0; i < MAX_SYSTEMS; i++) {
		ParticleSystem &s = systems[i];
		if (!s.active) {
			continue;
		}
		// Must come before update_system, which only skips such a slot and leaves the freeing to
		// this loop.
		if (!_has_descriptor(s.descriptor)) {
			_free_slot(i);
			continue;
		}
		update_system(i, p_time);
		// An expired slot is kept until its last particle has died, so that its tally is not mixed
		// with that of a system reusing the slot.
		if (s.life < 0 && s.tally < 1 && s.active) {
			_free_slot(i);
		}
	}

	const Vector3 t = stored_matrix.get_translation();
	const Vector3 gravity_vector(0, -GRAVITY, 0);
	// Particles of a hidden node still age and die below, but do not move or change size.
	const bool moving = is_visible();
	int i = 0;
	while (i < live_count) {
		Particle &p = particles[i];
		if (!_has_descriptor(p.descriptor)) {
			report_bad_descriptor(descriptors, p.descriptor);
			ERR_PRINT("Condition ' \"WTF descriptor is NULL!\\n\" ' failed. Continuing..:");
			i++;
			continue;
		}
		const ParticleSystemDescriptor &d = descriptors[p.descriptor];
		// With both energy bounds at 0 the particles are born with zero energy and it is not
		// reduced, so they do not die of age.
		if (!(d.energy_min == 0 && d.energy_max == 0)) {
			p.energy -= p_time;
			// Death is tested as below zero, so energy that lands exactly on 0 is pushed under it
			// and the particle dies in this step.
			if (p.energy == 0) {
				p.energy = -1;
			}
		}
		p.age += p_time;
		if (p.energy < 0) {
			live_count--;
			if (p.system >= 0 && p.system < MAX_SYSTEMS) {
				systems[p.system].tally--;
			}
			// Copied first, because p refers to entry i, which the last live particle overwrites
			// below.
			Vector3 death = p.position;
			int emit = d.emit_when_dead;
			particles[i] = particles[live_count];
			if (_has_descriptor(emit)) {
				// Slot positions are offsets from the node: with the node at x = 10 and a death at
				// x = 13 the slot stores 3, and emission adds the translation again. The slots
				// have already run in this update, so the new one first emits in the next.
				_start_system(emit, death - t, descriptors[emit].life);
			}
			// No step of i: the particle moved into this entry still needs its own update.
			continue;
		}
		if (moving) {
			// Points away from the node, so a positive radial acceleration pushes outward and the
			// default of -0.5 pulls back in.
			Vector3 radial = p.position - t;
			radial.normalize();
			radial = radial * p.radial_acceleration;
			// At right angles to both the velocity and the vertical, so this push is horizontal
			// and turns the particle sideways.
			Vector3 tangential = Vector3::cross(p.velocity, gravity_vector);
			tangential.normalize();
			tangential = tangential * p.tangential_acceleration;
			// Gravity is a multiple of 9.8 downward: 1 is full weight, the default of 0 lets
			// particles float, and a negative value makes them rise.
			Vector3 acceleration = radial + tangential + Vector3(0, -GRAVITY * p.gravity, 0);
			// The velocity changes first and the position then uses the new one; swapping the two
			// lines would alter the paths.
			p.velocity = p.velocity + acceleration * p_time;
			p.position = p.position + p.velocity * p_time;
			p.size += p_time * p.size_rate;
		}
		i++;
	}
	generate_static_volume();
}

void ParticleSystemNode::generate_static_volume() {
	Vector3 t = get_global_matrix().get_translation();
	// Starting from the previous extents means the box only grows here; _process_events clears
	// them when the matrix changes.
	Vector3 extents = volume_extents;
	for (int i = 0; i < live_count; i++) {
		ERR_CONTINUE(i >= particles.size(), "i >= a_particles.size()");
		Vector3 d = particles[i].position - t;
		d.abs();
		extents.max(d);
	}
	// Reached while no particle has left the node's position since the extents were cleared; kept
	// extents are at least 1.
	if (extents.x == 0 && extents.y == 0 && extents.z == 0) {
		set_AABB(EMPTY_STATIC_VOLUME);
		return;
	}
	// Powers of two, so that the box changes only when a particle leaves
	// it, and at least 1, so that it is never flat.
	Vector3 e(power_of_two_extent(extents.x), power_of_two_extent(extents.y), power_of_two_extent(extents.z));
	if (!(e == volume_extents)) {
		volume_extents = e;
		// The extents are half sizes: distances of (3, 0.5, 9) become (4, 1, 16), a box from (-4,
		// -1, -16) with size (8, 2, 32).
		set_AABB(Rect3(-e, e * 2));
	}
}

void ParticleSystemNode::draw(const SpatialRenderData &) {
	Renderer *r = Renderer::get_singleton();
	ERR_FAIL_COND(!r, "!r");
	// Particle positions are already in world space, so the node's own matrix must not be applied
	// again.
	r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	IRef<CameraNode> camera = loop ? loop->get_current_camera() : IRef<CameraNode>();
	r->render_primitive_set_material(r->get_indicator_material());
	// The quads face the camera: without one there is nothing to face.
	if (camera.is_null()) {
		return;
	}
	Matrix4 c = camera->get_global_matrix();
	Vector3 x = c.get_x();
	Vector3 y = c.get_y();
	Vector3 z = c.get_z();
	Vector3 normals[4] = { z, z, z, z };
	static const float uvs[8] = { 0, 0, 0, 1, 1, 1, 1, 0 };
	for (int i = 0; i < live_count; i++) {
		const Particle &p = particles[i];
		if (p.descriptor < 0 || p.descriptor >= descriptors.size()) {
			continue;
		}
		const ParticleSystemDescriptor &d = descriptors[p.descriptor];
		float s = p.size;
		// Corners in order around the quad, spanned by the camera's x and y axes. The size is half
		// a side: with unit axes, 0.25 draws a quad 0.5 wide.
		Vector3 vertices[4] = {
			p.position + (x + y) * s,
			p.position + (x - y) * s,
			p.position - (x + y) * s,
			p.position + (y - x) * s,
		};
		// Energy falls as fast as age rises, so the sum stays at the energy given at birth and t
		// runs from 0 to 1. Born with 1.4 and now aged 0.35, a particle is at 0.25.
		double total = (double)p.age + (double)p.energy;
		// A particle without any life span shows its end colour.
		double t = total > 0 ? p.age / total : 1.0;
		double v = d.color_var;
		double k = Math::pow(COLOR_EXPONENT_BASE, v);
		// With color_var 0.5 the exponent is 2, so t = 0.25 gives a weight of 0.0625. Near a
		// color_var of 1 the last hundredth of the life jumps to the pure end colour, where the
		// power alone would still give about 0.98 at t = 0.995.
		double w = (v > COLOR_SATURATION && t > COLOR_SATURATION) ? 1.0 : Math::pow(t, k);
		Color color(blend_channel(d.color_start.r, d.color_end.r, w), blend_channel(d.color_start.g, d.color_end.g, w),
				blend_channel(d.color_start.b, d.color_end.b, w), blend_channel(d.color_start.a, d.color_end.a, w));
		Color colors[4] = { color, color, color, color };
		if (!d.texture.is_null()) {
			r->render_primitive_change_texture(d.texture);
		}
		r->render_primitive(4, vertices, normals, nullptr, colors, uvs);
	}
}

void ParticleSystemNode::_process_callback(unsigned int, float p_time) {
	update(p_time);
}

void ParticleSystemNode::_process_events(Node::EventType p_event) {
	if (p_event != EVENT_MATRIX_CHANGED) {
		return;
	}
	// update reads this copy instead of asking for the global matrix, so it must be refreshed on
	// each matrix event.
	stored_matrix = get_global_matrix();
	// Distances were measured from the old position, so the box is fitted afresh instead of
	// growing from the old one.
	volume_extents = Vector3();
	generate_static_volume();
}

/* Descriptor accessors */

float ParticleSystemNode::get_life(int p_desc) const {
	return descriptors[p_desc].life;
}

void ParticleSystemNode::set_life(int p_desc, const Variant &p_value) {
	if (!_has_descriptor(p_desc)) {
		report_bad_descriptor(descriptors, p_desc);
		return;
	}
	descriptors[p_desc].life = (float)p_value.get_real();
	// Slots count down their own copy of the life, so the new value has to be written into them as
	// well.
	reset_life(p_desc);
}

// Makes a getter and a checked setter for one float member. The setters touch no slot or live
// particle: values used at birth affect later particles, while color_var, read in draw, shows on
// those already out.
#define PARTICLE_REAL_ACCESSORS(m_get, m_set, m_field)                            \
	float ParticleSystemNode::m_get(int p_desc) const {                           \
		return descriptors[p_desc].m_field;                                       \
	}                                                                             \
	void ParticleSystemNode::m_set(int p_desc, const Variant &p_value) {          \
		if (!_has_descriptor(p_desc)) {                                           \
			report_bad_descriptor(descriptors, p_desc);                           \
			return;                                                               \
		}                                                                         \
		descriptors[p_desc].m_field = (float)p_value.get_real();                  \
	}

PARTICLE_REAL_ACCESSORS(get_spread_angle, set_spread_angle, spread_angle)
PARTICLE_REAL_ACCESSORS(get_energy_min, set_energy_min, energy_min)
PARTICLE_REAL_ACCESSORS(get_energy_max, set_energy_max, energy_max)
PARTICLE_REAL_ACCESSORS(get_speed_min, set_speed_min, speed_min)
PARTICLE_REAL_ACCESSORS(get_speed_max, set_speed_max, speed_max)
PARTICLE_REAL_ACCESSORS(get_gravity_min, set_gravity_min, gravity_min)
PARTICLE_REAL_ACCESSORS(get_gravity_max, set_gravity_max, gravity_max)
PARTICLE_REAL_ACCESSORS(get_radial_acc_min, set_radial_acc_min, radial_acc_min)
PARTICLE_REAL_ACCESSORS(get_radial_acc_max, set_radial_acc_max, radial_acc_max)
PARTICLE_REAL_ACCESSORS(get_tangential_acc_min, set_tangential_acc_min, tangential_acc_min)
PARTICLE_REAL_ACCESSORS(get_tangential_acc_max, set_tangential_acc_max, tangential_acc_max)
PARTICLE_REAL_ACCESSORS(get_particle_size_start, set_particle_size_start, size_start)
PARTICLE_REAL_ACCESSORS(get_particle_size_end, set_particle_size_end, size_end)
PARTICLE_REAL_ACCESSORS(get_particle_size_var, set_particle_size_var, size_var)
PARTICLE_REAL_ACCESSORS(get_particle_spin_start, set_particle_spin_start, spin_start)
PARTICLE_REAL_ACCESSORS(get_particle_spin_end, set_particle_spin_end, spin_end)
PARTICLE_REAL_ACCESSORS(get_particle_spin_var, set_particle_spin_var, spin_var)
PARTICLE_REAL_ACCESSORS(get_particle_color_var, set_particle_color_var, color_var)
PARTICLE_REAL_ACCESSORS(get_emission_rate, set_emission_rate, emission_rate)

#undef PARTICLE_REAL_ACCESSORS

Color ParticleSystemNode::get_particle_color_start(int p_desc) const {
	return descriptors[p_desc].color_start;
}

void ParticleSystemNode::set_particle_color_start(int p_desc, const Variant &p_value) {
	if (!_has_descriptor(p_desc)) {
		report_bad_descriptor(descriptors, p_desc);
		return;
	}
	descriptors[p_desc].color_start = p_value.get_color();
}

Color ParticleSystemNode::get_particle_color_end(int p_desc) const {
	return descriptors[p_desc].color_end;
}

void ParticleSystemNode::set_particle_color_end(int p_desc, const Variant &p_value) {
	if (!_has_descriptor(p_desc)) {
		report_bad_descriptor(descriptors, p_desc);
		return;
	}
	descriptors[p_desc].color_end = p_value.get_color();
}

IRef<Texture> ParticleSystemNode::get_texture(int p_desc) const {
	return descriptors[p_desc].texture;
}

void ParticleSystemNode::set_texture(int p_desc, const Variant &p_value) {
	if (!_has_descriptor(p_desc)) {
		report_bad_descriptor(descriptors, p_desc);
		return;
	}
	IObjRef obj = p_value.get_IOBJ();
	// A null object clears the texture, unlike an object of the wrong type, which leaves it in
	// place.
	if (obj.is_null()) {
		descriptors[p_desc].texture = IRef<Texture>();
		return;
	}
	// Anything else than a texture is reported by the conversion and the
	// texture stays.
	IRef<Texture> texture(obj);
	if (!texture.is_null()) {
		descriptors[p_desc].texture = texture;
	}
}

double ParticleSystemNode::get_emit_when_dead(int p_desc) const {
	return descriptors[p_desc].emit_when_dead;
}

void ParticleSystemNode::set_emit_when_dead(int p_desc, const Variant &p_value) {
	if (!_has_descriptor(p_desc)) {
		report_bad_descriptor(descriptors, p_desc);
		return;
	}
	// The number is not checked against the table here. update tests it when a particle dies, so
	// it may name a descriptor that is added later.
	descriptors[p_desc].emit_when_dead = p_value.get_int();
}

/* Reflection */

void ParticleSystemNode::_set(const String &p_path, const Variant &p_value) {
	if (p_path == "max_particles") {
		set_max_particles(p_value.get_int());
		return;
	}
	if (p_path == "descriptors_number") {
		set_descriptors_number(p_value.get_int());
		return;
	}
	if (p_path.find("systems/") != 0) {
		return;
	}
	// In "systems/2/life" slice 1 is "2" and slice 2 is "life". The number picks a descriptor, not
	// a slot of the systems table, so descriptors_number has to be set before the fields of added
	// descriptors.
	int sys = p_path.get_slice("/", 1).to_int();
	String key = p_path.get_slice("/", 2);
	ERR_FAIL_INDEX(sys, this->get_descriptors_number(), "sys", "this->get_descriptors_number()");
	const FieldKey *field = find_field(key);
	if (!field) {
		// The report names the unknown key.
		print_error(__FILE__, __LINE__, key.ascii().get_data());
		return;
	}
	// Noted only after the index and key were accepted, so unknown keys do not help a stream
	// justify its descriptor count.
	stream_entries.note();
	ParticleSystemDescriptor &d = descriptors[sys];
	switch (field->kind) {
		case FIELD_REAL:
			d.*(field->real) = (float)p_value.get_real();
			break;
		case FIELD_LIFE:
			set_life(sys, p_value);
			break;
		case FIELD_TEXTURE:
			set_texture(sys, p_value);
			break;
		case FIELD_COLOR:
			d.*(field->color) = p_value.get_color();
			break;
		case FIELD_EMIT:
			d.emit_when_dead = p_value.get_int();
			break;
	}
}

void ParticleSystemNode::_get(const String &p_path, Variant &r_value) {
	if (p_path == "max_particles") {
		r_value = Variant(get_max_particles());
		return;
	}
	if (p_path == "descriptors_number") {
		r_value = Variant(get_descriptors_number());
		return;
	}
	if (p_path.find("systems/") != 0) {
		return;
	}
	int sys = p_path.get_slice("/", 1).to_int();
	String key = p_path.get_slice("/", 2);
	ERR_FAIL_INDEX(sys, this->get_descriptors_number(), "sys", "this->get_descriptors_number()");
	const FieldKey *field = find_field(key);
	// An unknown key leaves r_value as it was, without the report that _set makes.
	if (!field) {
		return;
	}
	const ParticleSystemDescriptor &d = descriptors[sys];
	switch (field->kind) {
		case FIELD_REAL:
		case FIELD_LIFE:
			r_value = Variant(d.*(field->real));
			break;
		case FIELD_TEXTURE:
			r_value = Variant(d.texture);
			break;
		case FIELD_COLOR:
			r_value = Variant(d.*(field->color));
			break;
		case FIELD_EMIT:
			// Read back as a real number.
			r_value = Variant((double)d.emit_when_dead);
			break;
	}
}

void ParticleSystemNode::_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	// The two counts come first, so that setting the properties in list order creates the
	// descriptors before their fields. A node with one descriptor lists 2 + 21 = 23 entries.
	p_list->push_back(IAPI::PropertyInfo(Variant::INT, "max_particles", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::INT, "descriptors_number", IAPI::USAGE_DEFAULT));
	for (int i = 0; i < descriptors.size(); i++) {
		String prefix = String("systems/") + String::num(i) + "/";
		for (const FieldKey &f : FIELD_KEYS) {
			if (!f.listed) {
				continue;
			}
			Variant::Type type = Variant::REAL;
			if (f.kind == FIELD_TEXTURE) {
				type = Variant::IOBJ;
			} else if (f.kind == FIELD_COLOR) {
				type = Variant::COLOR;
			} else if (f.kind == FIELD_EMIT) {
				type = Variant::INT;
			}
			p_list->push_back(IAPI::PropertyInfo(type, prefix + f.key, IAPI::USAGE_DEFAULT));
		}
	}
}

void ParticleSystemNode::_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	// Hints only describe the values: the setters do not consult them, and set_descriptors_number
	// enforces MAX_DESCRIPTORS itself.
	if (p_path == "descriptors_number") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "0,16,1", Variant(), "");
	} else if (first_occurrence_ends(p_path, "/texture")) {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Texture", Variant(), "");
	} else if (first_occurrence_ends(p_path, "/emit_when_dead")) {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "-1,15,1", Variant(), "");
	}
}

#ifndef SCENE_NODES_PARTICLE_SYSTEM_NODE_H
#define SCENE_NODES_PARTICLE_SYSTEM_NODE_H

#include "fileio/stream_entries.h"
#include "scene/nodes/visual_node.h"
#include "types/table.h"
#include "types/vector.h"

// One emitter's parameters, edited and stored as the node's
// "systems/<index>/<key>" properties. Times in seconds, distances in world
// units; every min/max pair bounds a uniform random draw per particle.
struct ParticleSystemDescriptor {
	float life;
	float spread_angle;
	float energy_min;
	float energy_max;
	float speed_min;
	float speed_max;
	float gravity_min;
	float gravity_max;
	float radial_acc_min;
	float radial_acc_max;
	float tangential_acc_max;
	float tangential_acc_min;
	float size_start;
	float size_end;
	float size_var;
	// Stored and reported only.
	float spin_start;
	float spin_end;
	float spin_var;
	Color color_start;
	Color color_end;
	// The colour blend weight is the elapsed fraction of life to the power
	// 4^color_var.
	float color_var;
	IRef<Texture> texture;
	// Descriptor of a system started where a particle dies; -1 for none.
	int emit_when_dead;
	// Particles per second.
	float emission_rate;

	// The values of a new descriptor.
	ParticleSystemDescriptor();
};

// One running emitter of a node.
struct ParticleSystem {
	bool active;
	// Live particles emitted by this slot.
	int tally;
	int descriptor;
	// Relative to the translation of the node's stored matrix.
	Vector3 position;
	// Fraction of a particle carried to the next update.
	float accumulator;
	// Seconds left to emit: above 0 counts down, 0 emits without end,
	// below 0 has expired.
	float life;

	ParticleSystem();
	ParticleSystem(int p_descriptor, const Vector3 &p_position, float p_life);
};

// One particle, in world space.
struct Particle {
	int system;
	int descriptor;
	Vector3 position;
	Vector3 velocity;
	// Seconds of life left; below 0 is dead.
	float energy;
	float age;
	float gravity;
	float radial_acceleration;
	float tangential_acceleration;
	float size;
	float size_rate;

	Particle() :
			system(0), descriptor(0), energy(0), age(0), gravity(0), radial_acceleration(0), tangential_acceleration(0), size(0), size_rate(0) {}
};

// Shows particle effects: a table of emitter descriptors, sixteen system
// slots that emit from them, and a fixed-capacity array of world-space
// particles, each drawn as a camera-facing quad. Updated once per frame in
// every mode.
class ParticleSystemNode : public VisualNode {
public:
	enum {
		MAX_SYSTEMS = 16,
		DEFAULT_MAX_PARTICLES = 1024,
		// Bounds on the capacity and the descriptor count, far above any
		// real effect (the editor offers 16 descriptors): a stored count
		// beyond them is refused before anything is allocated.
		MAX_PARTICLES = 65536,
		MAX_DESCRIPTORS = 65536
	};

private:
	Vector<Particle> particles;
	int live_count;
	ParticleSystem systems[MAX_SYSTEMS];
	int system_count;
	int first_free;
	Vector<ParticleSystemDescriptor> descriptors;
	// The node's world matrix as of its last matrix change.
	Matrix4 stored_matrix;
	Vector3 volume_extents;
	// While a stream is read into the node: how many descriptor entries it
	// gave, each paying for one descriptor of the count it set.
	StreamEntries stream_entries;
	// While a stream is read into the node: its reader, which pays for the
	// particle slots and descriptors the stream adds before they are made,
	// and whether it refused to.
	Deserializer *charged_reader = nullptr;
	bool charge_refused = false;

	void _start_system(int p_descriptor, const Vector3 &p_position, float p_life);
	void _free_slot(int p_slot);
	bool _has_descriptor(int p_descriptor) const { return p_descriptor >= 0 && p_descriptor < descriptors.size(); }
	// Takes p_bytes from the reader of the stream being read, if any: false
	// when it refuses them (the read then fails).
	bool _charge_reader(int64_t p_bytes);

public:
	// The reflection handlers; scripts may call them directly.
	void _set(const String &p_path, const Variant &p_value);
	void _get(const String &p_path, Variant &r_value);
	void _get_property_list(List<IAPI::PropertyInfo> *p_list);
	void _get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint);

	String get_type() const override;
	bool is_type(String p_type) const override;
	// Reads the property stream as every object does, then refuses it when
	// it set a descriptor count its own entries do not pay for. What the
	// node holds (its particle slots and descriptors) is paid for from the
	// reader's budget, what it held when it was made before the stream is
	// read and what the stream adds before it is made: a stream the reader
	// cannot pay for is refused.
	Error deserialize(Deserializer *p_deserializer) override;
	// What the node holds in memory: the node and its particle slots and
	// descriptors.
	int64_t get_held_memory() const;
	// The factory of the persistence registry: a default node.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	void create_system(int p_descriptor, const Vector3 &p_position, float p_life);
	void remove_system(int p_system, bool p_clear_tally = false);
	bool is_alive(int p_descriptor, bool p_count_particles = true) const;
	void reset_life(int p_descriptor);
	void set_max_particles(int p_max);
	int get_max_particles() const { return particles.size(); }
	void set_descriptors_number(int p_number);
	int get_descriptors_number() const { return descriptors.size(); }
	Rect3 get_static_volume() const { return Rect3(); }

	void update(float p_time);
	void update_system(int p_system, float p_time);
	void generate_static_volume();
	void draw(const SpatialRenderData &p_data) override;
	void _process_callback(unsigned int p_kind, float p_time);
	void _process_events(Node::EventType p_event);

	// State, for scripts' inspection and tests.
	int get_live_count() const { return live_count; }
	const Particle &get_particle(int p_index) const { return particles[p_index]; }
	const ParticleSystem &get_system(int p_slot) const;
	int get_system_count() const { return system_count; }
	int get_first_free() const { return first_free; }
	Matrix4 get_stored_matrix() const { return stored_matrix; }
	Vector3 get_volume_extents() const { return volume_extents; }

	// Descriptor accessors: the getter gives the field, the setter stores
	// the value without clamping.
	float get_life(int p_desc) const;
	void set_life(int p_desc, const Variant &p_value);
	float get_spread_angle(int p_desc) const;
	void set_spread_angle(int p_desc, const Variant &p_value);
	float get_energy_min(int p_desc) const;
	void set_energy_min(int p_desc, const Variant &p_value);
	float get_energy_max(int p_desc) const;
	void set_energy_max(int p_desc, const Variant &p_value);
	float get_speed_min(int p_desc) const;
	void set_speed_min(int p_desc, const Variant &p_value);
	float get_speed_max(int p_desc) const;
	void set_speed_max(int p_desc, const Variant &p_value);
	float get_gravity_min(int p_desc) const;
	void set_gravity_min(int p_desc, const Variant &p_value);
	float get_gravity_max(int p_desc) const;
	void set_gravity_max(int p_desc, const Variant &p_value);
	float get_radial_acc_min(int p_desc) const;
	void set_radial_acc_min(int p_desc, const Variant &p_value);
	float get_radial_acc_max(int p_desc) const;
	void set_radial_acc_max(int p_desc, const Variant &p_value);
	float get_tangential_acc_min(int p_desc) const;
	void set_tangential_acc_min(int p_desc, const Variant &p_value);
	float get_tangential_acc_max(int p_desc) const;
	void set_tangential_acc_max(int p_desc, const Variant &p_value);
	float get_particle_size_start(int p_desc) const;
	void set_particle_size_start(int p_desc, const Variant &p_value);
	float get_particle_size_end(int p_desc) const;
	void set_particle_size_end(int p_desc, const Variant &p_value);
	float get_particle_size_var(int p_desc) const;
	void set_particle_size_var(int p_desc, const Variant &p_value);
	float get_particle_spin_start(int p_desc) const;
	void set_particle_spin_start(int p_desc, const Variant &p_value);
	float get_particle_spin_end(int p_desc) const;
	void set_particle_spin_end(int p_desc, const Variant &p_value);
	float get_particle_spin_var(int p_desc) const;
	void set_particle_spin_var(int p_desc, const Variant &p_value);
	Color get_particle_color_start(int p_desc) const;
	void set_particle_color_start(int p_desc, const Variant &p_value);
	Color get_particle_color_end(int p_desc) const;
	void set_particle_color_end(int p_desc, const Variant &p_value);
	float get_particle_color_var(int p_desc) const;
	void set_particle_color_var(int p_desc, const Variant &p_value);
	IRef<Texture> get_texture(int p_desc) const;
	void set_texture(int p_desc, const Variant &p_value);
	double get_emit_when_dead(int p_desc) const;
	void set_emit_when_dead(int p_desc, const Variant &p_value);
	float get_emission_rate(int p_desc) const;
	void set_emission_rate(int p_desc, const Variant &p_value);

	ParticleSystemNode();
	~ParticleSystemNode() override;
};

#endif

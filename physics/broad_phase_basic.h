#ifndef PHYSICS_BROAD_PHASE_BASIC_H
#define PHYSICS_BROAD_PHASE_BASIC_H

#include <vector>

#include "collision/concave_separator.h"
#include "collision/convex_pill_separator.h"
#include "collision/convex_separator.h"
#include "collision/gjk_separator.h"
#include "collision/pill_pill_separator.h"
#include "collision/plane_separator.h"
#include "collision/sphere_convex_separator.h"
#include "collision/sphere_separator.h"
#include "physics/broad_phase.h"
#include "types/math/octree.h"

// The broad phase: a list of body records, an octree of their boxes and a
// map of the live pairs, keyed by the two bodies' addresses.
//
// A body's box is filed in the octree grown by a margin, so that a body that
// moves a little (or jitters at rest) stays where it is filed; queries test
// the exact box they find. Bodies without bounds worth the name (a plane's
// box reaches 1e10 every way) stay out of the tree, which would otherwise
// grow dozens of levels around them: they sit on a short list that every
// query tests as well.
class BroadPhaseBasic : public BroadPhase {
public:
	struct BodyData {
		PhysicsBody *body;
		// The live pairs the body is in, so that removing it finds them
		// without a walk over every pair.
		List<NarrowPair *> pairs;
		// The exact box as of the body's last move (the element's own box
		// is the filed one, margin included).
		Rect3 box;
		// On the unbounded list instead of in the tree.
		bool unbounded;
		// Registration order.
		Uint32 order;
		// Removed while the pass was meeting bodies: meets nothing more,
		// freed when the meetings end.
		bool removed;
		BodyData() :
				body(nullptr), unbounded(false), order(0), removed(false) {}
	};
	typedef Octree<BodyData>::Element BodyElement;

	enum {
		// Bodies one cull (and one segment cast) may return.
		MAX_CULL = 128,
		// Slots of the fetch buffer, end marker included.
		MAX_FETCH = 1024
	};

private:
	struct NarrowPairKey {
		PhysicsBody *lower;
		PhysicsBody *higher;
		NarrowPairKey() :
				lower(nullptr), higher(nullptr) {}
		NarrowPairKey(PhysicsBody *p_a, PhysicsBody *p_b) {
			if ((uintptr_t)p_a < (uintptr_t)p_b) {
				lower = p_a;
				higher = p_b;
			} else {
				lower = p_b;
				higher = p_a;
			}
		}
		bool operator==(const NarrowPairKey &p_other) const {
			return lower == p_other.lower && higher == p_other.higher;
		}
	};

	struct NarrowPairKeyHash {
		size_t operator()(const NarrowPairKey &p_key) const {
			// Bodies are at least 16-byte aligned: the low bits carry
			// nothing.
			uint64_t a = (uint64_t)(uintptr_t)p_key.lower >> 4;
			uint64_t b = (uint64_t)(uintptr_t)p_key.higher >> 4;
			uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
			return (size_t)(h ^ (h >> 29));
		}
	};

	struct PairData {
		NarrowPair *pair;
		List<NarrowPair *>::Iterator *list_element;
		// The pair's entries in the pair lists of its two bodies.
		BodyData *lower_data;
		List<NarrowPair *>::Iterator *lower_link;
		BodyData *higher_data;
		List<NarrowPair *>::Iterator *higher_link;
	};

	// The live pairs, found by their two bodies: entries in one array (in
	// no particular order; a freed entry is reused) and an open-addressed
	// index over them keyed by the two addresses. Each index slot carries
	// the pass that last confirmed its pair, so that confirming a pair
	// touches the index alone. Walking the slots decides only the order in
	// which dropped pairs are destroyed, which nothing can observe; the pair
	// list keeps creation order.
	class PairTable {
	public:
		struct Entry {
			NarrowPairKey key;
			PairData data;
			bool live;
		};

	private:
		struct Slot {
			PhysicsBody *lower;
			PhysicsBody *higher;
			int entry; // EMPTY, REMOVED or an entry
			Uint32 pass;
		};
		enum {
			EMPTY = -1,
			REMOVED = -2
		};
		std::vector<Entry> entries;
		std::vector<int> free_entries;
		std::vector<Slot> slots; // a power of two, at most half in use
		int live_count = 0;
		int used_slots = 0; // live and removed
		// Live slots known to carry confirmed_pass: never more than carry
		// it, so that all of them being confirmed can be told without a
		// walk over the slots.
		Uint32 confirmed_pass = 0;
		int confirmed_count = 0;

		size_t _first_slot(const NarrowPairKey &p_key) const { return NarrowPairKeyHash()(p_key) & (slots.size() - 1); }
		void _rebuild(size_t p_slot_count);
		// The slot of a live key, or -1.
		int _find_slot(const NarrowPairKey &p_key) const;
		// Gives a live slot the pass's stamp, keeping the count.
		void _stamp(Slot &r_slot, Uint32 p_pass);

	public:
		// The entry of the pair, or null.
		Entry *find(const NarrowPairKey &p_key);
		const Entry *find(const NarrowPairKey &p_key) const;
		// Marks the pair as confirmed by the pass; false when there is none.
		bool confirm(const NarrowPairKey &p_key, Uint32 p_pass);
		// A new entry for a key that has none, confirmed by the pass; valid
		// until the next insert.
		Entry *insert(const NarrowPairKey &p_key, const PairData &p_data, Uint32 p_pass);
		void erase(Entry *p_entry);
		void clear();
		int size() const { return live_count; }
		// Starts loading the key's first slot, for a lookup shortly after.
		void prefetch(const NarrowPairKey &p_key) const {
			if (!slots.empty()) {
				__builtin_prefetch(&slots[_first_slot(p_key)]);
			}
		}
		// Whether every live pair carries the pass's stamp (false may also
		// mean that this could not be told).
		bool all_confirmed(Uint32 p_pass) const { return confirmed_pass == p_pass && confirmed_count == live_count; }
		// Every entry, live or not, by index; valid until the next insert.
		int entry_count() const { return (int)entries.size(); }
		Entry *entry(int p_index) { return &entries[p_index]; }
		// The index slots: the entry each holds (negative: none) and the
		// pass that last confirmed it.
		int slot_count() const { return (int)slots.size(); }
		int slot_entry(int p_slot) const { return slots[p_slot].entry; }
		Uint32 slot_pass(int p_slot) const { return slots[p_slot].pass; }
	};

	// Receives the contacts of one volume query for one body at a time.
	class SimpleContactHandler : public VolumeContactHandler {
	public:
		PhysicsBody *body;
		ContactData *contacts;
		int *count;
		int max;
		void add_contact(const VolumeContact &p_contact, bool p_valid) override;
		SimpleContactHandler(ContactData *p_contacts, int *p_count, int p_max) :
				body(nullptr), contacts(p_contacts), count(p_count), max(p_max) {}
	};

	// Culls stamp the elements, so even const queries change the tree.
	mutable Octree<BodyData> body_octree;
	List<BodyElement *> body_data_list;
	// The bodies kept out of the tree for their size, in registration order.
	std::vector<BodyElement *> unbounded_bodies;
	PairTable pair_map;
	List<NarrowPair *> pair_list;
	// One body of the pass's sweep.
	struct SweepEntry {
		BodyElement *element;
		// Set for a body that starts pairs.
		const Volume *volume;
		Rect3 box;
		float from, to; // the box along the sweep axis
		int met;
	};
	std::vector<SweepEntry> sweep;
	// The sweep's boxes by corner and axis (low x, y, z, then high x, y,
	// z; the high ones as pos + size, the sums Rect3::intersects makes),
	// each row in sweep order, for the overlap tests a block at a time.
	enum {
		SWEEP_BLOCK = 4
	};
	std::vector<float> sweep_corners;
	// The rows of sweep_corners as the meetings read them.
	struct SweepRows {
		const float *lo[3];
		const float *hi[3];
		const float *from; // the low row of the sweep axis
		int n;
	};
	// Sweep with the one-row overlap test instead of the block one.
	bool one_row_sweep;
	// Receivers of pair announcements run in the middle of the meetings and
	// may remove bodies or change volumes: while meeting, removed bodies
	// wait here, and once a receiver is about to run, the volumes the sweep
	// took are held until the meetings end.
	bool meeting;
	std::vector<BodyElement *> removed_while_meeting;
	std::vector<IRef<Volume> > held_volumes;
	std::vector<BodyElement *> unbounded_snapshot;
	VolumeSeparatorManager separator_manager;
	PillPillSeparator pill_pill_separator;
	SphereSeparator sphere_separator;
	PlaneSeparator plane_separator;
	ConvexSeparator convex_separator;
	SphereConvexSeparator sphere_convex_separator;
	PillConvexSeparator pill_convex_separator;
	ConcaveSeparator concave_separator;
	GJK_Separator gjk_separator;
	Uint32 process_pass;
	Uint32 next_order;

	// While the world walks the pair list, destroyed pairs wait here,
	// detached but still listed.
	int pair_list_locks;
	List<List<NarrowPair *>::Iterator *> dead_pairs;

	static PhysicsBody *bodies_fetch[MAX_FETCH];
	static int bodies_fetch_i;

	void body_transform_changed(BodyData *p_element);
	// Files a body's exact box: on the unbounded list, or in the tree with
	// its margin (where it already lies inside its filed box, it stays).
	void _file(BodyElement *p_element, const Rect3 &p_box, bool p_new);
	void _unlist_unbounded(BodyElement *p_element);
	// F, which starts pairs, meets G: their pair is made if need be and
	// confirmed for this pass. False when there is no pair for them.
	bool _meet(BodyElement *p_f, BodyData *p_g_data, const Volume *p_f_volume);
	// The phases of a pass, in order.
	// Collects the bodies to sweep; false when there is none.
	bool _gather_sweep();
	// The axis along which the sweep's boxes spread most.
	int _widest_axis() const;
	// Each body's extent along the axis, and the sweep sorted by it.
	void _sort_sweep(int p_axis);
	// The sorted sweep's meetings, body by body.
	void _sweep_meet(int p_axis);
	// Lays the sorted sweep's boxes out in sweep_corners.
	SweepRows _lay_out_rows(int p_axis);
	// The bodies after p_i in the window of p_i's extent that overlap it
	// meet it, in sweep order: one at a time, or a block at a time. These
	// and the next run once per body or per overlap: inline, in the loops
	// of the sweep.
	inline void _meet_row(const SweepRows &p_rows, int p_i);
#if defined(__SSE2__)
	inline void _meet_row_blocks(const SweepRows &p_rows, int p_i);
#endif
	// Two overlapping bodies of the sweep meet, within their fills.
	inline void _meet_entries(SweepEntry &p_a, SweepEntry &p_b);
	// The bodies kept out of the tree meet the overlapping bodies of the
	// sweep that start pairs.
	void _meet_unbounded();
	// Frees what waited for the meetings to end.
	void _end_meetings();
	// Drops the pairs the pass left unconfirmed whose boxes have parted.
	void _drop_unconfirmed();
	// Appends the unbounded bodies that pass the test after the tree's
	// results, up to the cap; the new count.
	template <class Test>
	int _cull_unbounded(const Test &p_test, BodyData **r_result, int p_count, int p_max) const;
	// Destroys the pair of an entry (or defers it while locked); the caller
	// erases the entry.
	void _destroy_pair(PairData &p_data);
	void _sweep_dead_pairs();
	// The four tests of the volume queries.
	bool _volume_query_accepts(PhysicsBody *p_body, const IRef<Volume> &p_volume, const Rect3 &p_box, Uint32 p_flags) const;

public:
	static BroadPhase *create_basic();
	static void set_as_default();

	VolumeSeparatorManager *get_volume_separator_manager() override { return &separator_manager; }
	void register_body(PhysicsBody *p_body) override;
	void remove_body(PhysicsBody *p_body) override;
	List<NarrowPair *> *get_narrow_pair_list() override { return &pair_list; }
	void pre_process(float p_time) override;
	void process(float p_time) override;
	PhysicsBody *intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, Uint32 p_flags, const IRef<IAPI> &p_exclude) const override;
	void intersect_volume_and_fetch_contacts(const IRef<Volume> &p_volume, const Matrix4 &p_transform, const Vector3 &p_vector, ContactData *r_contacts, int *r_count, int p_max, Uint32 p_flags) override;
	int intersect_volumes_fetch(const IRef<Volume> &p_volume, const Matrix4 &p_transform, Uint32 p_flags) override;
	void clear_narrow_pair_list() override;
	PhysicsBody *intersect_volumes_next() override;
	void lock_pair_list() override;
	void unlock_pair_list() override;

	// Inspection for tools and tests.
	int get_pair_count() const { return pair_map.size(); }
	NarrowPair *get_pair(PhysicsBody *p_a, PhysicsBody *p_b) const;
	Uint32 get_process_pass() const { return process_pass; }
	int get_body_count() const { return body_data_list.size(); }
	// Sweeps with the one-row overlap test, the only one where SSE2 is
	// missing, instead of the block one, so that the two can be held to
	// the same pairs.
	void set_one_row_sweep(bool p_one_row) { one_row_sweep = p_one_row; }

	BroadPhaseBasic();
	~BroadPhaseBasic();
};

#endif

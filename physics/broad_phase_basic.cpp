#include "physics/broad_phase_basic.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "physics/narrow_pair.h"
#include "physics/physics_body.h"

PhysicsBody *BroadPhaseBasic::bodies_fetch[BroadPhaseBasic::MAX_FETCH] = {};
int BroadPhaseBasic::bodies_fetch_i = 0;

namespace {

bool is_finite(const Vector3 &p_v) {
	return std::isfinite(p_v.x) && std::isfinite(p_v.y) && std::isfinite(p_v.z);
}

// A box this long on some axis is no use to the tree: cells around it would
// span it, and everything small would sit dozens of levels further down.
const float UNBOUNDED_SIDE = 1e6f;
// The margin a box is filed with, as a share of its longest side: a body
// that moves less stays where it is filed.
const float FILE_MARGIN = 0.1f;

bool is_unbounded(const Rect3 &p_box) {
	return is_finite(p_box.pos) && is_finite(p_box.size) && p_box.get_longest_axis_size() >= UNBOUNDED_SIDE;
}

// The box a body is filed with: its exact box grown by the margin. A box
// the tree leaves out (a point, a negative or a non-number extent) is filed
// as it is, so that it stays out (or is refused) as before.
Rect3 filed_box(const Rect3 &p_box) {
	const Vector3 &s = p_box.size;
	if (!(s.x >= 0 && s.y >= 0 && s.z >= 0) || (s.x == 0 && s.y == 0 && s.z == 0) || !is_finite(p_box.pos) || !is_finite(s)) {
		return p_box;
	}
	Rect3 r = p_box;
	r.grow_by(p_box.get_longest_axis_size() * FILE_MARGIN);
	return is_finite(r.pos) && is_finite(r.size) ? r : p_box;
}

} // namespace

void BroadPhaseBasic::SimpleContactHandler::add_contact(const VolumeContact &p_contact, bool p_valid) {
	if (!p_valid || *count >= max) {
		return;
	}
	ContactData &c = contacts[*count];
	c.against = body;
	// Either way the query volume's point minus the body's: a pure-collision
	// body reports its own point first.
	if (body->is_pure_collision()) {
		c.dir = p_contact.point_B - p_contact.point_A;
	} else {
		c.dir = p_contact.point_A - p_contact.point_B;
	}
	(*count)++;
}

BroadPhase *BroadPhaseBasic::create_basic() {
	return memnew(BroadPhaseBasic);
}

void BroadPhaseBasic::set_as_default() {
	create_func = &BroadPhaseBasic::create_basic;
}

void BroadPhaseBasic::register_body(PhysicsBody *p_body) {
	ERR_FAIL_COND(!p_body, "!p_body");
	BodyElement *e = memnew(BodyElement);
	ERR_FAIL_COND(!e, "!e");
	e->body = p_body;
	e->order = next_order++;
	_file(e, p_body->get_aabb(), true);
	body_data_list.push_back(e);
	p_body->transform_changed.connect(Method(Method1<BodyData *>(this, &BroadPhaseBasic::body_transform_changed), static_cast<BodyData *>(e)));
}

void BroadPhaseBasic::body_transform_changed(BodyData *p_element) {
	_file(static_cast<BodyElement *>(p_element), p_element->body->get_aabb(), false);
}

void BroadPhaseBasic::_file(BodyElement *p_element, const Rect3 &p_box, bool p_new) {
	BodyElement *e = p_element;
	// A body that did not move keeps its place.
	if (!p_new && p_box == e->box) {
		return;
	}
	e->box = p_box;
	if (is_unbounded(p_box)) {
		if (!p_new && !e->unbounded) {
			// Out of the tree: a point box is filed nowhere.
			body_octree.move(e, Rect3());
		}
		e->aabb = p_box;
		if (p_new || !e->unbounded) {
			e->unbounded = true;
			unbounded_bodies.push_back(e);
		}
		return;
	}
	if (p_new) {
		e->aabb = filed_box(p_box);
		body_octree.add_element(e);
		return;
	}
	if (e->unbounded) {
		_unlist_unbounded(e);
		e->aabb = filed_box(p_box);
		body_octree.add_element(e);
		return;
	}
	// Still inside the box it is filed with (and that box is still about
	// its size): nothing to refile.
	const Rect3 &filed = e->aabb;
	if (filed.contains(p_box) && !filed.is_empty_area() &&
			filed.get_longest_axis_size() <= p_box.get_longest_axis_size() * (1.0f + 4.0f * FILE_MARGIN)) {
		return;
	}
	body_octree.move(e, filed_box(p_box));
}

void BroadPhaseBasic::_unlist_unbounded(BodyElement *p_element) {
	for (size_t i = 0; i < unbounded_bodies.size(); i++) {
		if (unbounded_bodies[i] == p_element) {
			unbounded_bodies.erase(unbounded_bodies.begin() + i);
			break;
		}
	}
	p_element->unbounded = false;
}

template <class Test>
int BroadPhaseBasic::_cull_unbounded(const Test &p_test, BodyData **r_result, int p_count, int p_max) const {
	for (BodyElement *e : unbounded_bodies) {
		if (p_count >= p_max) {
			break;
		}
		if (p_test(e->box)) {
			r_result[p_count++] = e;
		}
	}
	return p_count;
}

void BroadPhaseBasic::_destroy_pair(PairData &p_data) {
	NarrowPair *pair = p_data.pair;
	p_data.lower_data->pairs.erase(p_data.lower_link);
	p_data.higher_data->pairs.erase(p_data.higher_link);
	if (pair_list_locks > 0) {
		// The world may be inside this very pair: cut it off now, free it
		// once the walk is over.
		pair->detach();
		dead_pairs.push_back(p_data.list_element);
		return;
	}
	pair_list.erase(p_data.list_element);
	memdelete(pair);
}

void BroadPhaseBasic::_sweep_dead_pairs() {
	while (!dead_pairs.empty()) {
		List<NarrowPair *>::Iterator *element = dead_pairs.front()->get();
		dead_pairs.erase(dead_pairs.front());
		NarrowPair *pair = element->get();
		pair_list.erase(element);
		memdelete(pair);
	}
}

void BroadPhaseBasic::lock_pair_list() {
	pair_list_locks++;
}

void BroadPhaseBasic::unlock_pair_list() {
	ERR_FAIL_COND(pair_list_locks <= 0, "pair_list_locks <= 0");
	pair_list_locks--;
	if (pair_list_locks == 0) {
		_sweep_dead_pairs();
	}
}

void BroadPhaseBasic::remove_body(PhysicsBody *p_body) {
	BodyElement *element = nullptr;
	for (List<BodyElement *>::Iterator *I = body_data_list.begin(); I; I = I->next()) {
		if (I->get()->body == p_body) {
			element = I->get();
			body_data_list.erase(I);
			break;
		}
	}

	if (element) {
		if (element->unbounded) {
			_unlist_unbounded(element);
		}
		// Pairs exist only between registered bodies.
		while (!element->pairs.empty()) {
			NarrowPair *pair = element->pairs.front()->get();
			PairTable::Entry *entry = pair_map.find(NarrowPairKey(pair->get_A(), pair->get_B()));
			if (!entry) {
				// Cannot happen: every listed pair has its entry.
				element->pairs.erase(element->pairs.front());
				continue;
			}
			_destroy_pair(entry->data);
			pair_map.erase(entry);
		}
		if (meeting) {
			// The pass's sweep still points at it: out of the tree now,
			// freed when the meetings end.
			element->removed = true;
			body_octree.move(element, Rect3());
			removed_while_meeting.push_back(element);
		} else {
			// Unlinks it from its octants (none when its box was a point)
			// and frees it.
			body_octree.erase(element);
		}
	}

	// Every connection goes, those made by others included.
	if (p_body) {
		p_body->transform_changed.clear();
	}
}

void BroadPhaseBasic::pre_process(float p_time) {
	// The correction is a velocity change of correction / dt: no step, no
	// cast.
	if (!(p_time > 0)) {
		return;
	}
	const float dt = p_time;
	const float inv_dt = 1.0f / dt;

	for (List<BodyElement *>::Iterator *I = body_data_list.begin(); I; I = I->next()) {
		PhysicsBody *b = I->get()->body;
		if (b->get_inv_mass() == 0 || b->is_pure_collision()) {
			continue;
		}
		Vector3 v = b->get_linear_velocity();
		float s = v.length();
		if ((double)s < 0.00001) {
			continue;
		}
		IRef<Volume> volume = b->get_volume();
		if (volume.is_null()) {
			continue;
		}
		Vector3 dir = v / s;
		Matrix4 transform = b->get_transform();
		float min = 0, max = 0;
		volume->project_range(dir, transform, min, max);
		// Only a body that travels at least a third of its own extent along
		// its motion in this step is cast.
		if (!((double)s * (double)dt >= ((double)max - (double)min) * 0.3333333333333333)) {
			continue;
		}
		Vector3 p;
		int count = 0;
		volume->get_support(dir, transform, &p, count, 1);
		if (count < 1) {
			continue;
		}
		Vector3 start = p + dir * 0.01f;
		Vector3 end = p + v * dt;
		Vector3 hit, normal;
		PhysicsBody *res = intersect_segment(start, end, hit, normal, PhysicsBody::FLAGS_COLLIDEABLE, IRef<IAPI>());
		if (!res) {
			continue;
		}
		if (dir.dot(normal) >= 0) {
			continue;
		}
		PhysicsBody *io = b;
		ERR_CONTINUE(res == io, "res == io");
		Vector3 correction = hit + dir * 0.001f - end;
		Vector3 impulse = correction * ((1.0f / b->get_inv_mass()) * inv_dt);
		if (!is_finite(impulse)) {
			continue;
		}
		b->apply_impulse(Vector3(), impulse);
	}
}

bool BroadPhaseBasic::_meet(BodyElement *p_f, BodyData *p_g_data, const Volume *p_f_volume) {
	if (p_f->removed || p_g_data->removed) {
		return false;
	}
	PhysicsBody *f = p_f->body;
	PhysicsBody *g = p_g_data->body;
	NarrowPairKey key(f, g);
	if (!pair_map.confirm(key, process_pass)) {
		// A pure-collision body collides the other volume itself; every
		// other pair needs a separator for (F, G).
		if (!g->is_pure_collision()) {
			IRef<Volume> gv = g->get_volume();
			if (gv.is_null() || !separator_manager.find_separator(*p_f_volume, *gv.ptr())) {
				return false;
			}
		}
		NarrowPair *pair = memnew(NarrowPair(f, g, &separator_manager));
		if (!pair) {
			return false;
		}
		PairData data;
		data.pair = pair;
		data.list_element = pair_list.push_back(pair);
		data.lower_data = key.lower == f ? static_cast<BodyData *>(p_f) : p_g_data;
		data.higher_data = key.lower == f ? p_g_data : static_cast<BodyData *>(p_f);
		data.lower_link = data.lower_data->pairs.push_back(pair);
		data.higher_link = data.higher_data->pairs.push_back(pair);
		pair_map.insert(key, data, 0);
		if (held_volumes.empty()) {
			// A receiver may drop the last reference to a volume the sweep
			// still uses (the pair's own makes the list non-empty).
			for (const SweepEntry &e : sweep) {
				if (e.volume) {
					held_volumes.push_back(IRef<Volume>(const_cast<Volume *>(e.volume)));
				}
			}
		}
		narrow_pair_created_signal.call(pair);
		// The stamp is written after the announcement.
		return pair_map.confirm(key, process_pass);
	}
	return true;
}

bool BroadPhaseBasic::_gather_sweep() {
	sweep.clear();
	for (List<BodyElement *>::Iterator *I = body_data_list.begin(); I; I = I->next()) {
		BodyElement *e = I->get();
		PhysicsBody *b = e->body;
		SweepEntry entry;
		entry.element = e;
		entry.volume = nullptr;
		entry.met = 0;
		if (b->get_inv_mass() != 0 && !b->is_pure_collision()) {
			IRef<Volume> v = b->get_volume();
			// The volume lives as long as the body holds it, which it does
			// through this pass.
			entry.volume = v.ptr();
		}
		if (entry.volume) {
			entry.box = b->get_aabb();
		} else if (!e->unbounded && !e->octant_owners.empty()) {
			entry.box = e->box;
		} else {
			continue;
		}
		sweep.push_back(entry);
	}
	return !sweep.empty();
}

int BroadPhaseBasic::_widest_axis() const {
	int axis = 0;
	float lo[3] = { INFINITY, INFINITY, INFINITY }, hi[3] = { -INFINITY, -INFINITY, -INFINITY };
	for (const SweepEntry &e : sweep) {
		const float c[3] = { e.box.pos.x, e.box.pos.y, e.box.pos.z };
		for (int a = 0; a < 3; a++) {
			lo[a] = MIN(lo[a], c[a]);
			hi[a] = MAX(hi[a], c[a]);
		}
	}
	float spread = hi[0] - lo[0];
	for (int a = 1; a < 3; a++) {
		if (hi[a] - lo[a] > spread) {
			spread = hi[a] - lo[a];
			axis = a;
		}
	}
	return axis;
}

void BroadPhaseBasic::_sort_sweep(int p_axis) {
	for (SweepEntry &e : sweep) {
		const float p[3] = { e.box.pos.x, e.box.pos.y, e.box.pos.z };
		const float z[3] = { e.box.size.x, e.box.size.y, e.box.size.z };
		e.from = p[p_axis];
		e.to = p[p_axis] + z[p_axis];
	}
	// Bodies whose box is not a number on the axis go last and meet nothing
	// through the sweep (the tree refused them too).
	std::sort(sweep.begin(), sweep.end(), [](const SweepEntry &p_a, const SweepEntry &p_b) {
		if (std::isnan(p_a.from) || std::isnan(p_b.from)) {
			return !std::isnan(p_a.from) && std::isnan(p_b.from);
		}
		if (p_a.from != p_b.from) {
			return p_a.from < p_b.from;
		}
		return p_a.element->order < p_b.element->order;
	});
}

BroadPhaseBasic::SweepRows BroadPhaseBasic::_lay_out_rows(int p_axis) {
	SweepRows rows;
	rows.n = (int)sweep.size();
	// The corners by axis, each row padded with NaN to a whole block past
	// the last body: a padded place is never in the window.
	const int stride = rows.n + SWEEP_BLOCK;
	sweep_corners.assign((size_t)stride * 6, NAN);
	float *lo[3], *hi[3];
	for (int k = 0; k < 3; k++) {
		lo[k] = sweep_corners.data() + (size_t)stride * k;
		hi[k] = sweep_corners.data() + (size_t)stride * (3 + k);
		rows.lo[k] = lo[k];
		rows.hi[k] = hi[k];
	}
	for (int i = 0; i < rows.n; i++) {
		const Rect3 &box = sweep[i].box;
		lo[0][i] = box.pos.x;
		lo[1][i] = box.pos.y;
		lo[2][i] = box.pos.z;
		hi[0][i] = box.pos.x + box.size.x;
		hi[1][i] = box.pos.y + box.size.y;
		hi[2][i] = box.pos.z + box.size.z;
	}
	rows.from = lo[p_axis];
	return rows;
}

// The sweep's steps run once per body and once per overlap, tens of
// thousands of times a pass in a pile: they are kept in the loops that call
// them.
FORCE_INLINE void BroadPhaseBasic::_meet_entries(SweepEntry &p_a, SweepEntry &p_b) {
	if (!p_a.volume && !p_b.volume) {
		return;
	}
	// Of two bodies that both start pairs, the one registered first starts
	// this one; the other takes it if the first has no separator for it,
	// or has met its fill.
	SweepEntry *first = &p_a, *second = &p_b;
	if (!first->volume || (second->volume && second->element->order < first->element->order)) {
		SWAP(first, second);
	}
	// Each one's cull would have held the other.
	const bool room_first = first->met < MAX_CULL;
	const bool room_second = second->volume && second->met < MAX_CULL;
	first->met++;
	if (second->volume) {
		second->met++;
	}
	if (!(room_first && _meet(first->element, second->element, first->volume)) && room_second) {
		_meet(second->element, first->element, second->volume);
	}
}

// One body at a time: the only row test where SSE2 is missing; elsewhere
// the twin the tests hold the block test to.
FORCE_INLINE void BroadPhaseBasic::_meet_row(const SweepRows &p_rows, int p_i) {
	SweepEntry &a = sweep[p_i];
	const float a_to = a.to;
	const float *const *lo = p_rows.lo;
	const float *const *hi = p_rows.hi;
	for (int j = p_i + 1; j < p_rows.n; j++) {
		if (!(p_rows.from[j] <= a_to)) {
			break;
		}
		if (hi[0][j] < lo[0][p_i] || lo[0][j] > hi[0][p_i] || hi[1][j] < lo[1][p_i] || lo[1][j] > hi[1][p_i] ||
				hi[2][j] < lo[2][p_i] || lo[2][j] > hi[2][p_i]) {
			continue;
		}
		_meet_entries(a, sweep[j]);
	}
}

#if defined(__SSE2__)
FORCE_INLINE void BroadPhaseBasic::_meet_row_blocks(const SweepRows &p_rows, int p_i) {
	SweepEntry &a = sweep[p_i];
	const float *const *lo = p_rows.lo;
	const float *const *hi = p_rows.hi;
	// A block of bodies at a time. The window (from <= a_to) is a prefix of
	// the sorted bodies; within it, a body meets when its box overlaps as
	// Rect3::intersects has it (no test true on any axis), in the order of
	// the bodies.
	const __m128 to = _mm_set1_ps(a.to);
	const __m128 alo0 = _mm_set1_ps(lo[0][p_i]), alo1 = _mm_set1_ps(lo[1][p_i]), alo2 = _mm_set1_ps(lo[2][p_i]);
	const __m128 ahi0 = _mm_set1_ps(hi[0][p_i]), ahi1 = _mm_set1_ps(hi[1][p_i]), ahi2 = _mm_set1_ps(hi[2][p_i]);
	for (int j = p_i + 1; j < p_rows.n; j += SWEEP_BLOCK) {
		const __m128 in = _mm_cmple_ps(_mm_loadu_ps(p_rows.from + j), to);
		__m128 apart = _mm_or_ps(_mm_cmplt_ps(_mm_loadu_ps(hi[0] + j), alo0), _mm_cmpgt_ps(_mm_loadu_ps(lo[0] + j), ahi0));
		apart = _mm_or_ps(apart, _mm_or_ps(_mm_cmplt_ps(_mm_loadu_ps(hi[1] + j), alo1), _mm_cmpgt_ps(_mm_loadu_ps(lo[1] + j), ahi1)));
		apart = _mm_or_ps(apart, _mm_or_ps(_mm_cmplt_ps(_mm_loadu_ps(hi[2] + j), alo2), _mm_cmpgt_ps(_mm_loadu_ps(lo[2] + j), ahi2)));
		const int in_mask = _mm_movemask_ps(in);
		int hits = _mm_movemask_ps(_mm_andnot_ps(apart, in));
		// The pair table's slots lie anywhere: their loads start together,
		// before the first lookup waits on one.
		for (int rest = hits; rest; rest &= rest - 1) {
			pair_map.prefetch(NarrowPairKey(a.element->body, sweep[j + __builtin_ctz(rest)].element->body));
		}
		while (hits) {
			const int k = __builtin_ctz(hits);
			hits &= hits - 1;
			_meet_entries(a, sweep[j + k]);
		}
		if (in_mask != (1 << SWEEP_BLOCK) - 1) {
			break;
		}
	}
}
#endif

void BroadPhaseBasic::_sweep_meet(int p_axis) {
	const SweepRows rows = _lay_out_rows(p_axis);
#if defined(__SSE2__)
	if (!one_row_sweep) {
		for (int i = 0; i < rows.n; i++) {
			_meet_row_blocks(rows, i);
		}
		return;
	}
#endif
	for (int i = 0; i < rows.n; i++) {
		_meet_row(rows, i);
	}
}

void BroadPhaseBasic::_meet_unbounded() {
	if (unbounded_bodies.empty()) {
		return;
	}
	// A receiver may take bodies off the list meanwhile.
	unbounded_snapshot.assign(unbounded_bodies.begin(), unbounded_bodies.end());
	for (SweepEntry &e : sweep) {
		if (!e.volume) {
			continue;
		}
		for (BodyElement *u : unbounded_snapshot) {
			if (e.met >= MAX_CULL) {
				break;
			}
			if (u == e.element || !e.box.intersects(u->box)) {
				continue;
			}
			e.met++;
			_meet(e.element, u, e.volume);
		}
	}
}

void BroadPhaseBasic::_end_meetings() {
	meeting = false;
	for (BodyElement *e : removed_while_meeting) {
		body_octree.erase(e);
	}
	removed_while_meeting.clear();
	held_volumes.clear();
	unbounded_snapshot.clear();
}

void BroadPhaseBasic::_drop_unconfirmed() {
	// A pair left unconfirmed is dropped only once the two boxes have parted
	// on some axis; a full cull may simply have missed it. Once the pile
	// has settled every pair is confirmed, and the slots need no walk.
	if (pair_map.all_confirmed(process_pass)) {
		return;
	}
	for (int s = 0; s < pair_map.slot_count(); s++) {
		const int index = pair_map.slot_entry(s);
		if (index < 0 || pair_map.slot_pass(s) == process_pass) {
			continue;
		}
		PairTable::Entry *entry = pair_map.entry(index);
		Rect3 higher = entry->key.higher->get_aabb();
		Rect3 lower = entry->key.lower->get_aabb();
		if (higher.intersects(lower)) {
			continue;
		}
		_destroy_pair(entry->data);
		pair_map.erase(entry);
	}
}

void BroadPhaseBasic::process(float) {
	// A receiver of a pair announcement cannot start another pass: the
	// running one walks the sweep it would rebuild.
	ERR_FAIL_COND(meeting, "meeting");
	process_pass++;

	// Every body whose box the tree holds, and every body that starts
	// pairs (movable, not pure collision, with a volume), swept along the
	// axis where the boxes spread most: two bodies meet when their boxes
	// overlap and one of them starts pairs. Each meeting is looked at once;
	// a body that starts pairs meets at most MAX_CULL others, as one cull
	// would give it.
	if (!_gather_sweep()) {
		return;
	}
	const int axis = _widest_axis();
	_sort_sweep(axis);
	meeting = true;
	_sweep_meet(axis);
	// The bodies kept out of the tree meet every body that starts pairs and
	// overlaps them.
	_meet_unbounded();
	_end_meetings();
	_drop_unconfirmed();
}

PhysicsBody *BroadPhaseBasic::intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, Uint32 p_flags, const IRef<IAPI> &p_exclude) const {
	r_point = p_to;
	BodyData *culled[MAX_CULL];
	int count = body_octree.cull_segment(p_from, p_to, culled, MAX_CULL);
	count = _cull_unbounded([&p_from, &p_to](const Rect3 &p_box) {
		Vector3 clip, normal;
		return p_box.intersect_segment(p_from, p_to, clip, normal);
	},
			culled, count, MAX_CULL);
	PhysicsBody *best = nullptr;
	for (int i = 0; i < count; i++) {
		PhysicsBody *b = culled[i]->body;
		if (!b->is_collidable()) {
			continue;
		}
		if (!(b->get_flags() & p_flags)) {
			continue;
		}
		if (!p_exclude.is_null()) {
			IRef<IAPI> owner = b->get_owner();
			if (!owner.is_null() && owner == p_exclude) {
				continue;
			}
		}
		Vector3 point, normal;
		if (!b->intersect_segment(p_from, p_to, point, normal)) {
			continue;
		}
		if (!((point - p_from).squared_length() < (r_point - p_from).squared_length())) {
			continue;
		}
		r_point = point;
		r_normal = normal;
		best = b;
	}
	return best;
}

bool BroadPhaseBasic::_volume_query_accepts(PhysicsBody *p_body, const IRef<Volume> &p_volume, const Rect3 &p_box, Uint32 p_flags) const {
	if (p_body->get_volume() == p_volume) {
		return false;
	}
	if (!p_body->is_collidable()) {
		return false;
	}
	if (!(p_body->get_flags() & p_flags)) {
		return false;
	}
	return p_body->get_aabb().intersects(p_box);
}

void BroadPhaseBasic::intersect_volume_and_fetch_contacts(const IRef<Volume> &p_volume, const Matrix4 &p_transform, const Vector3 &, ContactData *r_contacts, int *r_count, int p_max, Uint32 p_flags) {
	ERR_FAIL_COND(!r_count, "!r_count");
	*r_count = 0;
	// A null volume is reported by the reference itself.
	const Volume *query = p_volume.ptr();
	if (!query) {
		return;
	}
	Rect3 q = query->compute_AABB(p_transform);
	SimpleContactHandler handler(r_contacts, r_count, p_max);
	for (List<BodyElement *>::Iterator *I = body_data_list.begin(); I; I = I->next()) {
		PhysicsBody *b = I->get()->body;
		if (!_volume_query_accepts(b, p_volume, q, p_flags)) {
			continue;
		}
		handler.body = b;
		if (b->is_pure_collision()) {
			float friction = 1.0f, bounce = 0.0f;
			b->collide_volume(*query, p_transform, &handler, friction, bounce);
		} else {
			IRef<Volume> bv = b->get_volume();
			if (bv.is_null()) {
				continue;
			}
			separator_manager.separate(*query, p_transform, *bv.ptr(), b->get_transform(), &handler);
		}
	}
}

int BroadPhaseBasic::intersect_volumes_fetch(const IRef<Volume> &p_volume, const Matrix4 &p_transform, Uint32 p_flags) {
	bodies_fetch_i = 0;
	const Volume *query = p_volume.ptr();
	if (!query) {
		bodies_fetch[0] = nullptr;
		return 1;
	}
	Rect3 q = query->compute_AABB(p_transform);
	int count = 0;
	for (List<BodyElement *>::Iterator *I = body_data_list.begin(); I; I = I->next()) {
		PhysicsBody *b = I->get()->body;
		if (!_volume_query_accepts(b, p_volume, q, p_flags)) {
			continue;
		}
		if (count == MAX_FETCH - 1) {
			// Full: the last slot keeps the end marker.
			bodies_fetch[MAX_FETCH - 1] = nullptr;
			return MAX_FETCH;
		}
		bodies_fetch[count++] = b;
	}
	bodies_fetch[count] = nullptr;
	return count + 1;
}

PhysicsBody *BroadPhaseBasic::intersect_volumes_next() {
	if (bodies_fetch_i >= MAX_FETCH) {
		bodies_fetch_i = MAX_FETCH - 1;
		return nullptr;
	}
	return bodies_fetch[bodies_fetch_i++];
}

void BroadPhaseBasic::clear_narrow_pair_list() {
	for (int i = 0; i < pair_map.entry_count(); i++) {
		PairTable::Entry *entry = pair_map.entry(i);
		if (entry->live) {
			_destroy_pair(entry->data);
		}
	}
	pair_map.clear();
}

NarrowPair *BroadPhaseBasic::get_pair(PhysicsBody *p_a, PhysicsBody *p_b) const {
	const PairTable::Entry *entry = pair_map.find(NarrowPairKey(p_a, p_b));
	return entry ? entry->data.pair : nullptr;
}

void BroadPhaseBasic::PairTable::_rebuild(size_t p_slot_count) {
	std::vector<Slot> old;
	old.swap(slots);
	slots.assign(p_slot_count, Slot{ nullptr, nullptr, EMPTY, 0 });
	used_slots = 0;
	// The live slots move with their stamps.
	for (const Slot &o : old) {
		if (o.entry < 0) {
			continue;
		}
		size_t at = _first_slot(entries[o.entry].key);
		while (slots[at].entry != EMPTY) {
			at = (at + 1) & (slots.size() - 1);
		}
		slots[at] = o;
		used_slots++;
	}
}

int BroadPhaseBasic::PairTable::_find_slot(const NarrowPairKey &p_key) const {
	if (slots.empty()) {
		return -1;
	}
	size_t at = _first_slot(p_key);
	while (true) {
		const Slot &slot = slots[at];
		if (slot.entry == EMPTY) {
			return -1;
		}
		if (slot.entry >= 0 && slot.lower == p_key.lower && slot.higher == p_key.higher) {
			return (int)at;
		}
		at = (at + 1) & (slots.size() - 1);
	}
}

bool BroadPhaseBasic::PairTable::confirm(const NarrowPairKey &p_key, Uint32 p_pass) {
	int at = _find_slot(p_key);
	if (at < 0) {
		return false;
	}
	_stamp(slots[at], p_pass);
	return true;
}

void BroadPhaseBasic::PairTable::_stamp(Slot &r_slot, Uint32 p_pass) {
	if (r_slot.pass == p_pass) {
		return;
	}
	if (r_slot.pass == confirmed_pass) {
		confirmed_count--;
	}
	r_slot.pass = p_pass;
	if (p_pass != confirmed_pass) {
		// Counting starts again for the new pass; slots that carried it
		// before go uncounted, which only costs a walk.
		confirmed_pass = p_pass;
		confirmed_count = 0;
	}
	confirmed_count++;
}

const BroadPhaseBasic::PairTable::Entry *BroadPhaseBasic::PairTable::find(const NarrowPairKey &p_key) const {
	int at = _find_slot(p_key);
	return at < 0 ? nullptr : &entries[slots[at].entry];
}

BroadPhaseBasic::PairTable::Entry *BroadPhaseBasic::PairTable::find(const NarrowPairKey &p_key) {
	return const_cast<Entry *>(static_cast<const PairTable *>(this)->find(p_key));
}

BroadPhaseBasic::PairTable::Entry *BroadPhaseBasic::PairTable::insert(const NarrowPairKey &p_key, const PairData &p_data, Uint32 p_pass) {
	// At most half the slots in use, removed ones counted: probes stay
	// short and always end at an empty slot.
	if ((size_t)(used_slots + 1) * 2 > slots.size()) {
		size_t count = 16;
		while ((size_t)(live_count + 1) * 3 > count) {
			count *= 2;
		}
		_rebuild(count);
	}
	int index;
	if (!free_entries.empty()) {
		index = free_entries.back();
		free_entries.pop_back();
	} else {
		index = (int)entries.size();
		entries.push_back(Entry());
	}
	Entry &e = entries[index];
	e.key = p_key;
	e.data = p_data;
	e.live = true;
	size_t at = _first_slot(p_key);
	while (slots[at].entry >= 0) {
		at = (at + 1) & (slots.size() - 1);
	}
	if (slots[at].entry == EMPTY) {
		used_slots++;
	}
	slots[at] = Slot{ p_key.lower, p_key.higher, index, p_pass };
	if (p_pass == confirmed_pass) {
		confirmed_count++;
	}
	live_count++;
	return &e;
}

void BroadPhaseBasic::PairTable::erase(Entry *p_entry) {
	int index = (int)(p_entry - entries.data());
	size_t at = _first_slot(p_entry->key);
	while (slots[at].entry != EMPTY) {
		if (slots[at].entry == index) {
			if (slots[at].pass == confirmed_pass) {
				confirmed_count--;
			}
			slots[at].entry = REMOVED;
			break;
		}
		at = (at + 1) & (slots.size() - 1);
	}
	p_entry->live = false;
	free_entries.push_back(index);
	live_count--;
}

void BroadPhaseBasic::PairTable::clear() {
	entries.clear();
	free_entries.clear();
	slots.clear();
	live_count = 0;
	used_slots = 0;
	confirmed_count = 0;
}

BroadPhaseBasic::BroadPhaseBasic() :
		one_row_sweep(false),
		meeting(false),
		process_pass(0),
		next_order(0),
		pair_list_locks(0) {
	// A floor or a wall made of one flat mesh has a box without thickness;
	// bodies must still find it. Only a body without any extent (a point,
	// no volume) stays out of the tree.
	body_octree.set_flat_boxes(true);
	// The first separator that takes a pair wins: the specialised ones come
	// before the general support-mapping one, the concave one last.
	separator_manager.register_volume_separator(&pill_pill_separator);
	separator_manager.register_volume_separator(&plane_separator);
	separator_manager.register_volume_separator(&pill_convex_separator);
	separator_manager.register_volume_separator(&convex_separator);
	separator_manager.register_volume_separator(&sphere_separator);
	separator_manager.register_volume_separator(&sphere_convex_separator);
	separator_manager.register_volume_separator(&gjk_separator);
	separator_manager.register_volume_separator(&concave_separator);
}

BroadPhaseBasic::~BroadPhaseBasic() {
	pair_list_locks = 0;
	_sweep_dead_pairs();
	clear_narrow_pair_list();
	// Bodies still registered (the world removes them all first) keep no
	// element: their connections to this object go with it.
	while (!body_data_list.empty()) {
		BodyElement *e = body_data_list.front()->get();
		body_data_list.erase(body_data_list.front());
		body_octree.erase(e);
	}
	unbounded_bodies.clear();
}

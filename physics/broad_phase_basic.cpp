#include "physics/broad_phase_basic.h"

#include <cmath>

#include "physics/narrow_pair.h"
#include "physics/physics_body.h"

PhysicsBody *BroadPhaseBasic::bodies_fetch[BroadPhaseBasic::MAX_FETCH] = {};
int BroadPhaseBasic::bodies_fetch_i = 0;

namespace {

bool is_finite(const Vector3 &p_v) {
	return std::isfinite(p_v.x) && std::isfinite(p_v.y) && std::isfinite(p_v.z);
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
	e->aabb = p_body->get_aabb();
	body_octree.add_element(e);
	e->body = p_body;
	body_data_list.push_back(e);
	p_body->transform_changed.connect(Method(Method1<BodyData *>(this, &BroadPhaseBasic::body_transform_changed), static_cast<BodyData *>(e)));
}

void BroadPhaseBasic::body_transform_changed(BodyData *p_element) {
	Rect3 aabb = p_element->body->get_aabb();
	// A body that did not move keeps its place: refiling it to the same
	// box would change nothing.
	if (aabb == static_cast<BodyElement *>(p_element)->aabb) {
		return;
	}
	body_octree.move(p_element, aabb);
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
		// Pairs exist only between registered bodies.
		while (!element->pairs.empty()) {
			NarrowPair *pair = element->pairs.front()->get();
			PairMap::iterator it = pair_map.find(NarrowPairKey(pair->get_A(), pair->get_B()));
			if (it == pair_map.end()) {
				// Cannot happen: every listed pair has its entry.
				element->pairs.erase(element->pairs.front());
				continue;
			}
			_destroy_pair(it->second);
			pair_map.erase(it);
		}
		// Unlinks it from its octants (none when its box was a point) and
		// frees it.
		body_octree.erase(element);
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

void BroadPhaseBasic::process(float) {
	process_pass++;

	BodyData *culled[MAX_CULL];
	for (List<BodyElement *>::Iterator *I = body_data_list.begin(); I; I = I->next()) {
		PhysicsBody *f = I->get()->body;
		if (f->get_inv_mass() == 0 || f->is_pure_collision()) {
			continue;
		}
		int count = body_octree.cull_AABB(f->get_aabb(), culled, MAX_CULL);
		if (count == 0) {
			continue;
		}
		IRef<Volume> fv = f->get_volume();
		if (fv.is_null()) {
			continue;
		}
		for (int i = 0; i < count; i++) {
			BodyData *g_data = culled[i];
			PhysicsBody *g = g_data->body;
			if (g == f) {
				continue;
			}
			NarrowPairKey key(f, g);
			PairMap::iterator it = pair_map.find(key);
			if (it == pair_map.end()) {
				// A pure-collision body collides the other volume itself;
				// every other pair needs a separator for (F, G).
				if (!g->is_pure_collision()) {
					IRef<Volume> gv = g->get_volume();
					if (gv.is_null() || !separator_manager.find_separator(*fv.ptr(), *gv.ptr())) {
						continue;
					}
				}
				NarrowPair *pair = memnew(NarrowPair(f, g, &separator_manager));
				if (!pair) {
					continue;
				}
				PairData data;
				data.pass = 0;
				data.pair = pair;
				data.list_element = pair_list.push_back(pair);
				BodyData *f_data = I->get();
				data.lower_data = key.lower == f ? f_data : g_data;
				data.higher_data = key.lower == f ? g_data : f_data;
				data.lower_link = data.lower_data->pairs.push_back(pair);
				data.higher_link = data.higher_data->pairs.push_back(pair);
				pair_map.insert(std::make_pair(key, data));
				narrow_pair_created_signal.call(pair);
				// The stamp is written after the announcement.
				it = pair_map.find(key);
				if (it == pair_map.end()) {
					continue;
				}
			}
			it->second.pass = process_pass;
		}
	}

	// A pair left unconfirmed is dropped only once the two boxes have parted
	// on some axis; a full cull may simply have missed it.
	for (PairMap::iterator it = pair_map.begin(); it != pair_map.end();) {
		if (it->second.pass == process_pass) {
			++it;
			continue;
		}
		Rect3 higher = it->first.higher->get_aabb();
		Rect3 lower = it->first.lower->get_aabb();
		if (higher.intersects(lower)) {
			++it;
			continue;
		}
		_destroy_pair(it->second);
		it = pair_map.erase(it);
	}
}

PhysicsBody *BroadPhaseBasic::intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, Uint32 p_flags, const IRef<IAPI> &p_exclude) const {
	r_point = p_to;
	BodyData *culled[MAX_CULL];
	int count = body_octree.cull_segment(p_from, p_to, culled, MAX_CULL);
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
	for (PairMap::iterator it = pair_map.begin(); it != pair_map.end(); ++it) {
		_destroy_pair(it->second);
	}
	pair_map.clear();
}

NarrowPair *BroadPhaseBasic::get_pair(PhysicsBody *p_a, PhysicsBody *p_b) const {
	PairMap::const_iterator it = pair_map.find(NarrowPairKey(p_a, p_b));
	return it == pair_map.end() ? nullptr : it->second.pair;
}

BroadPhaseBasic::BroadPhaseBasic() :
		process_pass(0),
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
}

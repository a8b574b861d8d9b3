#include "physics/physics.h"

#include "physics/narrow_pair.h"
#include "physics/physics_body.h"
#include "types/performance_metrics.h"

namespace {

const PerformanceMetrics::Section SECTION = PerformanceMetrics::SECTION_PHYSICS;

// The stage areas, in step order.
enum Stage {
	STAGE_INTEGRATE_CHANGES,
	STAGE_PAIR_PROCESS,
	STAGE_INTEGRATE_FORCES,
	STAGE_PRE_PROCESS,
	STAGE_SOLVE,
	STAGE_AVOID_PENETRATION,
	STAGE_INTEGRATE_VELOCITIES,
	STAGE_COLLISION_NOTIFY,
	STAGE_BROAD_PHASE_PROCESS,
	STAGE_MAX
};

const PerformanceMetrics::AreaName &stage_area(Stage p_stage) {
	static const PerformanceMetrics::AreaName names[STAGE_MAX] = {
		PerformanceMetrics::AreaName("body_list integrate_changes"),
		PerformanceMetrics::AreaName("pair_list process"),
		PerformanceMetrics::AreaName("body_list integrate_forces"),
		PerformanceMetrics::AreaName("broad_phase pre_process"),
		PerformanceMetrics::AreaName("pair_list solve"),
		PerformanceMetrics::AreaName("pair_list avoid_penetration"),
		PerformanceMetrics::AreaName("begin_area integrate_velocities"),
		PerformanceMetrics::AreaName("collision_list collision_notify"),
		PerformanceMetrics::AreaName("broad_phase process"),
	};
	return names[p_stage];
}

class StageArea {
	Stage stage;

public:
	explicit StageArea(Stage p_stage) :
			stage(p_stage) {
		PerformanceMetrics::begin_area(SECTION, stage_area(stage));
	}
	~StageArea() {
		PerformanceMetrics::end_area(SECTION, stage_area(stage));
	}
};

} // namespace

void Physics::register_body(PhysicsBody *p_body) {
	ERR_FAIL_COND(!p_body, "!p_body");
	ERR_FAIL_COND(p_body->_ps != nullptr && p_body->_ps != this, "p_body->_ps != __null && p_body->_ps != this");
	if (p_body->_ps) {
		return;
	}
	body_list.push_back(p_body);
	body_count++;
	if (broad_phase) {
		broad_phase->register_body(p_body);
	}
	p_body->_ps = this;
}

void Physics::remove_body(PhysicsBody *p_body) {
	ERR_FAIL_COND(!p_body, "!p_body");
	if (!p_body->_ps) {
		return;
	}
	// Another world's body is that world's business.
	ERR_FAIL_COND(p_body->_ps != this, "p_body->_ps != this");

	for (List<PhysicsBody *>::Iterator *I = body_list.begin(); I; I = I->next()) {
		if (I->get() != p_body) {
			continue;
		}
		if (stepping) {
			I->set(nullptr);
			body_list_has_holes = true;
		} else {
			body_list.erase(I);
		}
		body_count--;
		break;
	}
	p_body->_ps = nullptr;
	_drop_records(p_body);
	if (broad_phase) {
		broad_phase->remove_body(p_body);
	}
}

void Physics::_drop_records(PhysicsBody *p_body) {
	// Records are only marked here: the notification stage may be walking
	// the list, and frees it whole when done.
	for (List<CollisionRecord>::Iterator *I = collision_list.begin(); I; I = I->next()) {
		CollisionRecord &r = I->get();
		if (r.A == p_body || r.B == p_body) {
			r.A = nullptr;
			r.B = nullptr;
		}
	}
}

void Physics::_compact_body_list() {
	if (!body_list_has_holes) {
		return;
	}
	List<PhysicsBody *>::Iterator *I = body_list.begin();
	while (I) {
		List<PhysicsBody *>::Iterator *next = I->next();
		if (!I->get()) {
			body_list.erase(I);
		}
		I = next;
	}
	body_list_has_holes = false;
}

void Physics::narrow_pair_created(NarrowPair *p_pair) {
	// Assigning drops whatever callable the old callback owned.
	p_pair->collision_callback = Method3<PhysicsBody *, PhysicsBody *, const Vector3 &>(this, &Physics::narrow_pair_collision);
}

void Physics::narrow_pair_collision(PhysicsBody *p_A, PhysicsBody *p_B, const Vector3 &p_normal) {
	CollisionRecord r;
	r.A = p_A;
	r.B = p_B;
	r.normal = p_normal;
	collision_list.push_back(r);
}

void Physics::_notify(CollisionRecord &p_record) {
	static const String method("collision_notify");

	PhysicsBody *a = p_record.A;
	PhysicsBody *b = p_record.B;
	IRef<IAPI> owner_A = a->get_owner();
	IRef<IAPI> owner_B = b->get_owner();

	if (!owner_A.is_null() && (!owner_B.is_null() || a->needs_collision_notify_even_if_peer_is_null())) {
		List<Variant> args;
		args.push_back(Variant(-p_record.normal));
		args.push_back(Variant(IRef<IObj>(owner_B)));
		args.push_back(Variant((unsigned int)b->get_flags()));
		args.push_back(a->get_user_data());
		args.push_back(b->get_user_data());
		owner_A->call(method, args);
	}

	// The handler may have taken either body out of the world (or destroyed
	// it): the record is dropped then.
	if (!p_record.A) {
		return;
	}

	if (!owner_B.is_null() && (!owner_A.is_null() || b->needs_collision_notify_even_if_peer_is_null())) {
		List<Variant> args;
		args.push_back(Variant(p_record.normal));
		args.push_back(Variant(IRef<IObj>(owner_A)));
		args.push_back(Variant((unsigned int)a->get_flags()));
		args.push_back(b->get_user_data());
		args.push_back(a->get_user_data());
		owner_B->call(method, args);
	}
}

void Physics::process(float p_time) {
	ERR_FAIL_COND(!broad_phase, "!broad_phase");
	// A step started from inside a step would walk lists the outer one is
	// changing.
	ERR_FAIL_COND(stepping, "stepping");

	stepping = true;
	broad_phase->lock_pair_list();

	{
		StageArea area(STAGE_INTEGRATE_CHANGES);
		for (List<PhysicsBody *>::Iterator *I = body_list.begin(); I; I = I->next()) {
			PhysicsBody *b = I->get();
			if (b && b->can_process()) {
				b->integrate_changes(p_time);
			}
		}
	}

	List<NarrowPair *> *pairs = broad_phase->get_narrow_pair_list();

	// The pairs that came out of their processing with contacts, in list
	// order: only they have anything to solve or to lift. The list keeps
	// its size through the step (pairs cut off meanwhile stay listed).
	int touching_count = 0;
	if (touching.size() < pairs->size() && touching.resize(pairs->size()) != OK) {
		// Without memory (reported) the step solves the pairs it has room
		// for: the list below never goes past its size.
		ERR_REPORT_COND("touching.resize(pairs->size()) != OK");
	}
	{
		StageArea area(STAGE_PAIR_PROCESS);
		// The gravity may change between steps, not within one; and one
		// pair's timing areas close at the tick the next one's open.
		NarrowPair::StepContext context;
		context.up = NarrowPair::current_up();
		for (List<NarrowPair *>::Iterator *I = pairs->begin(); I; I = I->next()) {
			NarrowPair *pair = I->get();
			pair->process(p_time, context);
			if (pair->get_contact_count() > 0 && touching_count < touching.size()) {
				touching[touching_count++] = pair;
			}
		}
	}

	{
		StageArea area(STAGE_INTEGRATE_FORCES);
		for (List<PhysicsBody *>::Iterator *I = body_list.begin(); I; I = I->next()) {
			PhysicsBody *b = I->get();
			if (!b || !b->can_process()) {
				continue;
			}
			b->update_freeze(p_time);
			if (I->get() && !b->is_freezen()) {
				b->integrate_forces(p_time);
			}
		}
	}

	{
		StageArea area(STAGE_PRE_PROCESS);
		broad_phase->pre_process(p_time);
	}

	{
		StageArea area(STAGE_SOLVE);
		// A pair cut off by a handler meanwhile has no contacts left and
		// stays listed until the step ends, so the array stays valid.
		if (max_iterations > 0 && touching_count > 0) {
			NarrowPair::solve_pairs(&touching[0], touching_count, max_iterations, solver_table);
		}
	}

	{
		StageArea area(STAGE_AVOID_PENETRATION);
		for (int k = 0; k < touching_count; k++) {
			touching[k]->avoid_penetration();
		}
	}

	{
		StageArea area(STAGE_INTEGRATE_VELOCITIES);
		for (List<PhysicsBody *>::Iterator *I = body_list.begin(); I; I = I->next()) {
			PhysicsBody *b = I->get();
			if (b && b->can_process() && !b->is_freezen()) {
				b->integrate_velocities(p_time);
			}
		}
	}

	{
		StageArea area(STAGE_COLLISION_NOTIFY);
		for (List<CollisionRecord>::Iterator *I = collision_list.begin(); I; I = I->next()) {
			if (I->get().A) {
				_notify(I->get());
			}
		}
		collision_list.clear();
	}

	broad_phase->unlock_pair_list();
	stepping = false;
	_compact_body_list();

	{
		StageArea area(STAGE_BROAD_PHASE_PROCESS);
		broad_phase->process(p_time);
	}
}

PhysicsBody *Physics::intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, Uint32 p_flags, const IRef<IAPI> &p_exclude) const {
	ERR_FAIL_COND_V(!broad_phase, nullptr, "!broad_phase", "__null");
	return broad_phase->intersect_segment(p_from, p_to, r_point, r_normal, p_flags, p_exclude);
}

void Physics::intersect_volume_and_fetch_contacts(const IRef<Volume> &p_volume, const Matrix4 &p_transform, const Vector3 &p_vector, BroadPhase::ContactData *r_contacts, int *r_count, int p_max, Uint32 p_flags) {
	ERR_FAIL_COND(!broad_phase, "!broad_phase");
	broad_phase->intersect_volume_and_fetch_contacts(p_volume, p_transform, p_vector, r_contacts, r_count, p_max, p_flags);
}

int Physics::get_body_list_count() const {
	return body_count;
}

Physics::Physics(int p_iterations) :
		singleton_entry(this),
		body_count(0),
		max_iterations(p_iterations),
		broad_phase(nullptr),
		stepping(false),
		body_list_has_holes(false) {
	if (p_iterations > MAX_ITERATIONS) {
		ERR_REPORT_COND("p_iterations > MAX_ITERATIONS");
		max_iterations = MAX_ITERATIONS;
	}
	broad_phase = BroadPhase::create();
	ERR_FAIL_COND(!broad_phase, "!broad_phase");
	broad_phase->narrow_pair_created_signal.connect(this, &Physics::narrow_pair_created);
}

Physics::~Physics() {
	// Nothing reaches a half-destroyed world through the accessor.
	singleton_entry.leave();
	if (broad_phase) {
		// All pairs go with the bodies anyway; at once is cheaper than body
		// by body.
		broad_phase->clear_narrow_pair_list();
	}
	for (List<PhysicsBody *>::Iterator *I = body_list.begin(); I; I = I->next()) {
		PhysicsBody *b = I->get();
		if (!b) {
			continue;
		}
		if (broad_phase) {
			broad_phase->remove_body(b);
		}
		b->_ps = nullptr;
	}
	if (broad_phase) {
		memdelete(broad_phase);
		broad_phase = nullptr;
	}
	collision_notify.clear();
	collision_list.clear();
	body_list.clear();
}

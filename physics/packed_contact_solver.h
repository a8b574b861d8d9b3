#ifndef PHYSICS_PACKED_CONTACT_SOLVER_H
#define PHYSICS_PACKED_CONTACT_SOLVER_H

#include <vector>

#include "physics/narrow_pair.h"

// The packed form of a step's contacts; a world keeps one, so that a step
// allocates nothing once it has grown to the scene. NarrowPair::solve_pairs
// fills it from the pairs and runs the passes; where SSE2 is, the passes
// over plain rigid bodies run four contacts side by side (the lanes below,
// laid out and solved in packed_contact_solver.cpp).
class NarrowPair::SolverTable {
	friend class NarrowPair;

public:
	// One contact: what a solver pass reads and writes, and where the
	// impulses go back to when the passes are done.
	struct Row {
		RigidBody *a; // null: inert
		RigidBody *b;
		// The bodies in the packed body table, -1: inert.
		int body_a;
		int body_b;
		const Matrix4 *inertia_a; // null: no rotation
		const Matrix4 *inertia_b;
		float mass_a, mass_b;
		Vector3 r_a, r_b, n;
		float bias;
		float normal_mass;
		float friction;
		float normal_impulse;
		float friction_impulse;
		ContactData *contact;
	};
	// A pair's stretch of rows, or the pair itself when its own solve
	// does the work.
	struct Entry {
		NarrowPair *pair;
		int first;
		int count; // -1: solved by the pair
	};

	// A rigid body's velocities and what an impulse on it reads, side
	// by side with the others of the step: the passes touch nothing
	// else, and the velocities go back to the bodies once they are done.
	struct Body {
		Vector3 linear_velocity;
		Vector3 angular_velocity;
		float inv_mass;
		Matrix4 inv_inertia;
		RigidBody *body;
	};

	// Up to four contacts that share no body of the packed table,
	// solved side by side, one to a lane. Contacts that share no body
	// read and write nothing in common, so a pass that solves them
	// together gives bit for bit what solving them one after another
	// does; a contact still follows every earlier one that shares a
	// body with it. Lanes left empty have no body and change nothing.
	// A side without a body (an inert one, or an empty lane) has the
	// index -1. Velocities and inverse masses are read from the packed
	// bodies.
	struct alignas(16) Lanes {
		float r_a[3][4], r_b[3][4], n[3][4];
		float bias[4], normal_mass[4], friction[4];
		// The twelve elements of each body's inverse inertia that a
		// transform uses.
		float inertia_a[12][4], inertia_b[12][4];
		float normal_impulse[4], friction_impulse[4];
		// All bits set or none: an impulse may move the body, friction
		// applies at all.
		Uint32 moves_a[4], moves_b[4], rubs[4];
		int body_a[4], body_b[4];
		int row[4]; // -1: empty
	};

	// Set, the passes over the packed bodies solve one contact after
	// another even where SSE2 is, as builds without it always do: a test
	// checks that both ways give the same impulses bit for bit.
	void set_one_by_one(bool p_one_by_one) { one_by_one = p_one_by_one; }

	SolverTable() :
			one_by_one(false) {}

private:
	std::vector<Row> rows;
	std::vector<Entry> entries;
	std::vector<Body> bodies;
	std::vector<Lanes> lanes;
	// Scratch of the lanes' layout: each row's level (the first level
	// after those of the earlier rows that share a body with it), each
	// body's first free level, where each level starts, the rows by
	// level.
	std::vector<int> row_level;
	std::vector<int> body_level;
	std::vector<int> level_start;
	std::vector<int> by_level;
	bool one_by_one;

	// The packed rows in lanes, by level; the rows' bodies are packed.
	void _lay_out_lanes();
	// The passes over the packed rows, in lanes, with the impulses back
	// in the rows; the velocities stay in the packed bodies. False, having
	// done nothing, without SSE2 or when told to go one by one.
	bool _solve_lanes(int p_passes);
};

#endif

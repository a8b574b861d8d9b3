#ifndef TYPES_MATH_OCTREE_H
#define TYPES_MATH_OCTREE_H

#include <cmath>

#include "os/memory.h"
#include "types/list.h"
#include "types/math/convex_group.h"
#include "types/math/plane.h"
#include "types/math/plane_lanes.h"
#include "types/math/record_pool.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/performance_metrics.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

// Spatial index of boxes: cubic cells that grow outward on demand. An element
// is stored in every cell of the right size that its box overlaps, so queries
// suppress duplicates with a per-element stamp compared to a per-query
// counter.
//
// Elements are created by the user as Octree<T>::Element (with memnew), handed
// over with add_element and destroyed by erase.
//
// By default a box without volume (zero or negative on some axis) stays
// outside the tree. A user that must find flat things (a floor mesh has no
// thickness) turns on flat boxes: then a box that is zero on one or two axes
// is filed like any other, and only a box of zero size (a point) or with a
// negative extent stays out.
template <class T>
class Octree {
public:
	class Element;
	struct Octant;
	struct CellLink;

	// Where an element is filed: the cell, and the element's entry in that
	// cell's list.
	struct OctantOwner {
		CellLink *E;
		Octant *octant;
	};

	// An element's entry in its list of cells.
	struct OwnerLink {
		OctantOwner owner;
		OwnerLink *next_owner;

		const OctantOwner &get() const { return owner; }
		OwnerLink *next() { return next_owner; }
		const OwnerLink *next() const { return next_owner; }
	};

	// One filing of an element in one cell: its entry in the cell's list of
	// elements, and (inside) the cell's entry in the element's list. An
	// element's first record is part of it; the others come from the tree's
	// pool and go back to it, so filing and unfiling an element allocate
	// nothing once the pool holds as many records as were ever filed at
	// once.
	struct CellLink {
		Element *element;
		CellLink *next_in_cell;
		CellLink *prev_in_cell;
		OwnerLink own;

		Element *get() const { return element; }
		CellLink *next() { return next_in_cell; }
		const CellLink *next() const { return next_in_cell; }
	};

	// The elements of a cell and the cells of an element, each in filing
	// order; the tree alone changes them.
	typedef LinkList<CellLink, &CellLink::next_in_cell, &CellLink::prev_in_cell, Octree> CellElements;
	typedef LinkChain<OwnerLink, &OwnerLink::next_owner, Octree> ElementOwners;

	class Element : public T {
	public:
		// What a query reads of an element comes first, together: its
		// stamp, its box and the record of its first cell, which lives
		// with it.
		int last_pass;
		Rect3 aabb;
		CellLink own_link;
		ElementOwners octant_owners;
		bool own_link_used;
		// What the cells of the last filing give for telling whether a new
		// box would be filed in just those: the block they form (lo, hi),
		// the bounds a box must reach to touch each of them (touch_lo,
		// touch_hi), and the longest sides that stop at their size
		// (above stop_above, up to pass_up_to). Valid when quick.
		struct Filing {
			float lo[3], hi[3], touch_lo[3], touch_hi[3];
			float stop_above, pass_up_to;
			bool quick;
		} filing;

		Element() :
				last_pass(0), own_link_used(false) {
			filing.quick = false;
		}
	};

	// Cells come from blocks of the tree, two cache lines each: the box, the
	// flags, the elements and the first child, that a query reads, on the
	// first; a query reads the second only for a cell with children.
	struct alignas(64) Octant {
		Rect3 aabb;
		// Released and waiting in the tree's pool.
		bool pooled;
		// A child's box is not the half that the split of this box gives
		// (a grown root's old root, far out where sums round): queries read
		// the children's own boxes.
		bool irregular;
		// Every cell from the root down to this one lies within its parent
		// and is the half its parent's split gives: a box strictly inside
		// this cell goes down to it alone.
		bool exact_path;
		// Bit i set when children[i] is: set through _set_child only.
		uint8_t child_mask;
		CellElements elements;
		Octant *children[8];
		Octant *parent;

		bool has_children() const { return child_mask != 0; }

		Octant() {
			parent = nullptr;
			pooled = false;
			irregular = false;
			exact_path = true;
			child_mask = 0;
			for (int i = 0; i < 8; i++) {
				children[i] = nullptr;
			}
		}
	};

protected:
	static void _set_child(Octant *p_parent, int p_index, Octant *p_child) {
		p_parent->children[p_index] = p_child;
		if (p_child) {
			p_parent->child_mask |= (uint8_t)(1u << p_index);
		} else {
			p_parent->child_mask &= (uint8_t)~(1u << p_index);
		}
	}

	Octant *root;
	float split_ratio;
	float unit_size;
	int pass;
	bool flat_boxes;

	// Link records and cells come from pools that live as long as the tree
	// and hold as many as were ever in use at once; records no filing uses
	// wait there, and so do released cells. A record from a pool, which is
	// given a new block first when it has none free (null when memory runs
	// out, reported).
	template <class Pool>
	static typename Pool::Record *_take(Pool &p_pool, const char *p_what) {
		if (!p_pool.has_free()) {
			void *block = Memory::alloc_static(p_pool.block_bytes(), p_what);
			ERR_FAIL_COND_V(!block, nullptr, "!block", "__null");
			p_pool.add_block(block);
		}
		return p_pool.take();
	}
	RecordPool<CellLink, &CellLink::next_in_cell, 64, 4096> link_pool;
	// Released cells are chained through their parent pointer.
	RecordPool<Octant, &Octant::parent, 32, 1024> octant_pool;

	// A cell from the pool (null when memory runs out, reported).
	Octant *_new_octant() {
		Octant *o = _take(octant_pool, "octree cells");
		if (!o) {
			return nullptr;
		}
		o->pooled = false;
		o->irregular = false;
		o->parent = nullptr;
		return o;
	}

	// A record for filing the element: its own, or one from the pool (null
	// when memory runs out, reported).
	CellLink *_new_link(Element *p_element) {
		if (!p_element->own_link_used) {
			p_element->own_link_used = true;
			return &p_element->own_link;
		}
		return _take(link_pool, "octree links");
	}
	void _free_link(CellLink *p_link) {
		if (p_link == &p_link->element->own_link) {
			p_link->element->own_link_used = false;
			return;
		}
		p_link->element = nullptr;
		link_pool.give(p_link);
	}
	// Files the element last in the cell; false when memory runs out
	// (reported).
	bool _link(Octant *p_cell, Element *p_element) {
		CellLink *link = _new_link(p_element);
		if (!link) {
			return false;
		}
		link->element = p_element;
		link->own.owner.E = link;
		link->own.owner.octant = p_cell;
		p_cell->elements.push_back(link);
		p_element->octant_owners.append(&link->own);
		return true;
	}
	static CellLink *_link_of(OwnerLink *p_own) { return p_own->owner.E; }
	// Files the element last in a cell that a filing ends in; false when
	// memory runs out (reported).
	bool _file_in(Octant *p_cell, Element *p_element) {
		if (p_cell != root && p_cell->aabb.size.x > chain.bottom_edge) {
			_invalidate_chain(); // a chain cell holds an element now
		}
		return _link(p_cell, p_element);
	}
	// Takes back a filing that could not be finished: the element leaves
	// the cells it got, and the cells made for it and left empty go too
	// (all of them touch p_aabb). A filing that ran out of memory is
	// refused whole, so that no cell is left empty and the element is
	// found either where it was or where it went.
	void _undo_filing(Element *p_element, const Rect3 &p_aabb) {
		OwnerLink *I = p_element->octant_owners.take();
		while (I) {
			OwnerLink *next = I->next_owner;
			CellLink *link = _link_of(I);
			I->owner.octant->elements.unlink(link);
			_free_link(link);
			I = next;
		}
		if (root) {
			_prune(root, p_aabb);
		}
	}
	// Releases the cells without elements or children at and below
	// p_octant that touch p_aabb (every child of an irregular cell is
	// looked at).
	void _prune(Octant *p_octant, const Rect3 &p_aabb) {
		for (int i = 0; i < 8; i++) {
			Octant *c = p_octant->children[i];
			if (c && (p_octant->irregular || c->aabb.intersects(p_aabb))) {
				_prune(c, p_aabb);
			}
		}
		_settle(p_octant);
	}
	// A refiling is made beside the old filing, which the element leaves
	// only once the new one is whole: its own record stays with the old
	// one. Once the old filing is gone, the own record takes the place of
	// the element's first pooled one, so that the element holds no more
	// of the pool than before.
	void _adopt_own_link(Element *p_element) {
		OwnerLink *first = p_element->octant_owners.begin();
		if (p_element->own_link_used || !first) {
			return;
		}
		CellLink *pooled = _link_of(first);
		CellLink *own = &p_element->own_link;
		own->element = p_element;
		own->own.owner.E = own;
		own->own.owner.octant = first->owner.octant;
		first->owner.octant->elements.replace(pooled, own);
		p_element->octant_owners.replace_first(&own->own);
		p_element->own_link_used = true;
		_free_link(pooled);
	}
	// Takes the element out of the cell of p_own, one of its records
	// already out of its list. The element's own record is free at once,
	// for the next filing's first cell; a pooled one goes to r_left, a list
	// of the cells left that _settle_left lets go of once the new filing
	// is done (those filed into again stay).
	void _leave_cell(Element *p_element, OwnerLink *p_own, OwnerLink *&r_left, Octant *&r_own_left) {
		CellLink *link = _link_of(p_own);
		p_own->owner.octant->elements.unlink(link);
		if (link == &p_element->own_link) {
			r_own_left = p_own->owner.octant;
			_free_link(link);
		} else {
			p_own->next_owner = r_left;
			r_left = p_own;
		}
	}
	void _settle_left(Octant *p_own_left, OwnerLink *p_left) {
		if (p_own_left) {
			_settle(p_own_left);
		}
		while (p_left) {
			OwnerLink *I = p_left;
			p_left = I->next_owner;
			_settle(I->owner.octant);
			_free_link(_link_of(I));
		}
	}
	static const PerformanceMetrics::AreaName &_move_area() {
		static const PerformanceMetrics::AreaName name("octree_move");
		return name;
	}

	// Child i of a cell as the descent makes it: the upper half on x for
	// bit 0, on y for bit 1, on z for bit 2.
	static Rect3 _child_box(const Rect3 &p_cell, int p_child) {
		Vector3 half = p_cell.size * 0.5f;
		return Rect3(Vector3((p_child & 1) ? p_cell.pos.x + half.x : p_cell.pos.x,
							 (p_child & 2) ? p_cell.pos.y + half.y : p_cell.pos.y,
							 (p_child & 4) ? p_cell.pos.z + half.z : p_cell.pos.z),
				half);
	}

	// The child of a cell whose half holds p_pos on each axis, with the
	// bounds _child_box gives.
	static int _child_toward(const Rect3 &p_cell, const Vector3 &p_pos) {
		Vector3 half = p_cell.size * 0.5f;
		return (p_pos.x >= p_cell.pos.x + half.x ? 1 : 0) | (p_pos.y >= p_cell.pos.y + half.y ? 2 : 0) | (p_pos.z >= p_cell.pos.z + half.z ? 4 : 0);
	}

	// Whether p_inner lies within p_outer, bounds as the descent sums them.
	static bool _within(const Rect3 &p_inner, const Rect3 &p_outer) {
		return p_inner.pos.x >= p_outer.pos.x && p_inner.pos.y >= p_outer.pos.y && p_inner.pos.z >= p_outer.pos.z &&
				p_inner.pos.x + p_inner.size.x <= p_outer.pos.x + p_outer.size.x &&
				p_inner.pos.y + p_inner.size.y <= p_outer.pos.y + p_outer.size.y &&
				p_inner.pos.z + p_inner.size.z <= p_outer.pos.z + p_outer.size.z;
	}
	// Clears exact_path below a cell that lost it.
	static void _clear_exact_path(Octant *p_octant) {
		p_octant->exact_path = false;
		for (int i = 0; i < 8; i++) {
			if (p_octant->children[i] && p_octant->children[i]->exact_path) {
				_clear_exact_path(p_octant->children[i]);
			}
		}
	}

	// Rect3::get_longest_axis_size, inline.
	static float _longest(const Rect3 &p_box) {
		float l = p_box.size.x;
		if (p_box.size.y > l) {
			l = p_box.size.y;
		}
		if (p_box.size.z > l) {
			l = p_box.size.z;
		}
		return l;
	}
	// Notes what the element's cells give for _same_cells.
	void _note_filing(Element *p_element);

	// The chain of cells below the root that each hold one child and no
	// element. A root grown around something huge (an unbounded plane's
	// box) sits tens of levels above the cells where the small things are;
	// a descent or a query that would only walk down that chain starts at
	// its bottom instead, with the same results in the same order. It is
	// worked out again after any change to the cells along it.
	enum {
		MAX_CHAIN = 128
	};
	struct Chain {
		bool valid;
		int depth; // cells below the root in the chain
		Octant *cells[MAX_CHAIN];
		float bottom_edge; // edge of the last cell (the root's without one)
		// A box that meets every bound descends the whole chain and touches
		// no other cell on the way: its maximum below emax_below and at
		// least emax_from, its minimum above emin_above and at most
		// emin_to, its longest side at most longest_to.
		float emax_below[3], emax_from[3], emin_above[3], emin_to[3];
		float longest_to;
	};
	Chain chain;

	void _invalidate_chain() { chain.valid = false; }
	void _update_chain();
	// The cell a new element's descent may start from.
	Octant *_descent_start(const Rect3 &p_aabb) const;

	// Reports the elements of a cell that pass; false once the results are
	// full.
	template <class ElementTest>
	bool _visit_elements(Octant *p_octant, const ElementTest &p_test, T **p_result_array, int *p_result_idx, int p_result_max) {
		for (CellLink *I = p_octant->elements.first; I; I = I->next_in_cell) {
			__builtin_prefetch(I->next_in_cell);
			Element *e = I->element;
			if (e->last_pass == pass) {
				continue;
			}
			e->last_pass = pass;
			if (p_test(e->aabb)) {
				if (*p_result_idx == p_result_max) {
					return false;
				}
				p_result_array[*p_result_idx] = e;
				(*p_result_idx)++;
			}
		}
		return true;
	}
	// A query from the root: the root's own elements, then down the chain
	// (each cell tested as the walk would test it), then the recursive walk
	// from its bottom. Without a chain, the recursive walk from the root.
	template <class ElementTest, class CellTest, class Below>
	void _cull_from_root(const ElementTest &p_element_test, const CellTest &p_cell_test, const Below &p_below, T **p_result_array, int *p_result_idx, int p_result_max) {
		_update_chain();
		if (chain.depth == 0) {
			p_below(root);
			return;
		}
		if (*p_result_idx == p_result_max) {
			return;
		}
		if (!_visit_elements(root, p_element_test, p_result_array, p_result_idx, p_result_max)) {
			return;
		}
		for (int i = 0; i < chain.depth; i++) {
			if (!p_cell_test(chain.cells[i]->aabb)) {
				return;
			}
		}
		p_below(chain.cells[chain.depth - 1]);
	}

	// Whether a box stays outside the tree. A box with a non-number size is
	// not outside: it is refused with a report when filed.
	bool _is_outside(const Rect3 &p_aabb) const {
		if (!flat_boxes) {
			return p_aabb.is_empty_area();
		}
		const Vector3 &s = p_aabb.size;
		return s.x < 0 || s.y < 0 || s.z < 0 || (s.x == 0 && s.y == 0 && s.z == 0);
	}

	// Whether the segment comes near the closed box of a cell. The cell
	// walk must never be stricter than the elements' own test, which
	// accepts a segment lying inside an element although it lies in the
	// face plane of the cells around it: so faces count here, with a
	// tolerance above the elements' own (and above the rounding of their
	// single-precision clipping), in double precision. A looser walk only
	// visits a few more cells; the elements decide what is found.
	static bool _segment_meets_cell(const Rect3 &p_cell, const Vector3 &p_from, const Vector3 &p_to) {
		const float lo[3] = { p_cell.pos.x, p_cell.pos.y, p_cell.pos.z };
		const float ext[3] = { p_cell.size.x, p_cell.size.y, p_cell.size.z };
		const float from[3] = { p_from.x, p_from.y, p_from.z };
		const float to[3] = { p_to.x, p_to.y, p_to.z };
		double t0 = 0, t1 = 1;
		for (int a = 0; a < 3; a++) {
			double l = lo[a], h = (double)lo[a] + (double)ext[a];
			double f = from[a], d = (double)to[a] - f;
			double magnitude = MAX(MAX(ABS(l), ABS(h)), MAX(ABS(f), ABS((double)to[a])));
			double tolerance = 0.0001 + magnitude * 0.000001;
			l -= tolerance;
			h += tolerance;
			if (d == 0) {
				if (f < l || f > h) {
					return false;
				}
				continue;
			}
			double ta = (l - f) / d, tb = (h - f) / d;
			if (ta > tb) {
				double x = ta;
				ta = tb;
				tb = x;
			}
			if (ta > t0) {
				t0 = ta;
			}
			if (tb < t1) {
				t1 = tb;
			}
			if (t0 > t1) {
				return false;
			}
		}
		return true;
	}

	static bool _is_finite(const Rect3 &p_aabb) {
		const float v[9] = { p_aabb.pos.x, p_aabb.pos.y, p_aabb.pos.z,
			p_aabb.size.x, p_aabb.size.y, p_aabb.size.z,
			p_aabb.pos.x + p_aabb.size.x, p_aabb.pos.y + p_aabb.size.y, p_aabb.pos.z + p_aabb.size.z };
		for (int i = 0; i < 9; i++) {
			if (!std::isfinite(v[i])) {
				return false;
			}
		}
		return true;
	}

	// Doubles a root box outward; returns which child the old box becomes.
	static int _grow(Rect3 &r_aabb) {
		int child;
		if (ABS(r_aabb.pos.x + r_aabb.size.x) > ABS(r_aabb.pos.x)) {
			// The old box becomes the upper corner; the new one reaches back.
			child = 7;
			r_aabb.pos = r_aabb.pos - r_aabb.size;
		} else {
			child = 0;
		}
		r_aabb.size = r_aabb.size * 2.0f;
		return child;
	}

	Octant *_create_octant(Octant *p_parent, const Rect3 &p_aabb) {
		Octant *o = _new_octant();
		if (!o) {
			return nullptr;
		}
		o->parent = p_parent;
		o->aabb = p_aabb;
		o->exact_path = !p_parent || (p_parent->exact_path && !p_parent->irregular && _within(p_aabb, p_parent->aabb));
		// A new child of a chain cell (or of its bottom, which may make the
		// chain longer), or a new root, changes the chain.
		if (!p_parent || p_parent->aabb.size.x >= chain.bottom_edge) {
			_invalidate_chain();
		}
		return o;
	}

	// Unlinks an octant that holds nothing from its parent (or clears the
	// root), lets the parent go too when it becomes empty, and puts it in
	// the pool.
	void _release_octant(Octant *p_octant) {
		if (p_octant->aabb.size.x >= chain.bottom_edge || p_octant == root) {
			_invalidate_chain();
		}
		Octant *parent = p_octant->parent;
		if (parent) {
			for (int i = 0; i < 8; i++) {
				if (parent->children[i] == p_octant) {
					_set_child(parent, i, nullptr);
				}
			}
			attempt_remove_octant(parent);
		} else if (root == p_octant) {
			root = nullptr;
		}
		p_octant->pooled = true;
		octant_pool.give(p_octant);
	}
	// Releases a cell that its last element left, unless it still has
	// children or already went (with a sibling of a different size).
	void _settle(Octant *p_octant) {
		if (!p_octant->pooled && p_octant->elements.empty() && !p_octant->has_children()) {
			_release_octant(p_octant);
		}
	}

	void _next_pass() {
		// Wraps without overflow and never reuses 0, the stamp of new elements.
		pass = (int)((unsigned int)pass + 1u);
		if (pass == 0) {
			pass = 1;
		}
	}

	// The descent of a box from p_octant as add_element files it: p_leaf
	// is called with every cell the box ends in and may stop the walk by
	// returning false. Without p_create a missing child stops it too, and
	// with it a child that cannot be made (memory ran out, reported).
	// False when stopped.
	template <class Leaf>
	bool _place(Octant *p_octant, const Rect3 &p_aabb, bool p_create, const Leaf &p_leaf);
	// Files the element from p_octant down; when memory runs out the
	// filing is taken back (see _undo_filing) and false returned.
	bool add_element_to_octant(Octant *p_octant, Element *p_element);
	// Whether filing p_aabb would put the element in exactly the cells it
	// is in now.
	bool _same_cells(Element *p_element, const Rect3 &p_aabb);
	// Files the element for p_aabb by changing only the cells that differ,
	// when the box ends at the size of its cells, near them: it leaves the
	// cells it no longer touches, is filed last in the ones it newly
	// touches and keeps its place in the others. The cells are those a
	// descent from the root picks. False, with nothing changed, when the
	// box needs the full refiling. When memory runs out the filing is
	// refused (reported): true, and the element stays where it was.
	bool _shift_cells(Element *p_element, const Rect3 &p_aabb);
	// The cell from which filing p_aabb anew may start instead of the top:
	// one around a cell of the element that the descent from the root
	// reaches and leaves for no other. Null when there is none.
	Octant *_refile_start(Element *p_element, const Rect3 &p_aabb) const;
	void attempt_remove_octant(Octant *p_octant);

	void cull_AABB(Octant *p_octant, const Rect3 &p_aabb, T **p_result_array, int *p_result_idx, int p_result_max);
	void cull_segment(Octant *p_octant, const Vector3 &p_from, const Vector3 &p_to, T **p_result_array, int *p_result_idx, int p_result_max);
	// The convex walk below p_octant. A plane whose bit is clear in p_mask
	// has every box that touches the cell on its inside, so neither the
	// cell's children nor its elements are tested against it: the results
	// are those of testing every plane. p_planes tests boxes against the
	// planes (a ScalarPlanes or a PlaneLanes).
	template <class Planes>
	void cull_convex(Octant *p_octant, const Planes &p_planes, uint32_t p_mask, T **p_result_array, int *p_result_idx, int p_result_max);

public:
	// Files boxes flat on one or two axes too (see above). Set it before
	// the first element is added.
	void set_flat_boxes(bool p_enable) { flat_boxes = p_enable; }
	bool has_flat_boxes() const { return flat_boxes; }

	void add_element(Element *p_element);
	void move(T *p_element, const Rect3 &p_aabb);
	// A move that files the element in the same cells as move() and leaves
	// it where it is in the cells it keeps: when the new box falls in
	// exactly the cells that hold it only the box changes; when it reaches
	// neighbouring cells of the same size, the element leaves the cells it
	// no longer touches and comes last in the new ones (after move() it
	// comes last in all). Queries find the same elements either way; only
	// their order may differ.
	void update(T *p_element, const Rect3 &p_aabb);
	void erase(T *p_element);

	// Link records the pool holds beyond the elements' own (in use or
	// free), and cells it made (in the tree or waiting for reuse): both stay
	// at the most ever needed at once.
	int get_link_capacity() const { return link_pool.get_capacity(); }
	int get_octant_capacity() const { return octant_pool.get_capacity(); }

	int cull_AABB(const Rect3 &p_aabb, T **p_result_array, int p_result_max);
	int cull_segment(const Vector3 &p_from, const Vector3 &p_to, T **p_result_array, int p_result_max);
	int cull_convex(const ConvexGroup &p_convex, T **p_result_array, int p_result_max);

	Octree() {
		root = nullptr;
		split_ratio = 0.5f;
		unit_size = 1.0f;
		pass = 0;
		flat_boxes = false;
		chain.valid = false;
		chain.depth = 0;
		chain.bottom_edge = 0;
	}
	Octree(const Octree &) = delete;
	Octree &operator=(const Octree &) = delete;
};

template <class T>
template <class Leaf>
bool Octree<T>::_place(Octant *p_octant, const Rect3 &p_aabb, bool p_create, const Leaf &p_leaf) {
	const Rect3 &o = p_octant->aabb;
	const Rect3 &e = p_aabb;
	Vector3 half = o.size * 0.5f;
	// A cell whose halves can no longer be told apart in single precision is
	// not split: its children would all cover the same place and every level
	// would multiply the element eightfold.
	bool splittable = o.pos.x + half.x > o.pos.x && o.pos.y + half.y > o.pos.y && o.pos.z + half.z > o.pos.z;

	if (!splittable || _longest(e) > _longest(o) * split_ratio) {
		return p_leaf(p_octant);
	}

	// Child i is the upper half on x for bit 0, on y for bit 1, on z for
	// bit 2. Whether the element touches the lower and the upper half is
	// decided once per axis, with the same comparisons as the box overlap
	// test of each child (touching counts).
	const float lo[3] = { o.pos.x, o.pos.y, o.pos.z };
	const float hf[3] = { half.x, half.y, half.z };
	const float emin[3] = { e.pos.x, e.pos.y, e.pos.z };
	const float emax[3] = { e.pos.x + e.size.x, e.pos.y + e.size.y, e.pos.z + e.size.z };
	bool in_lower[3], in_upper[3];
	float upper_pos[3];
	for (int a = 0; a < 3; a++) {
		upper_pos[a] = lo[a] + hf[a];
		in_lower[a] = emax[a] >= lo[a] && emin[a] <= lo[a] + hf[a];
		in_upper[a] = emax[a] >= upper_pos[a] && emin[a] <= upper_pos[a] + hf[a];
	}

	// The children the box touches, made where missing, are fetched
	// together; then the walk goes into each in turn.
	Octant *touched[8];
	int touched_count = 0;
	for (int i = 0; i < 8; i++) {
		bool touches = ((i & 1) ? in_upper[0] : in_lower[0]) &&
				((i & 2) ? in_upper[1] : in_lower[1]) &&
				((i & 4) ? in_upper[2] : in_lower[2]);
		if (!touches) {
			continue;
		}
		if (!p_octant->children[i]) {
			if (!p_create) {
				return false;
			}
			Rect3 child_aabb(Vector3((i & 1) ? upper_pos[0] : lo[0], (i & 2) ? upper_pos[1] : lo[1], (i & 4) ? upper_pos[2] : lo[2]), half);
			_set_child(p_octant, i, _create_octant(p_octant, child_aabb));
			if (!p_octant->children[i]) {
				return false; // out of memory (reported)
			}
		}
		Octant *c = p_octant->children[i];
		__builtin_prefetch(c);
		__builtin_prefetch((const char *)c + 64);
		touched[touched_count++] = c;
	}
	for (int i = 0; i < touched_count; i++) {
		if (!_place(touched[i], p_aabb, p_create, p_leaf)) {
			return false;
		}
	}
	return true;
}

template <class T>
bool Octree<T>::add_element_to_octant(Octant *p_octant, Element *p_element) {
	const bool filed = _place(p_octant, p_element->aabb, true, [this, p_element](Octant *p_cell) {
		return _file_in(p_cell, p_element);
	});
	if (!filed) {
		_undo_filing(p_element, p_element->aabb);
		return false;
	}
	_note_filing(p_element);
	return true;
}

template <class T>
void Octree<T>::_note_filing(Element *p_element) {
	typename Element::Filing &f = p_element->filing;
	f.quick = false;
	OwnerLink *I = p_element->octant_owners.begin();
	if (!I) {
		return;
	}
	// The cells of one filing are all of one size and form a block: every
	// cell of that size that the box touched.
	const Octant *first = I->get().octant;
	const float edge = _longest(first->aabb);
	for (int a = 0; a < 3; a++) {
		f.lo[a] = f.touch_hi[a] = INFINITY;
		f.hi[a] = f.touch_lo[a] = -INFINITY;
	}
	for (; I; I = I->next()) {
		const Rect3 &c = I->get().octant->aabb;
		const float lo[3] = { c.pos.x, c.pos.y, c.pos.z };
		const float hi[3] = { c.pos.x + c.size.x, c.pos.y + c.size.y, c.pos.z + c.size.z };
		for (int a = 0; a < 3; a++) {
			f.lo[a] = MIN(f.lo[a], lo[a]);
			f.hi[a] = MAX(f.hi[a], hi[a]);
			// A box touches every cell when it reaches the highest low
			// bound and the lowest high bound.
			f.touch_lo[a] = MAX(f.touch_lo[a], lo[a]);
			f.touch_hi[a] = MIN(f.touch_hi[a], hi[a]);
		}
	}
	// Cell bounds are sums of halved edges; within this range of the edge
	// they are exact, and the reasoning of _same_cells holds. Beyond it the
	// descent itself decides.
	const float exact_range = edge * 1048576.0f;
	for (int a = 0; a < 3; a++) {
		if (!(ABS(f.lo[a]) < exact_range && ABS(f.hi[a]) < exact_range)) {
			return;
		}
	}
	// Filing stops at this size: the box is more than half the edge (when
	// the cell could be split at all), and no more than its parent's half
	// (the root has no parent; one that it gets later sets this again).
	const Rect3 &c = first->aabb;
	Vector3 half = c.size * 0.5f;
	bool splittable = c.pos.x + half.x > c.pos.x && c.pos.y + half.y > c.pos.y && c.pos.z + half.z > c.pos.z;
	f.stop_above = splittable ? edge * split_ratio : -INFINITY;
	f.pass_up_to = first->parent ? _longest(first->parent->aabb) * split_ratio : INFINITY;
	f.quick = true;
}

template <class T>
bool Octree<T>::_same_cells(Element *p_element, const Rect3 &p_aabb) {
	if (!root || _is_outside(p_aabb) || !root->aabb.contains(p_aabb)) {
		return false;
	}
	OwnerLink *I = p_element->octant_owners.begin();
	if (!I) {
		return false;
	}
	const typename Element::Filing &f = p_element->filing;
	// The quick test needs no check for numbers that are not finite: each
	// of its comparisons fails on them.
	if (f.quick) {
		const float emin[3] = { p_aabb.pos.x, p_aabb.pos.y, p_aabb.pos.z };
		const float emax[3] = { p_aabb.pos.x + p_aabb.size.x, p_aabb.pos.y + p_aabb.size.y, p_aabb.pos.z + p_aabb.size.z };
		// Filing stops at the cells' size.
		const float longest = _longest(p_aabb);
		if (!(longest > f.stop_above) || !(longest <= f.pass_up_to)) {
			return false;
		}
		// Strictly inside the block, the box touches no cell of this size
		// outside it; touching every cell of it, it ends in exactly those.
		for (int a = 0; a < 3; a++) {
			if (!(emin[a] > f.lo[a] && emax[a] < f.hi[a] && emax[a] >= f.touch_lo[a] && emin[a] <= f.touch_hi[a])) {
				return false;
			}
		}
		return true;
	}
	if (!_is_finite(p_aabb)) {
		return false;
	}
	// The descent that filing the new box would make, creating nothing:
	// every cell it ends in must be one of the element's, and it must end
	// in all of them.
	int owners = p_element->octant_owners.size();
	int matched = 0;
	_update_chain();
	bool same = _place(_descent_start(p_aabb), p_aabb, false, [p_element, &matched](Octant *p_cell) {
		for (OwnerLink *O = p_element->octant_owners.begin(); O; O = O->next()) {
			if (O->get().octant == p_cell) {
				matched++;
				return true;
			}
		}
		return false;
	});
	return same && matched == owners;
}

template <class T>
typename Octree<T>::Octant *Octree<T>::_refile_start(Element *p_element, const Rect3 &p_aabb) const {
	OwnerLink *I = p_element->octant_owners.begin();
	if (!I || !root || _is_outside(p_aabb) || !root->aabb.contains(p_aabb)) {
		return nullptr;
	}
	const float emin[3] = { p_aabb.pos.x, p_aabb.pos.y, p_aabb.pos.z };
	const float emax[3] = { p_aabb.pos.x + p_aabb.size.x, p_aabb.pos.y + p_aabb.size.y, p_aabb.pos.z + p_aabb.size.z };
	// Strictly inside a cell, the box touches none of its siblings (the
	// descent counts touching, with these very sums as the cells' bounds).
	auto inside = [&emin, &emax](const Octant *p_cell) {
		const Rect3 &c = p_cell->aabb;
		return emin[0] > c.pos.x && emax[0] < c.pos.x + c.size.x &&
				emin[1] > c.pos.y && emax[1] < c.pos.y + c.size.y &&
				emin[2] > c.pos.z && emax[2] < c.pos.z + c.size.z;
	};
	Octant *start = I->owner.octant;
	while (start && !inside(start)) {
		start = start->parent;
	}
	if (!start) {
		return nullptr;
	}
	// A box too long to be passed down by a cell's parent stops higher.
	// On an exact path every cell above was split, is twice its child and
	// passes down whatever its child does.
	const float longest = _longest(p_aabb);
	while (start->parent && !(longest <= _longest(start->parent->aabb) * split_ratio)) {
		start = start->parent;
	}
	// Down a path where sums round, the descent from the top decides.
	return start->exact_path ? start : nullptr;
}

template <class T>
void Octree<T>::_update_chain() {
	if (chain.valid) {
		return;
	}
	chain.valid = true;
	chain.depth = 0;
	chain.bottom_edge = root ? root->aabb.size.x : 0;
	for (int a = 0; a < 3; a++) {
		chain.emax_below[a] = INFINITY;
		chain.emax_from[a] = -INFINITY;
		chain.emin_above[a] = -INFINITY;
		chain.emin_to[a] = INFINITY;
	}
	chain.longest_to = INFINITY;
	Octant *o = root;
	while (o && chain.depth < MAX_CHAIN) {
		if (o != root && !o->elements.empty()) {
			break;
		}
		int only = -1;
		int children = 0;
		for (int i = 0; i < 8; i++) {
			if (o->children[i]) {
				only = i;
				children++;
			}
		}
		if (children != 1) {
			break;
		}
		// The same numbers as the descent in add_element_to_octant.
		const Rect3 &box = o->aabb;
		Vector3 half = box.size * 0.5f;
		bool splittable = box.pos.x + half.x > box.pos.x && box.pos.y + half.y > box.pos.y && box.pos.z + half.z > box.pos.z;
		if (!splittable) {
			break;
		}
		chain.longest_to = MIN(chain.longest_to, _longest(box) * split_ratio);
		const float lo[3] = { box.pos.x, box.pos.y, box.pos.z };
		const float hf[3] = { half.x, half.y, half.z };
		for (int a = 0; a < 3; a++) {
			float mid = lo[a] + hf[a];
			if (only & (1 << a)) {
				// Upper half only: reaches it, stays clear of the lower.
				chain.emax_from[a] = MAX(chain.emax_from[a], mid);
				chain.emin_to[a] = MIN(chain.emin_to[a], mid + hf[a]);
				chain.emin_above[a] = MAX(chain.emin_above[a], mid);
			} else {
				// Lower half only: reaches it, stays clear of the upper.
				chain.emax_from[a] = MAX(chain.emax_from[a], lo[a]);
				chain.emin_to[a] = MIN(chain.emin_to[a], mid);
				chain.emax_below[a] = MIN(chain.emax_below[a], mid);
			}
		}
		o = o->children[only];
		chain.cells[chain.depth++] = o;
		chain.bottom_edge = o->aabb.size.x;
	}
}

template <class T>
typename Octree<T>::Octant *Octree<T>::_descent_start(const Rect3 &p_aabb) const {
	if (!chain.valid || chain.depth == 0) {
		return root;
	}
	const float emin[3] = { p_aabb.pos.x, p_aabb.pos.y, p_aabb.pos.z };
	const float emax[3] = { p_aabb.pos.x + p_aabb.size.x, p_aabb.pos.y + p_aabb.size.y, p_aabb.pos.z + p_aabb.size.z };
	if (!(_longest(p_aabb) <= chain.longest_to)) {
		return root;
	}
	for (int a = 0; a < 3; a++) {
		if (!(emax[a] < chain.emax_below[a] && emax[a] >= chain.emax_from[a] && emin[a] > chain.emin_above[a] && emin[a] <= chain.emin_to[a])) {
			return root;
		}
	}
	return chain.cells[chain.depth - 1];
}

template <class T>
void Octree<T>::attempt_remove_octant(Octant *p_octant) {
	if (!p_octant->elements.empty() || p_octant->has_children()) {
		return;
	}
	_release_octant(p_octant);
}

template <class T>
void Octree<T>::add_element(Element *p_element) {
	if (_is_outside(p_element->aabb)) {
		return;
	}
	// The growth loops below end only for boxes that some finite cube holds.
	ERR_FAIL_COND(!_is_finite(p_element->aabb), "!_is_finite(p_element->aabb)");

	if (!root) {
		Rect3 base(Vector3(), Vector3(unit_size, unit_size, unit_size));
		while (!base.contains(p_element->aabb)) {
			if (ABS(base.pos.x) < ABS(base.pos.x + base.size.x)) {
				base.pos = base.pos - base.size;
			}
			base.size = base.size * 2.0f;
			ERR_FAIL_COND(!_is_finite(base), "!_is_finite(base)");
		}
		root = _create_octant(nullptr, base);
		if (!root) {
			return;
		}
	}

	// Growing the root: each step doubles it outward, and only the x extent
	// decides the direction, for all three axes. The whole growth is tried
	// on a copy first, so that a box too far out for any finite root leaves
	// the tree as it was.
	Rect3 grown = root->aabb;
	while (!grown.contains(p_element->aabb)) {
		_grow(grown);
		ERR_FAIL_COND(!_is_finite(grown), "!_is_finite(grown)");
	}
	while (!root->aabb.contains(p_element->aabb)) {
		Rect3 old = root->aabb;
		int child = _grow(old);
		Octant *new_root = _create_octant(nullptr, old);
		if (!new_root) {
			return;
		}
		_set_child(new_root, child, root);
		new_root->irregular = !(_child_box(new_root->aabb, child) == root->aabb);
		root->parent = new_root;
		// Where sums round, the old root may not be the half the new one's
		// split gives, or the new one may not split at all: then the
		// descent decides cell by cell.
		const Rect3 &n = new_root->aabb;
		Vector3 half = n.size * 0.5f;
		bool splittable = n.pos.x + half.x > n.pos.x && n.pos.y + half.y > n.pos.y && n.pos.z + half.z > n.pos.z;
		if (new_root->irregular || !splittable || !_within(root->aabb, n)) {
			_clear_exact_path(root);
		}
		// The old root's elements stop below the new one now.
		for (CellLink *I = root->elements.first; I; I = I->next_in_cell) {
			I->element->filing.pass_up_to = _longest(new_root->aabb) * split_ratio;
		}
		root = new_root;
	}

	_update_chain();
	add_element_to_octant(_descent_start(p_element->aabb), p_element);
}

template <class T>
void Octree<T>::move(T *p_element, const Rect3 &p_aabb) {
	Element *e = static_cast<Element *>(p_element);
	// A box that no finite cell can hold is refused; the element keeps its
	// place.
	ERR_FAIL_COND(!_is_outside(p_aabb) && !_is_finite(p_aabb), "!_is_finite(p_aabb)");

	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, _move_area());

	// The neighbours in the cells the element leaves are fetched while the
	// new filing's start is looked for.
	for (OwnerLink *P = e->octant_owners.begin(); P; P = P->next_owner) {
		const CellLink *link = _link_of(P);
		__builtin_prefetch(link->prev_in_cell);
		__builtin_prefetch(link->next_in_cell);
	}

	// The descent of a move usually starts near the cells the element
	// leaves: from the top, it would come down the same way.
	Octant *start = _refile_start(e, p_aabb);

	// Into the new cells first, beside the old ones: when memory runs out
	// on the way the filing is refused (reported) and the element stays
	// where it was.
	ElementOwners old = e->octant_owners;
	const Rect3 old_aabb = e->aabb;
	e->octant_owners = ElementOwners();
	e->aabb = p_aabb;
	bool filed;
	if (start) {
		filed = add_element_to_octant(start, e);
	} else {
		add_element(e); // a box outside the tree leaves the element out
		filed = _is_outside(p_aabb) || !e->octant_owners.empty();
	}
	if (!filed) {
		e->octant_owners = old;
		e->aabb = old_aabb;
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, _move_area());
		return;
	}

	// Then out of the old ones.
	OwnerLink *left = nullptr;
	Octant *own_left = nullptr;
	OwnerLink *I = old.begin();
	while (I) {
		OwnerLink *next = I->next_owner;
		_leave_cell(e, I, left, own_left);
		I = next;
	}
	_settle_left(own_left, left);
	_adopt_own_link(e);

	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, _move_area());
}

template <class T>
bool Octree<T>::_shift_cells(Element *p_element, const Rect3 &p_aabb) {
	typename Element::Filing &f = p_element->filing;
	OwnerLink *first_owner = p_element->octant_owners.begin();
	if (!f.quick || !first_owner || !root || _is_outside(p_aabb) || !_is_finite(p_aabb) || !root->aabb.contains(p_aabb)) {
		return false;
	}
	const float longest = _longest(p_aabb);
	if (!(longest > f.stop_above) || !(longest <= f.pass_up_to)) {
		return false; // filed at another size
	}
	// Below a cell on an exact path every cell is its parent's half, so
	// the cells of this size lie on one grid through the block and the
	// root; in the block's range its bounds are exact sums.
	Octant *near = first_owner->owner.octant;
	if (near == root || !near->exact_path) {
		return false;
	}
	const float edge = near->aabb.size.x;
	const float exact_range = edge * 1048576.0f;
	const Rect3 &r = root->aabb;
	const float root_lo[3] = { r.pos.x, r.pos.y, r.pos.z };
	const float root_hi[3] = { r.pos.x + r.size.x, r.pos.y + r.size.y, r.pos.z + r.size.z };
	const float emin[3] = { p_aabb.pos.x, p_aabb.pos.y, p_aabb.pos.z };
	const float emax[3] = { p_aabb.pos.x + p_aabb.size.x, p_aabb.pos.y + p_aabb.size.y, p_aabb.pos.z + p_aabb.size.z };
	// The low bounds of the first and last cell the box touches on each
	// axis (touching counts, as in the descent), within the root. A box
	// that went further than a few cells is filed from the top.
	enum {
		MAX_STEPS = 4,
		MAX_ACROSS = 3
	};
	float first[3], last[3];
	for (int a = 0; a < 3; a++) {
		float c = f.lo[a];
		int steps = 0;
		while (c + edge < emin[a]) {
			c += edge;
			if (++steps > MAX_STEPS) {
				return false;
			}
		}
		while (c >= emin[a]) {
			c -= edge;
			if (++steps > MAX_STEPS) {
				return false;
			}
		}
		if (c < root_lo[a]) {
			c += edge; // only its face meets the box, outside the root
		}
		float h = c;
		int across = 1;
		while (h + edge <= emax[a]) {
			h += edge;
			if (++across > MAX_ACROSS) {
				return false;
			}
		}
		if (h + edge > root_hi[a]) {
			h -= edge;
		}
		if (!(c <= h) || !(ABS(c) < exact_range && ABS(h + edge) < exact_range)) {
			return false;
		}
		first[a] = c;
		last[a] = h;
	}

	// The cells newly touched, each with the deepest cell of its path
	// that exists; every cell passed must be on an exact path.
	struct NewCell {
		Vector3 pos;
		Octant *from;
	};
	NewCell added[MAX_ACROSS * MAX_ACROSS * MAX_ACROSS];
	int added_count = 0;
	for (float z = first[2]; z <= last[2]; z += edge) {
		for (float y = first[1]; y <= last[1]; y += edge) {
			for (float x = first[0]; x <= last[0]; x += edge) {
				const float pos[3] = { x, y, z };
				bool in_block = true;
				for (int a = 0; a < 3; a++) {
					in_block = in_block && pos[a] >= f.lo[a] && pos[a] < f.hi[a];
				}
				if (in_block) {
					continue;
				}
				const Rect3 cell(Vector3(x, y, z), Vector3(edge, edge, edge));
				Octant *o = near;
				while (o && !_within(cell, o->aabb)) {
					o = o->parent;
				}
				if (!o) {
					return false;
				}
				while (o->aabb.size.x > edge) {
					if (!o->exact_path || o->irregular) {
						return false;
					}
					Octant *c = o->children[_child_toward(o->aabb, cell.pos)];
					if (!c) {
						break;
					}
					o = c;
				}
				if (!o->exact_path) {
					return false;
				}
				added[added_count].pos = cell.pos;
				added[added_count++].from = o;
			}
		}
	}

	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, _move_area());

	// Into the new cells first, made where missing as the descent would
	// make them, beside the old ones: when memory runs out on the way the
	// filing is refused (reported) and the element stays where it was.
	ElementOwners old = p_element->octant_owners;
	p_element->octant_owners = ElementOwners();
	bool filed = true;
	for (int k = 0; k < added_count && filed; k++) {
		const NewCell &n = added[k];
		Octant *o = n.from;
		while (o && o->aabb.size.x > edge) {
			const int i = _child_toward(o->aabb, n.pos);
			if (!o->children[i]) {
				_set_child(o, i, _create_octant(o, _child_box(o->aabb, i)));
			}
			o = o->children[i]; // null when memory ran out (reported)
		}
		filed = o && _file_in(o, p_element);
	}
	if (!filed) {
		_undo_filing(p_element, p_aabb);
		p_element->octant_owners = old;
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, _move_area());
		return true;
	}
	ElementOwners added_owners = p_element->octant_owners;

	// Out of the cells the box left; the new ones come after those kept.
	OwnerLink *left = nullptr;
	Octant *own_left = nullptr;
	p_element->octant_owners = old;
	OwnerLink *I = p_element->octant_owners.take();
	while (I) {
		OwnerLink *next = I->next_owner;
		Octant *cell = I->owner.octant;
		const Vector3 &c = cell->aabb.pos;
		if (c.x >= first[0] && c.x <= last[0] && c.y >= first[1] && c.y <= last[1] && c.z >= first[2] && c.z <= last[2]) {
			p_element->octant_owners.append(I);
		} else {
			_leave_cell(p_element, I, left, own_left);
		}
		I = next;
	}
	I = added_owners.begin();
	while (I) {
		OwnerLink *next = I->next_owner;
		p_element->octant_owners.append(I);
		I = next;
	}
	p_element->aabb = p_aabb;
	_settle_left(own_left, left);
	_adopt_own_link(p_element);

	for (int a = 0; a < 3; a++) {
		f.lo[a] = first[a];
		f.hi[a] = last[a] + edge;
		f.touch_lo[a] = last[a];
		f.touch_hi[a] = first[a] + edge;
	}

	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, _move_area());
	return true;
}

template <class T>
void Octree<T>::update(T *p_element, const Rect3 &p_aabb) {
	Element *e = static_cast<Element *>(p_element);
	if (_same_cells(e, p_aabb)) {
		e->aabb = p_aabb;
		return;
	}
	if (_shift_cells(e, p_aabb)) {
		return;
	}
	move(p_element, p_aabb);
}

template <class T>
void Octree<T>::erase(T *p_element) {
	Element *e = static_cast<Element *>(p_element);
	// An element outside the tree has no cells.
	OwnerLink *left = e->octant_owners.take();
	while (left) {
		OwnerLink *I = left;
		left = I->next_owner;
		I->owner.octant->elements.unlink(_link_of(I));
		_settle(I->owner.octant);
		_free_link(_link_of(I));
	}
	memdelete(e);
}

template <class T>
void Octree<T>::cull_AABB(Octant *p_octant, const Rect3 &p_aabb, T **p_result_array, int *p_result_idx, int p_result_max) {
	if (*p_result_idx == p_result_max) {
		return;
	}
	auto test = [&p_aabb](const Rect3 &p_box) { return p_aabb.intersects(p_box); };
	if (!_visit_elements(p_octant, test, p_result_array, p_result_idx, p_result_max)) {
		return;
	}
	for (int i = 0; i < 8; i++) {
		Octant *c = p_octant->children[i];
		if (c && c->aabb.intersects(p_aabb)) {
			cull_AABB(c, p_aabb, p_result_array, p_result_idx, p_result_max);
		}
	}
}

template <class T>
void Octree<T>::cull_segment(Octant *p_octant, const Vector3 &p_from, const Vector3 &p_to, T **p_result_array, int *p_result_idx, int p_result_max) {
	if (*p_result_idx == p_result_max) {
		return;
	}
	auto test = [&p_from, &p_to](const Rect3 &p_box) {
		Vector3 clip, normal;
		return p_box.intersect_segment(p_from, p_to, clip, normal);
	};
	if (!_visit_elements(p_octant, test, p_result_array, p_result_idx, p_result_max)) {
		return;
	}
	for (int i = 0; i < 8; i++) {
		Octant *c = p_octant->children[i];
		if (c && _segment_meets_cell(c->aabb, p_from, p_to)) {
			cull_segment(c, p_from, p_to, p_result_array, p_result_idx, p_result_max);
		}
	}
}

template <class T>
template <class Planes>
void Octree<T>::cull_convex(Octant *p_octant, const Planes &p_planes, uint32_t p_mask, T **p_result_array, int *p_result_idx, int p_result_max) {
	if (*p_result_idx == p_result_max) {
		return;
	}
	if (p_octant->child_mask > 1) {
		__builtin_prefetch(&p_octant->children[1]); // the rest of the cell
	}
	// The cell passed the planes of the mask: the ones it lies well inside
	// of need no test below it.
	uint32_t mask = p_planes.left(p_octant->aabb, p_mask);
	if (p_planes.all_masked(mask)) {
		if (!_visit_elements(p_octant, [](const Rect3 &) { return true; }, p_result_array, p_result_idx, p_result_max)) {
			return;
		}
	} else {
		auto test = [&p_planes, mask](const Rect3 &p_box) { return p_planes.meets(p_box, mask); };
		if (!_visit_elements(p_octant, test, p_result_array, p_result_idx, p_result_max)) {
			return;
		}
	}
	// The children's boxes come from this one's, so that a child out of
	// view is never read.
	const Rect3 &o = p_octant->aabb;
	const Vector3 half = o.size * 0.5f;
	const Vector3 upper = o.pos + half;
	// The children in view are fetched together before the first is
	// walked.
	Octant *in_view[8];
	int in_view_count = 0;
	for (unsigned int bits = p_octant->child_mask; bits; bits &= bits - 1) {
		const int i = __builtin_ctz(bits);
		Octant *c = p_octant->children[i];
		const Rect3 box = p_octant->irregular ? c->aabb : Rect3(Vector3((i & 1) ? upper.x : o.pos.x, (i & 2) ? upper.y : o.pos.y, (i & 4) ? upper.z : o.pos.z), half);
		if (p_planes.meets(box, mask)) {
			__builtin_prefetch(c);
			in_view[in_view_count++] = c;
		}
	}
	for (int i = 0; i < in_view_count; i++) {
		// The next child's first element comes in while this one is
		// walked.
		if (i + 1 < in_view_count) {
			__builtin_prefetch(in_view[i + 1]->elements.first);
		}
		cull_convex(in_view[i], p_planes, mask, p_result_array, p_result_idx, p_result_max);
	}
}

template <class T>
int Octree<T>::cull_AABB(const Rect3 &p_aabb, T **p_result_array, int p_result_max) {
	if (!root) {
		return 0;
	}
	int count = 0;
	_next_pass();
	_cull_from_root([&p_aabb](const Rect3 &p_box) { return p_aabb.intersects(p_box); },
			[&p_aabb](const Rect3 &p_cell) { return p_cell.intersects(p_aabb); },
			[&](Octant *p_octant) { cull_AABB(p_octant, p_aabb, p_result_array, &count, p_result_max); },
			p_result_array, &count, p_result_max);
	return count;
}

template <class T>
int Octree<T>::cull_segment(const Vector3 &p_from, const Vector3 &p_to, T **p_result_array, int p_result_max) {
	if (!root) {
		return 0;
	}
	int count = 0;
	_next_pass();
	_cull_from_root([&p_from, &p_to](const Rect3 &p_box) {
		Vector3 clip, normal;
		return p_box.intersect_segment(p_from, p_to, clip, normal);
	},
			[&p_from, &p_to](const Rect3 &p_cell) { return _segment_meets_cell(p_cell, p_from, p_to); },
			[&](Octant *p_octant) { cull_segment(p_octant, p_from, p_to, p_result_array, &count, p_result_max); },
			p_result_array, &count, p_result_max);
	return count;
}

template <class T>
int Octree<T>::cull_convex(const ConvexGroup &p_convex, T **p_result_array, int p_result_max) {
	if (!root) {
		return 0;
	}
	int count = 0;
	_next_pass();
	DVectorRead<Plane> guard(p_convex);
	const Plane *planes = guard.ptr();
	int plane_count = guard.size();
	// Every element and cell lies in the root: a cell this far inside a
	// plane has every box that touches it inside too, whatever the
	// rounding of the dot products (a few units in the last place of the
	// largest coordinate).
	float room[MASKED_PLANES];
	const Rect3 &r = root->aabb;
	float extent = MAX(MAX(MAX(ABS(r.pos.x), ABS(r.pos.x + r.size.x)), MAX(ABS(r.pos.y), ABS(r.pos.y + r.size.y))), MAX(ABS(r.pos.z), ABS(r.pos.z + r.size.z)));
	for (int i = 0; i < MIN(plane_count, (int)MASKED_PLANES); i++) {
		const Plane &p = planes[i];
		float room_i = 0.0001f * ((ABS(p.normal.x) + ABS(p.normal.y) + ABS(p.normal.z)) * extent + ABS(p.d));
		// Not a number: the plane is never counted as passed.
		room[i] = room_i == room_i ? room_i : INFINITY;
	}
	const uint32_t all = plane_count >= MASKED_PLANES ? 0xFFFFFFFFu : ((1u << plane_count) - 1u);
	_cull_from_root([planes, plane_count](const Rect3 &p_box) { return box_meets_planes(p_box, planes, plane_count, 0xFFFFFFFFu); },
			[planes, plane_count](const Rect3 &p_cell) { return box_meets_planes(p_cell, planes, plane_count, 0xFFFFFFFFu); },
			[&](Octant *p_octant) {
#if defined(__SSE2__)
				if (plane_count <= PlaneLanes::MAX) {
					PlaneLanes lanes;
					lanes.set(planes, plane_count, room);
					cull_convex(p_octant, lanes, lanes.all, p_result_array, &count, p_result_max);
					return;
				}
#endif
				const ScalarPlanes scalar = { planes, plane_count, room };
				cull_convex(p_octant, scalar, all, p_result_array, &count, p_result_max);
			},
			p_result_array, &count, p_result_max);
	return count;
}

#endif

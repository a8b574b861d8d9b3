#ifndef TYPES_MATH_OCTREE_REFILING_H
#define TYPES_MATH_OCTREE_REFILING_H

// How the octree files an element whole or not at all: a filing that runs
// out of memory is taken back, and a refiling is made beside the old filing,
// which the element leaves only once the new one is whole. These members
// belong to Octree; octree.h includes this header at its end.
#include "types/math/octree.h"

// Takes back a filing that could not be finished: the element leaves the
// cells it got, and the cells made for it and left empty go too (all of them
// touch p_aabb). A filing that ran out of memory is refused whole, so that no
// cell is left empty and the element is found either where it was or where
// it went.
template <class T>
inline void Octree<T>::_undo_filing(Element *p_element, const Rect3 &p_aabb) {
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

// Releases the cells without elements or children at and below p_octant
// that touch p_aabb (every child of an irregular cell is looked at).
template <class T>
inline void Octree<T>::_prune(Octant *p_octant, const Rect3 &p_aabb) {
	for (int i = 0; i < 8; i++) {
		Octant *c = p_octant->children[i];
		if (c && (p_octant->irregular || c->aabb.intersects(p_aabb))) {
			_prune(c, p_aabb);
		}
	}
	_settle(p_octant);
}

// A refiling is made beside the old filing, which the element leaves only
// once the new one is whole: its own record stays with the old one. Once the
// old filing is gone, the own record takes the place of the element's first
// pooled one, so that the element holds no more of the pool than before.
template <class T>
inline void Octree<T>::_adopt_own_link(Element *p_element) {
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

// Takes the element out of the cell of p_own, one of its records already out
// of its list. The element's own record is free at once, for the next
// filing's first cell; a pooled one goes to r_left, a list of the cells left
// that _settle_left lets go of once the new filing is done (those filed into
// again stay).
template <class T>
inline void Octree<T>::_leave_cell(Element *p_element, OwnerLink *p_own, OwnerLink *&r_left, Octant *&r_own_left) {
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

template <class T>
inline void Octree<T>::_settle_left(Octant *p_own_left, OwnerLink *p_left) {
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

#endif

#ifndef TYPES_LIST_H
#define TYPES_LIST_H

#include "os/memory.h"
#include "types/typedefs.h"

// Doubly linked list on the static pool. The header (first, last, count)
// exists only while the list holds elements: an empty list costs one null
// pointer. Elements never move, so the element pointer returned by an
// insertion stays valid until that element is erased (by erase, clear, an
// assignment or the list's end, each freed through the memory layer, whose
// free hook ends a script's handles on it).
template <class T>
class List {
	struct _Data;

public:
	class Iterator {
		friend class List<T>;

		T value;
		Iterator *next_ptr = nullptr;
		Iterator *prev_ptr = nullptr;
		_Data *data = nullptr;

		Iterator(const T &p_value, _Data *p_data) :
				value(p_value), data(p_data) {}

	public:
		T &get() { return value; }
		const T &get() const { return value; }
		void set(const T &p_value) { value = p_value; }
		Iterator *next() { return next_ptr; }
		const Iterator *next() const { return next_ptr; }
	};

	// The less-than of the element type, for sort().
	struct Comparer {
		bool operator()(const T &p_a, const T &p_b) const { return p_a < p_b; }
	};

private:
	struct _Data {
		Iterator *first = nullptr;
		Iterator *last = nullptr;
		int size_cache = 0;
	};

	_Data *_data = nullptr;

	// An out-of-range index has no element to hand back. Returning a
	// reference into freed or foreign memory would let the caller read or
	// write anything, so bad reads get a default value kept for that purpose.
	// It is reset on every use, so a caller that writes through the returned
	// reference cannot leave a non-neutral value for the next bad read.
	static T &_neutral() {
		static T neutral;
		neutral = T();
		return neutral;
	}

	Iterator *_create(const T &p_value) {
		if (!_data) {
			_data = memnew(_Data);
			ERR_FAIL_COND_V(!_data, nullptr, "!_data", "__null");
		}
		Iterator *e = memnew(Iterator(p_value, _data));
		if (!e && _data->size_cache == 0) {
			// Leave the list as it was: a header made for this insertion
			// alone goes again.
			memdelete(_data);
			_data = nullptr;
		}
		ERR_FAIL_COND_V(!e, nullptr, "!e", "__null");
		return e;
	}

	void _unlink(Iterator *p_e) {
		if (p_e->prev_ptr) {
			p_e->prev_ptr->next_ptr = p_e->next_ptr;
		} else {
			_data->first = p_e->next_ptr;
		}
		if (p_e->next_ptr) {
			p_e->next_ptr->prev_ptr = p_e->prev_ptr;
		} else {
			_data->last = p_e->prev_ptr;
		}
		p_e->next_ptr = nullptr;
		p_e->prev_ptr = nullptr;
	}

	// Links p_e into the chain immediately before p_before.
	void _link_before(Iterator *p_e, Iterator *p_before) {
		p_e->next_ptr = p_before;
		p_e->prev_ptr = p_before->prev_ptr;
		if (p_before->prev_ptr) {
			p_before->prev_ptr->next_ptr = p_e;
		} else {
			_data->first = p_e;
		}
		p_before->prev_ptr = p_e;
	}

	const Iterator *_at(int p_index) const {
		const Iterator *e = _data ? _data->first : nullptr;
		for (int i = 0; i < p_index && e; i++) {
			e = e->next_ptr;
		}
		return e;
	}

	template <class C>
	void _sort(const C &p_comparer, Iterator *p_from, Iterator *p_to) {
		// The partition is the quicksort the list has always used (elements
		// are relinked, values never copied). Of the two parts left after a
		// partition, the smaller is sorted by recursion and the larger by the
		// next pass of this loop, so the stack depth stays logarithmic even on
		// sorted or reverse-sorted input.
		while (p_from && p_to && p_from != p_to) {
			Iterator *pivot = p_from;
			Iterator *run_front = pivot;
			Iterator *last_stayed = nullptr;
			int moved = 0;
			int stayed = 0;
			Iterator *e = pivot->next_ptr;
			while (e) {
				Iterator *following = e->next_ptr;
				bool at_end = (e == p_to);
				if (p_comparer(e->value, pivot->value)) {
					_unlink(e);
					_link_before(e, run_front);
					run_front = e;
					moved++;
				} else {
					last_stayed = e;
					stayed++;
				}
				if (at_end) {
					break;
				}
				e = following;
			}

			Iterator *low_from = run_front;
			Iterator *low_to = pivot->prev_ptr;
			Iterator *high_from = pivot->next_ptr;
			Iterator *high_to = last_stayed;
			if (!moved) {
				low_from = low_to = nullptr;
			}
			if (!stayed) {
				high_from = high_to = nullptr;
			}
			if (moved < stayed) {
				if (moved) {
					_sort(p_comparer, low_from, low_to);
				}
				p_from = high_from;
				p_to = high_to;
			} else {
				if (stayed) {
					_sort(p_comparer, high_from, high_to);
				}
				p_from = low_from;
				p_to = low_to;
			}
		}
	}

public:
	Iterator *begin() { return _data ? _data->first : nullptr; }
	const Iterator *begin() const { return _data ? _data->first : nullptr; }
	Iterator *front() { return begin(); }
	const Iterator *front() const { return begin(); }

	// Appends a copy of the value; returns its element (null only when the
	// static pool is exhausted, which is reported).
	Iterator *push_back(const T &p_value) {
		Iterator *e = _create(p_value);
		if (!e) {
			return nullptr;
		}
		e->prev_ptr = _data->last;
		if (_data->last) {
			_data->last->next_ptr = e;
		} else {
			_data->first = e;
		}
		_data->last = e;
		_data->size_cache++;
		return e;
	}

	Iterator *push_front(const T &p_value) {
		Iterator *e = _create(p_value);
		if (!e) {
			return nullptr;
		}
		e->next_ptr = _data->first;
		if (_data->first) {
			_data->first->prev_ptr = e;
		} else {
			_data->last = e;
		}
		_data->first = e;
		_data->size_cache++;
		return e;
	}

	// Erases an element of this list; an element of any other list is left
	// alone. Returns whether an element was erased.
	bool erase(const Iterator *p_element) {
		if (!_data || !p_element) {
			return false;
		}
		bool erased = false;
		if (p_element->data == _data) {
			Iterator *e = const_cast<Iterator *>(p_element);
			_unlink(e);
			memdelete(e);
			_data->size_cache--;
			erased = true;
		}
		if (_data->size_cache == 0) {
			memdelete(_data);
			_data = nullptr;
		}
		return erased;
	}

	void clear() {
		while (_data && _data->first) {
			erase(_data->first);
		}
		if (_data) {
			ERR_FAIL_COND(_data->size_cache, "_data->size_cache");
			memdelete(_data);
			_data = nullptr;
		}
	}

	int size() const { return _data ? _data->size_cache : 0; }
	bool empty() const { return !_data || !_data->size_cache; }

	T &operator[](int p_index) {
		ERR_FAIL_COND_V(p_index < 0 || p_index >= size(), _neutral(), "p_index<0 || p_index>=size()", "aux");
		return const_cast<Iterator *>(_at(p_index))->value;
	}

	const T &operator[](int p_index) const {
		ERR_FAIL_COND_V(p_index < 0 || p_index >= size(), _neutral(), "p_index<0 || p_index>=size()", "aux");
		return _at(p_index)->value;
	}

	// Sorts the elements from p_from to p_to (the first and the last element
	// when null) by relinking them; p_comparer(a, b) is the less-than.
	template <class C>
	void sort(const C &p_comparer, Iterator *p_from = nullptr, Iterator *p_to = nullptr) {
		if (!_data) {
			return;
		}
		if (!p_from) {
			p_from = _data->first;
		}
		if (!p_to) {
			p_to = _data->last;
		}
		ERR_FAIL_COND(p_from->data != _data || p_to->data != _data, "p_from->data != _data || p_to->data != _data");
		_sort(p_comparer, p_from, p_to);
	}

	List() {}

	List(const List &p_other) {
		for (const Iterator *e = p_other.begin(); e; e = e->next()) {
			push_back(e->get());
		}
	}

	List &operator=(const List &p_other) {
		if (this != &p_other) {
			clear();
			for (const Iterator *e = p_other.begin(); e; e = e->next()) {
				push_back(e->get());
			}
		}
		return *this;
	}

	~List() { clear(); }
};

#endif

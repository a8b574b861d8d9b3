#ifndef TYPES_VECTOR_H
#define TYPES_VECTOR_H

#include <climits>
#include <cstdint>

#include "os/memory.h"
#include "types/typedefs.h"

// Plain array owned by one holder, on the static pool. The buffer always holds
// exactly size() elements (no spare capacity): every change of size
// reallocates it. Elements are moved by the reallocation as raw bytes, so the
// element type must not depend on its own address.
template <class T>
class Vector {
	T *data = nullptr;
	int element_count = 0;

	// An out-of-range index has no element to hand back. Returning a
	// reference into the buffer (or past it) would let the caller read or
	// write memory it does not own, so bad reads get a default value kept for
	// that purpose. It is reset on every use, so a caller that writes through
	// the returned reference cannot leave a non-neutral value for the next
	// bad read.
	static T &_neutral() {
		static T neutral;
		neutral = T();
		return neutral;
	}

	// Index of the element p_ptr points at, or -1 when it is not one of ours.
	// A value passed by reference may live in this very buffer, which the
	// growth that precedes its insertion can move.
	int _index_of(const T *p_ptr) const {
		if (!element_count) {
			return -1;
		}
		uintptr_t p = (uintptr_t)p_ptr;
		uintptr_t begin = (uintptr_t)data;
		uintptr_t end = (uintptr_t)(data + element_count);
		if (p < begin || p >= end) {
			return -1;
		}
		return (int)((p - begin) / sizeof(T));
	}

	// Sizes are taken in 64 bits so that a count one past INT_MAX (a push on
	// a full vector) and byte counts above INT_MAX are refused as allocation
	// failures instead of wrapping into a small block.
	[[nodiscard]] Error _resize(int64_t p_size) {
		ERR_FAIL_COND_V(p_size < 0, ERR_INVALID_PARAMETER, "p_size<0", "ERR_INVALID_PARAMETER");
		if (p_size == element_count) {
			return OK;
		}
		uint64_t bytes = (uint64_t)p_size * (uint64_t)sizeof(T);
		bool fits = bytes <= (uint64_t)INT_MAX;

		if (p_size > element_count) {
			if (element_count == 0) {
				T *ptr = fits ? (T *)Memory::alloc_static((size_t)bytes, "") : nullptr;
				ERR_FAIL_COND_V(!ptr, ERR_OUT_OF_MEMORY, "!ptr", "ERR_OUT_OF_MEMORY");
				data = ptr;
			} else {
				T *ptrnew = fits ? (T *)Memory::realloc_static(data, (size_t)bytes) : nullptr;
				ERR_FAIL_COND_V(!ptrnew, ERR_OUT_OF_MEMORY, "!ptrnew", "ERR_OUT_OF_MEMORY");
				data = ptrnew;
			}
			for (int64_t i = element_count; i < p_size; i++) {
				new (&data[i], sizeof(T), "") T();
			}
		} else {
			for (int64_t i = p_size; i < element_count; i++) {
				data[i].~T();
			}
			if (p_size == 0) {
				Memory::free_static(data);
				data = nullptr;
			} else {
				T *ptrnew = (T *)Memory::realloc_static(data, (size_t)bytes);
				if (!ptrnew) {
					// The dropped elements are destroyed already: the count
					// must follow, or they would be destroyed twice. The
					// larger block stays in use.
					element_count = (int)p_size;
					ERR_REPORT_COND_V("!ptrnew", "ERR_OUT_OF_MEMORY");
					return ERR_OUT_OF_MEMORY;
				}
				data = ptrnew;
			}
		}
		element_count = (int)p_size;
		return OK;
	}

public:
	int size() const { return element_count; }

	// A refused growth (reported) leaves the vector as it was: callers must
	// look at the result before they write into the new elements.
	[[nodiscard]] Error resize(int p_size) { return _resize(p_size); }
	// Needs no memory, so it cannot fail.
	void clear() { (void)_resize(0); }

	T &operator[](int p_index) {
		ERR_FAIL_COND_V(p_index < 0 || p_index >= element_count, _neutral(), "p_index<0 || p_index>=element_count", "aux");
		return data[p_index];
	}

	const T &operator[](int p_index) const {
		ERR_FAIL_COND_V(p_index < 0 || p_index >= element_count, _neutral(), "p_index<0 || p_index>=element_count", "aux");
		return data[p_index];
	}

	// Reports as operator[] does; a bad index writes nothing.
	void set(int p_index, const T &p_value) {
		if (p_index < 0 || p_index >= element_count) {
			ERR_REPORT_COND_V("p_index<0 || p_index>=element_count", "aux");
			return;
		}
		data[p_index] = p_value;
	}

	// Returns false on success and true on failure (the vector unchanged).
	bool push_back(const T &p_value) {
		int alias = _index_of(&p_value);
		if (_resize((int64_t)element_count + 1)) {
			ERR_REPORT_COND_V("resize(element_count+1)", "true");
			return true;
		}
		data[element_count - 1] = alias >= 0 ? data[alias] : p_value;
		return false;
	}

	Error insert(int p_pos, const T &p_value) {
		ERR_FAIL_INDEX_V(p_pos, (int64_t)element_count + 1, ERR_INVALID_PARAMETER, "p_pos", "size()+1");
		int alias = _index_of(&p_value);
		Error err = _resize((int64_t)element_count + 1);
		if (err) {
			return err;
		}
		// Take the value before the shift when it is one of our elements.
		T aliased = alias >= 0 ? data[alias] : T();
		for (int i = element_count - 1; i > p_pos; i--) {
			data[i] = data[i - 1];
		}
		data[p_pos] = alias >= 0 ? aliased : p_value;
		return OK;
	}

	void remove(int p_index) {
		ERR_FAIL_INDEX(p_index, element_count, "p_index", "element_count");
		for (int i = p_index; i < element_count - 1; i++) {
			data[i] = data[i + 1];
		}
		// A shrink keeps its count even when the smaller block cannot be
		// had (the larger one stays in use).
		(void)_resize(element_count - 1);
	}

	Error copy_from(const Vector &p_from) {
		if (&p_from == this) {
			return OK;
		}
		Error err = _resize(p_from.element_count);
		if (err) {
			return err;
		}
		for (int i = 0; i < element_count; i++) {
			data[i] = p_from.data[i];
		}
		return OK;
	}

	Vector() {}
	Vector(const Vector &p_from) { copy_from(p_from); }
	Vector &operator=(const Vector &p_from) {
		copy_from(p_from);
		return *this;
	}
	~Vector() { clear(); }
};

#endif

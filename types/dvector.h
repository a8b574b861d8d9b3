#ifndef TYPES_DVECTOR_H
#define TYPES_DVECTOR_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "os/memory.h"
#include "types/error_macros.h"
#include "types/typedefs.h"

// Copy-on-write array in one movable block of dynamic pool 0. The block holds
// a Header followed by the elements and is always exactly
// sizeof(Header) + count * sizeof(T) bytes; the empty array has no block.
// Copies share the block and count their shares; every change makes the
// block private first. get/set lock the block for the moment of the access;
// bulk access goes through write_lock/write/write_unlock (or the read
// counterpart; DVectorRead/DVectorWrite pair the calls for a scope), during
// which get and set are refused.
template <class T>
class DVector {
	struct Header {
		int32_t count;
		int32_t refcount;
	};
	static_assert(sizeof(Header) == 8, "the block header is two 32-bit counts");
	// Elements start 8 bytes into a malloc'd block.
	static_assert(alignof(T) <= 8, "DVector elements must not need more than 8-byte alignment");

	MID mem;

	// Block size for p_count elements, computed in 64 bits. False when it
	// would not fit the pool's int sizes.
	static bool _block_size(int64_t p_count, int &r_bytes) {
		uint64_t elems = 0;
		if (p_count < 0 || __builtin_mul_overflow((uint64_t)p_count, (uint64_t)sizeof(T), &elems)) {
			return false;
		}
		uint64_t total = elems + sizeof(Header);
		if (total < elems || total > (uint64_t)INT_MAX) {
			return false;
		}
		r_bytes = (int)total;
		return true;
	}

	static Header *_header(void *p_block) { return (Header *)p_block; }
	static T *_elems(void *p_block) { return (T *)((uint8_t *)p_block + sizeof(Header)); }

	static void _destroy(T *p_elems, int p_from, int p_to) {
		if constexpr (!std::is_trivially_destructible<T>::value) {
			for (int i = p_from; i < p_to; i++) {
				p_elems[i].~T();
			}
		} else {
			(void)p_elems;
			(void)p_from;
			(void)p_to;
		}
	}

public:
	// The most elements an array holds: its block stays within the largest
	// dynamic block (256 MiB), as much as the largest image and level take
	// with room to spare, so that no one count (a script's among them) takes
	// more memory or work.
	static constexpr int MAX_SIZE = (int)((Memory::MAX_BLOCK_BYTES - sizeof(Header)) / sizeof(T));

	// Gives this array a private block when it shares one. Fails (and leaves
	// the array shared) only when the copy cannot be made; callers that
	// change the block must then stop, or they would change the sharers too.
	[[nodiscard]] Error copy_on_write() {
		if (mem.is_null()) {
			return OK;
		}
		Error err = Memory::lock(mem);
		ERR_FAIL_COND_V(err, err, "err", "err");
		void *old_block = Memory::get(mem);
		if (!old_block) {
			Memory::unlock(mem);
			return ERR_BUG;
		}
		Header *old_header = _header(old_block);
		if (old_header->refcount < 2) {
			Memory::unlock(mem);
			return OK;
		}
		int count = old_header->count;
		int bytes = 0;
		if (!_block_size(count, bytes)) {
			Memory::unlock(mem);
			ERR_REPORT_COND_V("sizeof(Header)+count*sizeof(T) > INT_MAX", "ERR_OUT_OF_MEMORY");
			return ERR_OUT_OF_MEMORY;
		}
		MID new_mem = Memory::alloc_dynamic(bytes, "DVector::copy_on_write()");
		if (new_mem.is_null()) {
			Memory::unlock(mem);
			ERR_REPORT_COND_V("new_mem.is_null()", "ERR_OUT_OF_MEMORY");
			return ERR_OUT_OF_MEMORY;
		}
		err = Memory::lock(new_mem);
		if (err) {
			Memory::free_dynamic(new_mem);
			Memory::unlock(mem);
			ERR_REPORT_COND_V("err", "err");
			return err;
		}
		void *new_block = Memory::get(new_mem);
		Header *new_header = _header(new_block);
		new_header->count = count;
		new_header->refcount = 1;
		const T *src = _elems(old_block);
		T *dst = _elems(new_block);
		if constexpr (std::is_trivially_copyable<T>::value) {
			if (count > 0) {
				memcpy((void *)dst, (const void *)src, (size_t)count * sizeof(T));
			}
		} else {
			for (int i = 0; i < count; i++) {
				new (dst + i, sizeof(T), "DVector::copy_on_write()") T(src[i]);
			}
		}
		old_header->refcount--;
		Memory::unlock(new_mem);
		Memory::unlock(mem);
		mem = new_mem;
		return OK;
	}

	int size() const {
		if (mem.is_null()) {
			return 0;
		}
		if (Memory::lock(mem) != OK) {
			return 0;
		}
		int count = 0;
		void *block = Memory::get(mem);
		if (block) {
			count = _header(block)->count;
		}
		Memory::unlock(mem);
		return count;
	}

	// A failure is reported; a refused growth leaves the array as it was,
	// so callers must look at the result before they write into the new
	// elements.
	[[nodiscard]] Error resize(int p_size) {
		ERR_FAIL_COND_V(p_size < 0, ERR_INVALID_PARAMETER, "p_size<0", "ERR_INVALID_PARAMETER");
		int old_count = size();
		if (p_size == old_count) {
			return OK;
		}
		int new_bytes = 0;
		// A size that does not fit is refused before anything changes, never
		// wrapped into a small block.
		ERR_FAIL_COND_V(!_block_size(p_size, new_bytes), ERR_OUT_OF_MEMORY, "sizeof(Header)+p_size*sizeof(T) > INT_MAX", "ERR_OUT_OF_MEMORY");
		ERR_FAIL_COND_V(p_size > MAX_SIZE, ERR_OUT_OF_MEMORY, "p_size > MAX_SIZE", "ERR_OUT_OF_MEMORY");
		// A block under direct access must not have its elements destroyed,
		// moved or freed under the holder of its address.
		ERR_FAIL_COND_V(!mem.is_null() && Memory::is_locked(mem), ERR_LOCKED, "Memory::is_locked(mem)", "ERR_LOCKED");

		Error err = OK;
		if (p_size == 0) {
			// Emptying needs no memory: a block still shared is only let go
			// of, never copied first (a copy could fail when memory is short,
			// and clear() must not).
			err = Memory::lock(mem);
			ERR_FAIL_COND_V(err, err, "err", "err");
			Header *h = _header(Memory::get(mem));
			bool shared = h->refcount >= 2;
			if (shared) {
				h->refcount--;
			}
			Memory::unlock(mem);
			if (shared) {
				mem = MID();
				return OK;
			}
		}

		err = copy_on_write();
		if (err) {
			return err;
		}

		if (p_size > old_count) {
			if (mem.is_null()) {
				mem = Memory::alloc_dynamic(new_bytes, "DVector::resize()");
				ERR_FAIL_COND_V(mem.is_null(), ERR_OUT_OF_MEMORY, "mem.is_null()", "ERR_OUT_OF_MEMORY");
				err = Memory::lock(mem);
				if (err) {
					Memory::free_dynamic(mem);
					mem = MID();
					ERR_REPORT_COND_V("err", "err");
					return err;
				}
				Header *h = _header(Memory::get(mem));
				h->refcount = 1;
				h->count = 0;
				Memory::unlock(mem);
			} else {
				ERR_FAIL_COND_V(Memory::resize_dynamic(mem, new_bytes), ERR_OUT_OF_MEMORY,
						"Memory::resize_dynamic(mem,sizeof(Header)+p_size*sizeof(T))", "ERR_OUT_OF_MEMORY");
			}
			err = Memory::lock(mem);
			ERR_FAIL_COND_V(err, err, "err", "err");
			void *block = Memory::get(mem);
			T *elems = _elems(block);
			// Default-initialised: class types get their default value,
			// plain numbers are left for the caller to write (so trivial
			// types need no per-element pass at all).
			if constexpr (!std::is_trivially_default_constructible<T>::value) {
				for (int i = old_count; i < p_size; i++) {
					new (elems + i, sizeof(T), "DVector::resize()") T;
				}
			}
			_header(block)->count = p_size;
			Memory::unlock(mem);
		} else {
			err = Memory::lock(mem);
			ERR_FAIL_COND_V(err, err, "err", "err");
			void *block = Memory::get(mem);
			_destroy(_elems(block), p_size, old_count);
			_header(block)->count = p_size;
			Memory::unlock(mem);
			if (p_size == 0) {
				Memory::free_dynamic(mem);
				mem = MID();
			} else {
				err = Memory::resize_dynamic(mem, new_bytes);
				ERR_FAIL_COND_V(err, err, "err", "err");
			}
		}
		return OK;
	}

	// Empties the array; needs no memory, so it fails only on a block under
	// direct access (reported).
	void clear() { (void)resize(0); }

	T get(int p_index) const {
		ERR_FAIL_INDEX_V(p_index, size(), T(), "p_index", "size()");
		ERR_FAIL_COND_V(Memory::is_locked(mem), T(), "Memory::is_locked(mem)", "ret");
		Error err = Memory::lock(mem);
		ERR_FAIL_COND_V(err, T(), "err", "ret");
		T ret = _elems(Memory::get(mem))[p_index];
		Memory::unlock(mem);
		return ret;
	}

	T operator[](int p_index) const { return get(p_index); }

	void set(int p_index, const T &p_value) {
		ERR_FAIL_INDEX(p_index, size(), "p_index", "size()");
		ERR_FAIL_COND(Memory::is_locked(mem), "Memory::is_locked(mem)");
		if (copy_on_write() != OK) {
			return;
		}
		Error err = Memory::lock(mem);
		ERR_FAIL_COND(err, "err");
		_elems(Memory::get(mem))[p_index] = p_value;
		Memory::unlock(mem);
	}

	Error push_back(const T &p_value) {
		int count = size();
		Error err = resize(count + 1);
		if (err) {
			return err;
		}
		set(count, p_value);
		return OK;
	}

	void remove(int p_index) {
		int count = size();
		ERR_FAIL_INDEX(p_index, count, "p_index", "size()");
		ERR_FAIL_COND(Memory::is_locked(mem), "Memory::is_locked(mem)");
		if (copy_on_write() != OK) {
			return;
		}
		Error err = Memory::lock(mem);
		ERR_FAIL_COND(err, "err");
		T *elems = _elems(Memory::get(mem));
		for (int i = p_index; i < count - 1; i++) {
			elems[i] = elems[i + 1];
		}
		Memory::unlock(mem);
		// The block is private now: shrinking it needs no new memory.
		err = resize(count - 1);
		ERR_FAIL_COND(err, "err");
	}

	bool is_locked() const { return Memory::is_locked(mem); }

	// Direct write access to every element: makes the block private and
	// keeps it locked until write_unlock. True when this call took a lock
	// (never for the empty array; a failure is reported). DVectorWrite below
	// pairs the calls for the length of a scope.
	bool write_lock() {
		if (mem.is_null()) {
			return false;
		}
		if (copy_on_write() != OK) {
			// Still shared: locking it for writing would change the sharers.
			return false;
		}
		Error err = Memory::lock(mem);
		if (err) {
			ERR_REPORT_COND("err");
			return false;
		}
		return true;
	}

	T *write() {
		if (mem.is_null()) {
			return nullptr;
		}
		void *block = Memory::get(mem);
		return block ? _elems(block) : nullptr;
	}

	void write_unlock() {
		if (mem.is_null()) {
			return;
		}
		Memory::unlock(mem);
	}

	// True when this call took a lock, as write_lock.
	bool read_lock() const {
		if (mem.is_null()) {
			return false;
		}
		Error err = Memory::lock(mem);
		if (err) {
			ERR_REPORT_COND("err");
			return false;
		}
		return true;
	}

	const T *read() const {
		if (mem.is_null()) {
			return nullptr;
		}
		void *block = Memory::get(mem);
		return block ? _elems(block) : nullptr;
	}

	void read_unlock() const {
		if (mem.is_null()) {
			return;
		}
		Memory::unlock(mem);
	}

	void reference(const DVector &p_other) {
		if (&p_other == this) {
			return;
		}
		dereference();
		if (p_other.mem.is_null()) {
			return;
		}
		Error err = Memory::lock(p_other.mem);
		// Without the count raised the block must not be shared: it would be
		// freed under the other holder.
		ERR_FAIL_COND(err, "err");
		mem = p_other.mem;
		_header(Memory::get(mem))->refcount++;
		Memory::unlock(mem);
	}

	void dereference() {
		if (mem.is_null()) {
			return;
		}
		Error err = Memory::lock(mem);
		ERR_FAIL_COND(err, "err");
		Header *h = _header(Memory::get(mem));
		int before = h->refcount;
		h->refcount--;
		Memory::unlock(mem);
		if (before <= 1) {
			clear();
		}
		mem = MID();
	}

	// The handle of the block; for inspection (sizes, sharing).
	MID get_mid() const { return mem; }
	// Bytes of the block (its header and the elements); 0 for the empty
	// array. What the elements hold elsewhere (a string's characters) is
	// not in it.
	size_t get_block_bytes() const {
		int bytes = 0;
		if (mem.is_null() || !_block_size(size(), bytes)) {
			return 0;
		}
		return (size_t)bytes;
	}

	DVector &operator=(const DVector &p_other) {
		reference(p_other);
		return *this;
	}

	DVector() {}
	DVector(const DVector &p_other) { reference(p_other); }
	~DVector() { dereference(); }
};

// Direct access to every element for the length of a scope: one lock for a
// whole loop instead of one per element, released on every way out of the
// scope. ptr() is null and size() 0 when the array is empty or could not be
// locked (the failure has been reported), so a loop bounded by size() never
// touches memory it does not hold. While a guard lives, get/set/resize of the
// array are refused; keep the guard's scope to the loop that needs it.
// DVectorRead reads; DVectorWrite makes the block private first, so the
// sharers of a copy never see the writes (when that fails nothing is locked).
template <class T, bool WRITE>
class DVectorAccess {
	using Vector = typename std::conditional<WRITE, DVector<T>, const DVector<T>>::type;
	using Pointer = typename std::conditional<WRITE, T *, const T *>::type;

	Vector &vector;
	Pointer elems = nullptr;
	int count = 0;
	bool locked = false;

public:
	explicit DVectorAccess(Vector &p_vector) :
			vector(p_vector) {
		int n = vector.size();
		if (n == 0) {
			return;
		}
		if constexpr (WRITE) {
			locked = vector.write_lock();
		} else {
			locked = vector.read_lock();
		}
		if (!locked) {
			return;
		}
		if constexpr (WRITE) {
			elems = vector.write();
		} else {
			elems = vector.read();
		}
		count = elems ? n : 0;
	}
	~DVectorAccess() {
		if (!locked) {
			return;
		}
		if constexpr (WRITE) {
			vector.write_unlock();
		} else {
			vector.read_unlock();
		}
	}
	DVectorAccess(const DVectorAccess &) = delete;
	DVectorAccess &operator=(const DVectorAccess &) = delete;

	Pointer ptr() const { return elems; }
	int size() const { return count; }
};

template <class T>
using DVectorRead = DVectorAccess<T, false>;
template <class T>
using DVectorWrite = DVectorAccess<T, true>;

#endif

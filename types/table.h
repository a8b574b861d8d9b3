#ifndef TYPES_TABLE_H
#define TYPES_TABLE_H

#include "os/memory.h"
#include "types/typedefs.h"

// Hashes a key through its own hash(): for String keys that is String::hash().
struct TableHahserDefault {
	template <class K>
	static inline Uint32 hash(const K &p_key) { return p_key.hash(); }
};

// Chained hash map on the static pool. The bucket array (2^BUCKET_POWER
// chains) is made by the first insertion and freed with the last entry; it
// never grows, so the iteration order (bucket by bucket, newest first within
// a bucket) depends only on the keys' hashes and the order of insertion.
// LOAD_LIMIT is carried by every instance but read by nothing: tables never
// rehash. Entries never move while they exist; an entry is freed
// through the memory layer, whose free hook ends a script's handles on its
// value (given through getptr).
template <class K, class V, class Hasher = TableHahserDefault, Uint8 BUCKET_POWER = 3, int LOAD_LIMIT = 16>
class Table {
public:
	struct Pair {
		K key;
		V data;

		Pair() {}
		Pair(const K &p_key, const V &p_data) :
				key(p_key), data(p_data) {}
	};

	struct Entry {
		Uint32 hash;
		Entry *next;
		Pair pair;

		Entry(Uint32 p_hash, const K &p_key, const V &p_data) :
				hash(p_hash), next(nullptr), pair(p_key, p_data) {}
	};

private:
	Entry **hash_table = nullptr;
	Uint8 hash_table_power = 0;
	int elements = 0;

	// A missing key has no value to hand back. A null dereference or a
	// reference into freed memory would crash or corrupt, so the failed read
	// gets a default value kept for that purpose, reset on every use so that
	// nothing written through a returned reference survives.
	static V &_neutral() {
		static V neutral;
		neutral = V();
		return neutral;
	}

	Uint32 _mask() const { return (1u << hash_table_power) - 1; }

	bool _make_hash_table() {
		if (hash_table) {
			return true;
		}
		const Uint32 buckets = 1u << BUCKET_POWER;
		hash_table = (Entry **)Memory::alloc_static(sizeof(Entry *) * buckets, "HashTable::Entry**");
		ERR_FAIL_COND_V(!hash_table, false, "!hash_table", "false");
		for (Uint32 i = 0; i < buckets; i++) {
			hash_table[i] = nullptr;
		}
		hash_table_power = BUCKET_POWER;
		return true;
	}

	void _free_hash_table() {
		Memory::free_static(hash_table);
		hash_table = nullptr;
		hash_table_power = 0;
		elements = 0;
	}

	Entry *_find(const K &p_key, Uint32 p_hash) const {
		if (!hash_table) {
			return nullptr;
		}
		for (Entry *e = hash_table[p_hash & _mask()]; e; e = e->next) {
			if (e->hash == p_hash && e->pair.key == p_key) {
				return e;
			}
		}
		return nullptr;
	}

	// Puts a new entry at the head of its chain.
	Entry *_insert(const K &p_key, Uint32 p_hash, const V &p_value) {
		if (!_make_hash_table()) {
			return nullptr;
		}
		Entry *e = memnew(Entry(p_hash, p_key, p_value));
		if (!e && elements == 0) {
			_free_hash_table();
		}
		ERR_FAIL_COND_V(!e, nullptr, "!e", "__null");
		Uint32 index = p_hash & _mask();
		e->next = hash_table[index];
		hash_table[index] = e;
		elements++;
		return e;
	}

	void _copy_from(const Table &p_from) {
		if (!p_from.hash_table) {
			return;
		}
		// Chains are rebuilt in their own order, so the copy iterates as the
		// original does.
		const Uint32 buckets = 1u << p_from.hash_table_power;
		for (Uint32 i = 0; i < buckets; i++) {
			Entry **tail = nullptr;
			for (const Entry *src = p_from.hash_table[i]; src; src = src->next) {
				if (!_make_hash_table()) {
					return;
				}
				Entry *e = memnew(Entry(src->hash, src->pair.key, src->pair.data));
				if (!e && elements == 0) {
					_free_hash_table();
				}
				ERR_FAIL_COND(!e, "!e");
				if (!tail) {
					tail = &hash_table[src->hash & _mask()];
				}
				*tail = e;
				tail = &e->next;
				elements++;
			}
		}
	}

public:
	void set(const K &p_key, const V &p_value) {
		Uint32 h = Hasher::hash(p_key);
		Entry *e = _find(p_key, h);
		if (e) {
			e->pair.data = p_value;
			return;
		}
		_insert(p_key, h, p_value);
	}

	void set(const Pair &p_pair) { set(p_pair.key, p_pair.data); }

	// The value of the key for writing; a missing key is inserted with a
	// default value first.
	V &operator[](const K &p_key) {
		Uint32 h = Hasher::hash(p_key);
		Entry *e = _find(p_key, h);
		if (!e) {
			e = _insert(p_key, h, V());
			if (!e) {
				return _neutral();
			}
		}
		return e->pair.data;
	}

	bool has(const K &p_key) const {
		return hash_table && _find(p_key, Hasher::hash(p_key));
	}

	const V &get(const K &p_key) const {
		Entry *res = hash_table ? _find(p_key, Hasher::hash(p_key)) : nullptr;
		ERR_FAIL_COND_V(!res, _neutral(), "!res", "*res");
		return res->pair.data;
	}

	Entry *get_entry(const K &p_key) {
		return hash_table ? _find(p_key, Hasher::hash(p_key)) : nullptr;
	}

	const Entry *get_entry(const K &p_key) const {
		return hash_table ? _find(p_key, Hasher::hash(p_key)) : nullptr;
	}

	V *getptr(const K &p_key) {
		Entry *e = get_entry(p_key);
		return e ? &e->pair.data : nullptr;
	}

	// The same lookup for a caller that keeps the key's hash (as the hasher
	// gives it) instead of hashing the key again.
	V *getptr_hashed(const K &p_key, Uint32 p_hash) {
		Entry *e = hash_table ? _find(p_key, p_hash) : nullptr;
		return e ? &e->pair.data : nullptr;
	}

	const V *getptr(const K &p_key) const {
		const Entry *e = get_entry(p_key);
		return e ? &e->pair.data : nullptr;
	}

	// Returns whether the key was there.
	bool erase(const K &p_key) {
		if (!hash_table) {
			return false;
		}
		Uint32 h = Hasher::hash(p_key);
		Entry **link = &hash_table[h & _mask()];
		while (*link) {
			Entry *e = *link;
			if (e->hash == h && e->pair.key == p_key) {
				*link = e->next;
				memdelete(e);
				elements--;
				if (elements == 0) {
					_free_hash_table();
				}
				return true;
			}
			link = &e->next;
		}
		return false;
	}

	void clear() {
		if (!hash_table) {
			return;
		}
		const Uint32 buckets = 1u << hash_table_power;
		for (Uint32 i = 0; i < buckets; i++) {
			Entry *e = hash_table[i];
			while (e) {
				Entry *following = e->next;
				memdelete(e);
				e = following;
			}
			hash_table[i] = nullptr;
		}
		_free_hash_table();
	}

	int size() const { return elements; }
	bool empty() const { return elements == 0; }

	// Iteration: null gives the first key, a key gives the one after it, and
	// the last key gives null.
	const K *next(const K *p_key) const {
		if (!hash_table) {
			return nullptr;
		}
		const Uint32 buckets = 1u << hash_table_power;
		Uint32 index = 0;
		if (p_key) {
			Uint32 h = Hasher::hash(*p_key);
			const Entry *e = _find(*p_key, h);
			ERR_FAIL_COND_V(!e, nullptr, "!e", "false");
			if (e->next) {
				return &e->next->pair.key;
			}
			index = (h & _mask()) + 1;
		}
		for (; index < buckets; index++) {
			if (hash_table[index]) {
				return &hash_table[index]->pair.key;
			}
		}
		return nullptr;
	}

	Table() {}
	Table(const Table &p_from) { _copy_from(p_from); }
	Table &operator=(const Table &p_from) {
		if (this != &p_from) {
			clear();
			_copy_from(p_from);
		}
		return *this;
	}
	~Table() { clear(); }
};

#endif

// The binary form of a Variant: a type byte, then the payload of the kind.
// Every serializer's add_variant and get_variant forward here.

#include <climits>

#include "fileio/deserializer.h"
#include "fileio/serializer.h"
#include "os/memory.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iapi_persist.h"
#include "types/variant.h"
#include "types/variant_binary.h"

namespace {

enum ObjectMarker {
	MARKER_NULL = 0,
	MARKER_ID = 1,
	MARKER_INLINE = 2,
	// Only read: an object to be loaded on demand.
	MARKER_ON_DEMAND_ID = 3
};

// Variant arrays and inline objects may nest this deep in what is read;
// deeper records are refused instead of exhausting the stack.
const int MAX_READ_NESTING = 64;

// Open variant arrays and inline objects of the reads on this thread.
thread_local int read_nesting = 0;

struct NestingLevel {
	NestingLevel() { read_nesting++; }
	~NestingLevel() { read_nesting--; }
};

// Records refused at the nesting bound on this thread, counted so that a
// stored object whose load failed under the bound is told from one that
// cannot be loaded.
thread_local uint32_t nesting_refusals = 0;

// Whether one more variant array or object would pass the nesting bound;
// reported and counted when it would.
bool nesting_full() {
	if (read_nesting < MAX_READ_NESTING) {
		return false;
	}
	nesting_refusals++;
	ERR_PRINT("Condition ' read_nesting>=MAX_READ_NESTING ' failed. returned: ERR_INVALID_DATA");
	return true;
}

// Set while walk_variant reads on this thread: records are read and
// dropped, and the bulk of arrays and images is passed over unmade.
thread_local bool walking = false;
// Set while pass_over_object_stream walks on this thread: object records
// are passed over too (an ID read, an inline object's records walked)
// rather than refused, and nothing is loaded or made for them.
thread_local bool passing_objects = false;

// Names of the image formats in format order; "empty" is the empty image.
const char *const IMAGE_FORMAT_NAMES[] = {
	"grayscale",
	"grayscale_alpha",
	"rgb",
	"rgba",
	"indexed",
	"indexed_alpha",
};
const int IMAGE_FORMAT_COUNT = 6;
const char *const IMAGE_EMPTY_NAME = "empty";

// What a value's payload block takes in memory beyond its bytes: the
// allocator's record of the block.
const int64_t BLOCK_OVERHEAD = 16;
// What an array value holds besides its elements: the array object and its
// block's header, each in a block of its own.
const int64_t ARRAY_OVERHEAD = 64;
// What making an object of any type takes at the least: the object with its
// signals and property handlers, and the reference that holds it. A type
// whose creation takes more charges the rest itself when it reads its
// stream.
const int64_t INLINE_OBJECT_MEMORY = 1024;

// Asks the reader for the memory of a payload of type T, before it is made.
template <class T>
bool reserve_payload(Deserializer *p_deserializer) {
	return p_deserializer->reserve_memory((int64_t)sizeof(T) + BLOCK_OVERHEAD, 0);
}

// Whether p_count records of at least p_min_bytes each can still be in the
// stream. Readers that cannot tell what remains are trusted.
bool fits_in_stream(Deserializer *p_deserializer, uint32_t p_count, int64_t p_min_bytes) {
	int64_t remaining = p_deserializer->get_remaining_bytes();
	if (remaining < 0) {
		return true;
	}
	return (int64_t)p_count * p_min_bytes <= remaining;
}

// The element count, then the elements through p_write while the block is
// pinned.
template <class T, class F>
void write_array(Serializer *p_serializer, const DVector<T> &p_array, F p_write) {
	int n = p_array.size();
	p_serializer->add_uint32((uint32_t)n);
	DVectorRead<T> guard(p_array);
	const T *r = guard.ptr();
	if (r) {
		p_write(r, n);
	}
}

} // namespace

// --- Writing ---

void Variant::serialize(Serializer *p_serializer) const {
	p_serializer->add_uint8((uint8_t)_type);

	switch (_type) {
		case NIL:
			break;
		case BOOL:
			p_serializer->add_uint8(_data._bool ? 1 : 0);
			break;
		case INT:
			p_serializer->add_uint32((uint32_t)_data._int);
			break;
		case REAL:
			p_serializer->add_double(_data._real);
			break;
		case STRING:
			p_serializer->add_string(_str);
			break;
		case INT_ARRAY:
			write_array(p_serializer, *_payload<DVector<int> >(), [&](const int *r, int n) {
				p_serializer->add_uint32_array((const unsigned int *)r, n);
			});
			break;
		case REAL_ARRAY:
			write_array(p_serializer, *_payload<DVector<double> >(), [&](const double *r, int n) {
				p_serializer->add_double_array(r, n);
			});
			break;
		case STRING_ARRAY:
			write_array(p_serializer, *_payload<DVector<String> >(), [&](const String *r, int n) {
				for (int i = 0; i < n; i++) {
					p_serializer->add_string(r[i]);
				}
			});
			break;
		case BYTE_ARRAY:
			write_array(p_serializer, *_payload<DVector<Uint8> >(), [&](const Uint8 *r, int n) {
				p_serializer->add_uint8_array(r, n);
			});
			break;
		case VARIANT_ARRAY:
			write_array(p_serializer, *_payload<DVector<Variant> >(), [&](const Variant *r, int n) {
				for (int i = 0; i < n; i++) {
					p_serializer->add_variant(r[i]);
				}
			});
			break;
		case VECTOR3:
			p_serializer->add_vector3(*_payload<Vector3>());
			break;
		case MATRIX4:
			p_serializer->add_matrix4(*_payload<Matrix4>());
			break;
		case PLANE:
			p_serializer->add_plane(*_payload<Plane>());
			break;
		case RECT3:
			p_serializer->add_rect3(*_payload<Rect3>());
			break;
		case QUAT:
			p_serializer->add_quat(*_payload<Quat>());
			break;
		case COLOR:
			p_serializer->add_color(*_payload<Color>());
			break;
		case IMAGE: {
			const Image &image = *_payload<Image>();
			int format = (int)image.get_format();
			if (image.empty() || format < 0 || format >= IMAGE_FORMAT_COUNT) {
				p_serializer->add_string(IMAGE_EMPTY_NAME);
				break;
			}
			p_serializer->add_string(IMAGE_FORMAT_NAMES[format]);
			p_serializer->add_uint32((uint32_t)image.get_width());
			p_serializer->add_uint32((uint32_t)image.get_height());
			DVector<Uint8> pixels = image.get_data();
			int n = pixels.size();
			p_serializer->add_uint32((uint32_t)n);
			DVectorRead<Uint8> guard(pixels);
			const Uint8 *r = guard.ptr();
			if (r) {
				p_serializer->add_uint8_array(r, n);
			}
		} break;
		case IOBJ: {
			IObjRef ref = get_IOBJ();
			if (ref.is_null()) {
				p_serializer->add_uint8(MARKER_NULL);
				break;
			}
			int id = ref->get_ID();
			if (id != -1) {
				p_serializer->add_uint8(MARKER_ID);
				p_serializer->add_uint32((uint32_t)id);
				break;
			}
			// Not stored: written inline, which only reflective objects can be.
			IAPIRef iapi = ref;
			if (iapi.is_null()) {
				ERR_PRINT("INVALID IOBJ");
				p_serializer->add_uint8(MARKER_NULL);
				break;
			}
			if (IAPI::VisitMark::is_marked(iapi.ptr(), IAPI::VisitMark::WALK_SERIALIZE)) {
				// Written already further out in this record: writing it
				// again would never end.
				ERR_PRINT("Cyclic reference between unstored objects: written as a null reference.");
				p_serializer->add_uint8(MARKER_NULL);
				break;
			}
			IAPI::VisitMark mark(iapi.ptr(), IAPI::VisitMark::WALK_SERIALIZE);
			p_serializer->add_uint8(MARKER_INLINE);
			p_serializer->add_string(iapi->persist_as());
			iapi->serialize_creation_params(p_serializer);
			iapi->serialize(p_serializer, IAPI::USAGE_SERIALIZE);
		} break;
		case IOBJ_OD:
			p_serializer->add_uint8(MARKER_ID);
			p_serializer->add_uint32((uint32_t)_payload<IObjOnDemand>()->get_ID());
			break;
	}
}

// --- Reading ---

// The count of an array record, checked before anything is made for it.
// OK with the count; ERR_INVALID_DATA when the stream cannot hold it, or
// when the reader refuses the memory of its elements (p_element_memory
// bytes each, what they take in memory), which it reports itself. A count
// of 0, which no writer produces, is refused by create() and leaves NIL,
// and the record ends there.
static Error read_array_count(Variant &r_variant, Variant::Type p_kind, Deserializer *p_deserializer, int64_t p_min_element_bytes,
		int64_t p_element_memory, int &r_count) {
	uint32_t n = p_deserializer->get_uint32();
	if (n == 0 || n > (uint32_t)INT_MAX) {
		// Reports "p_len <= 0" and leaves NIL.
		r_variant.create(p_kind, (int)n);
		r_count = 0;
		// Elements that were never skipped follow a count above INT_MAX.
		return n == 0 ? OK : ERR_INVALID_DATA;
	}
	ERR_FAIL_COND_V(!fits_in_stream(p_deserializer, n, p_min_element_bytes), ERR_INVALID_DATA,
			"count*element_size>p_deserializer->get_remaining_bytes()", "ERR_INVALID_DATA");
	if (!p_deserializer->reserve_memory((int64_t)n * p_element_memory + ARRAY_OVERHEAD, 1)) {
		r_count = 0;
		return ERR_INVALID_DATA;
	}
	r_count = (int)n;
	return OK;
}

// Name and value pairs up to an empty name, each value read and dropped:
// creation parameters, and the body of a property stream.
static Error skip_pairs(Deserializer *p_deserializer) {
	String path = p_deserializer->get_string();
	while (path != "") {
		Variant value;
		Error err = p_deserializer->get_variant(value);
		if (err != OK) {
			return err;
		}
		path = p_deserializer->get_string();
	}
	return OK;
}

// The property stream of an object that is not made: the type name, then
// name and value pairs up to an empty name, each value read and dropped.
static Error skip_properties(Deserializer *p_deserializer) {
	p_deserializer->get_string();
	return skip_pairs(p_deserializer);
}

// An array record: the count, checked first (each element taking
// p_element_memory bytes in memory), then n elements read in place
// through p_read (an error from it stops the record: the stream is
// misaligned from there), then the array handed to p_set. The block stays
// locked, so it cannot move, while the elements are read into it.
//
// A walk makes no array: elements of p_fixed_bytes each (0: of varying
// length) are passed over, the others read one at a time through the same
// p_read and dropped.
template <class T, class R, class S>
static Error read_array(Variant &r_variant, Variant::Type p_kind, Deserializer *p_deserializer, int64_t p_min_element_bytes,
		int64_t p_element_memory, int64_t p_fixed_bytes, R p_read, S p_set) {
	int n = 0;
	Error err = read_array_count(r_variant, p_kind, p_deserializer, p_min_element_bytes, p_element_memory, n);
	if (err != OK || n == 0) {
		return err;
	}
	if (walking) {
		if (p_fixed_bytes > 0) {
			p_deserializer->skip_bytes((int64_t)n * p_fixed_bytes);
			return OK;
		}
		for (int i = 0; i < n && err == OK; i++) {
			T element = T();
			err = p_read(&element, 1);
		}
		return err;
	}
	DVector<T> a;
	if (a.resize(n) != OK) {
		return ERR_OUT_OF_MEMORY;
	}
	{
		DVectorWrite<T> guard(a);
		T *w = guard.ptr();
		if (w) {
			err = p_read(w, n);
		}
	}
	if (err != OK) {
		return err;
	}
	p_set(a);
	return OK;
}

// A value kind held in a block of its own: the reader is asked for its
// memory before it is read. A walk reads it and makes no block.
template <class T>
static Error read_payload(Variant &r_variant, Deserializer *p_deserializer, T (Deserializer::*p_get)(), void (Variant::*p_set)(const T &)) {
	if (!reserve_payload<T>(p_deserializer)) {
		return ERR_INVALID_DATA;
	}
	T value = (p_deserializer->*p_get)();
	if (!walking) {
		(r_variant.*p_set)(value);
	}
	return OK;
}

// The pixels of an image record after its format name: sizes, byte count
// (checked against the stream), bytes. The image checks that the sizes and
// the bytes agree.
static Error read_image_pixels(Variant &r_variant, Deserializer *p_deserializer, int p_format) {
	int width = (int)p_deserializer->get_uint32();
	int height = (int)p_deserializer->get_uint32();
	uint32_t byte_count = p_deserializer->get_uint32();
	ERR_FAIL_COND_V(byte_count > (uint32_t)INT_MAX || !fits_in_stream(p_deserializer, byte_count, 1), ERR_INVALID_DATA,
			"byte_count>p_deserializer->get_remaining_bytes()", "ERR_INVALID_DATA");
	if (!p_deserializer->reserve_memory((int64_t)byte_count + ARRAY_OVERHEAD + (int64_t)sizeof(Image) + BLOCK_OVERHEAD, 1)) {
		return ERR_INVALID_DATA;
	}
	if (walking) {
		p_deserializer->skip_bytes(byte_count);
		return OK;
	}
	DVector<Uint8> pixels;
	if (byte_count > 0) {
		if (pixels.resize((int)byte_count) != OK) {
			return ERR_OUT_OF_MEMORY;
		}
		DVectorWrite<Uint8> guard(pixels);
		Uint8 *w = guard.ptr();
		if (w) {
			p_deserializer->get_uint8_array(w, (int)byte_count);
		}
	}
	r_variant.set_image(Image(width, height, (Image::Format)p_format, pixels));
	return OK;
}

// An image record: its format's name ("empty" for the empty image), then
// its pixels.
static Error read_image(Variant &r_variant, Deserializer *p_deserializer) {
	String name = p_deserializer->get_string();
	if (name == IMAGE_EMPTY_NAME) {
		r_variant.set_image(Image());
		return OK;
	}
	for (int i = 0; i < IMAGE_FORMAT_COUNT; i++) {
		if (name == IMAGE_FORMAT_NAMES[i]) {
			return read_image_pixels(r_variant, p_deserializer, i);
		}
	}
	ERR_PRINT("Invalid Format");
	return ERR_INVALID_DATA;
}

// A stored object named by its ID. Refused before anything is loaded when
// the stream may not name stored objects; the reader that refused it
// reports the stream.
//
// The object is loaded at the read's first reference to it, paid for then
// as an inline object is, and shared by the read's later references, which
// pay for their reference alone (IAPI_Persist::ReadScope). An object that
// cannot be loaded (not stored, of a type nobody registered, data that
// does not read) is the null reference, as stored values written before it
// went missing expect, and the read goes on; its later references are not
// looked up again. Running out under the load (object records, memory, the
// nesting bound) ends the read there: what follows would be read without
// what ran out.
static Error read_object_id(Variant &r_variant, Deserializer *p_deserializer) {
	if (!p_deserializer->accepts_object_ids()) {
		return ERR_INVALID_DATA;
	}
	ERR_FAIL_COND_V(walking && !passing_objects, ERR_INVALID_DATA, "walking", "ERR_INVALID_DATA");
	int id = (int)p_deserializer->get_uint32();
	if (walking) {
		return OK;
	}
	if (!reserve_payload<IObjRef>(p_deserializer)) {
		return ERR_INVALID_DATA;
	}
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	ERR_FAIL_COND_V(!persist, ERR_UNCONFIGURED, "!IAPI_Persist::get_singleton()", "ERR_UNCONFIGURED");
	IAPIRef object;
	if (persist->find_reference(id, object) == IAPI_Persist::REFERENCE_NEW) {
		// Each stored object read loads the objects it names in turn: a
		// chain of them nests as deep as inline objects may.
		if (nesting_full()) {
			return ERR_INVALID_DATA;
		}
		NestingLevel level;
		if (!p_deserializer->reserve_memory(INLINE_OBJECT_MEMORY, 0)) {
			return ERR_INVALID_DATA;
		}
		const uint32_t refused_before = Memory::get_refused_requests();
		const uint32_t nesting_refused_before = nesting_refusals;
		object = persist->load_reference(id);
		if (object.is_null()) {
			ERR_FAIL_COND_V(Memory::get_refused_requests() != refused_before, ERR_OUT_OF_MEMORY, "Memory::get_refused_requests()!=refused_before",
					"ERR_OUT_OF_MEMORY");
			ERR_FAIL_COND_V(nesting_refusals != nesting_refused_before, ERR_INVALID_DATA, "nesting_refusals!=nesting_refused_before", "ERR_INVALID_DATA");
			persist->remember_missing(id);
		}
	}
	r_variant.set_IOBJ(IObjRef(object));
	return OK;
}

// A stored object named by its ID, to be loaded on demand; refused as
// read_object_id refuses.
static Error read_on_demand_id(Variant &r_variant, Deserializer *p_deserializer) {
	if (!p_deserializer->accepts_object_ids()) {
		return ERR_INVALID_DATA;
	}
	ERR_FAIL_COND_V(walking && !passing_objects, ERR_INVALID_DATA, "walking", "ERR_INVALID_DATA");
	int id = (int)p_deserializer->get_uint32();
	if (!walking) {
		r_variant.set_IOBJ_OD(IObjOnDemand(id));
	}
	return OK;
}

// An object written inline: its type's name, its creation parameters, then
// its property stream.
static Error read_inline_object(Variant &r_variant, Deserializer *p_deserializer) {
	if (nesting_full()) {
		return ERR_INVALID_DATA;
	}
	NestingLevel level;
	String type_name = p_deserializer->get_string();
	// Refused before its parameters are read: nothing of a type the stream
	// may not hold is made. The reader that refused it reports the stream.
	if (!p_deserializer->accepts_inline_type(type_name)) {
		return ERR_INVALID_DATA;
	}
	// A walk makes nothing: an object made here would read its own
	// records, and others, as a walk. A pass over a stored object's stream
	// walks the records of the object the reading would make.
	ERR_FAIL_COND_V(walking && !passing_objects, ERR_INVALID_DATA, "walking", "ERR_INVALID_DATA");
	if (walking) {
		Error err = skip_pairs(p_deserializer);
		return err != OK ? err : skip_properties(p_deserializer);
	}
	// The object is paid for before it is made, as every value is.
	if (!p_deserializer->reserve_memory(INLINE_OBJECT_MEMORY, 0)) {
		return ERR_INVALID_DATA;
	}
	Table<String, Variant> params;
	Error err = IAPI::deserialize_creation_params(p_deserializer, params);
	if (err != OK) {
		return err;
	}
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	ERR_FAIL_COND_V(!persist, ERR_UNCONFIGURED, "!IAPI_Persist::get_singleton()", "ERR_UNCONFIGURED");
	IAPIRef iapi = persist->instance_type(type_name, params);
	if (iapi.is_null() && persist->has_type(type_name)) {
		// The factory refused with its own report (a scene that instances
		// itself is cut where it re-enters): the record is read through and
		// the reference stays empty, so the object that holds it still
		// loads.
		err = skip_properties(p_deserializer);
		if (err != OK) {
			return err;
		}
		r_variant.set_IOBJ(IObjRef());
		return OK;
	}
	// A type nobody registered: what follows cannot be read.
	ERR_FAIL_COND_V(iapi.is_null(), ERR_BUG, "iapi.is_null()", "ERR_BUG");
	err = iapi->deserialize(p_deserializer);
	if (err != OK) {
		// The new object goes with its reference.
		return err;
	}
	r_variant.set_IOBJ(IObjRef(iapi));
	return OK;
}

// An object reference: its marker, then what the marker says follows. A
// reference to be loaded on demand (p_on_demand) holds nothing or an ID,
// never an inline object.
static Error read_object(Variant &r_variant, Deserializer *p_deserializer, bool p_on_demand) {
	uint8_t marker = p_deserializer->get_uint8();
	switch (marker) {
		case MARKER_NULL:
			if (p_on_demand) {
				r_variant.set_IOBJ_OD(IObjOnDemand());
			} else {
				r_variant.set_IOBJ(IObjRef());
			}
			return OK;
		case MARKER_ID:
			return p_on_demand ? read_on_demand_id(r_variant, p_deserializer) : read_object_id(r_variant, p_deserializer);
		case MARKER_INLINE:
			if (!p_on_demand) {
				return read_inline_object(r_variant, p_deserializer);
			}
			break;
		case MARKER_ON_DEMAND_ID:
			if (!p_on_demand) {
				return read_on_demand_id(r_variant, p_deserializer);
			}
			break;
		default:
			break;
	}
	// Nothing tells how long the payload is.
	ERR_PRINT("Invalid Variant Type");
	return ERR_INVALID_DATA;
}

Error Variant::deserialize(Deserializer *p_deserializer) {
	Deserializer *d = p_deserializer;
	// A value is one read, or a part of the read that holds it.
	IAPI_Persist::ReadScope read;
	switch (d->get_uint8()) {
		case NIL:
			// Leaves the variant as it was.
			return OK;
		case BOOL:
			set_bool(d->get_uint8() != 0);
			return OK;
		case INT:
			set_int((int)d->get_uint32());
			return OK;
		case REAL:
			set_real(d->get_double());
			return OK;
		case STRING:
			if (walking) {
				d->skip_string();
				return OK;
			}
			set_string(d->get_string());
			return OK;
		case VECTOR3:
			return read_payload(*this, d, &Deserializer::get_vector3, &Variant::set_vector3);
		case MATRIX4:
			return read_payload(*this, d, &Deserializer::get_matrix4, &Variant::set_matrix4);
		case PLANE:
			return read_payload(*this, d, &Deserializer::get_plane, &Variant::set_plane);
		case RECT3:
			return read_payload(*this, d, &Deserializer::get_rect3, &Variant::set_rect3);
		case QUAT:
			return read_payload(*this, d, &Deserializer::get_quat, &Variant::set_quat);
		case COLOR:
			return read_payload(*this, d, &Deserializer::get_color, &Variant::set_color);
		case INT_ARRAY:
			return read_array<int>(
					*this, INT_ARRAY, d, 4, sizeof(int), 4, [d](int *w, int n) { d->get_uint32_array((unsigned int *)w, n); return OK; },
					[this](const DVector<int> &a) { set_int_array(a); });
		case REAL_ARRAY:
			return read_array<double>(
					*this, REAL_ARRAY, d, 8, sizeof(double), 8, [d](double *w, int n) { d->get_double_array(w, n); return OK; },
					[this](const DVector<double> &a) { set_real_array(a); });
		case STRING_ARRAY:
			// Every string has at least its 4-byte count; the characters are
			// the reader's to count as it reads them.
			return read_array<String>(
					*this, STRING_ARRAY, d, 4, sizeof(String), 0,
					[d](String *w, int n) {
						for (int i = 0; i < n; i++) {
							if (walking) {
								d->skip_string();
							} else {
								w[i] = d->get_string();
							}
						}
						return OK;
					},
					[this](const DVector<String> &a) { set_string_array(a); });
		case BYTE_ARRAY:
			return read_array<Uint8>(
					*this, BYTE_ARRAY, d, 1, 1, 1, [d](Uint8 *w, int n) { d->get_uint8_array(w, n); return OK; },
					[this](const DVector<Uint8> &a) { set_byte_array(a); });
		case VARIANT_ARRAY:
			if (nesting_full()) {
				return ERR_INVALID_DATA;
			}
			// Every element has at least its type byte, and takes a whole
			// Variant in memory.
			return read_array<Variant>(
					*this, VARIANT_ARRAY, d, 1, sizeof(Variant), 0,
					[d](Variant *w, int n) {
						NestingLevel level;
						Error err = OK;
						for (int i = 0; i < n && err == OK; i++) {
							err = d->get_variant(w[i]);
						}
						return err;
					},
					[this](const DVector<Variant> &a) { set_variant_array(a); });
		case IMAGE:
			return read_image(*this, d);
		case IOBJ:
			return read_object(*this, d, false);
		case IOBJ_OD:
			return read_object(*this, d, true);
		default:
			// The length of what follows is unknown: the stream cannot be
			// read on.
			ERR_PRINT("Invalid Variant Type");
			return ERR_INVALID_DATA;
	}
}

// --- Walking ---

namespace {

struct Walk {
	bool outer;
	Walk() :
			outer(!walking) { walking = true; }
	~Walk() {
		if (outer) {
			walking = false;
		}
	}
};

// Object records passed over for as long as it lives, as they were before.
struct PassObjects {
	bool outer_walking;
	bool outer_passing;
	PassObjects() :
			outer_walking(walking), outer_passing(passing_objects) {
		walking = true;
		passing_objects = true;
	}
	~PassObjects() {
		walking = outer_walking;
		passing_objects = outer_passing;
	}
};

} // namespace

Error walk_variant(Deserializer *p_deserializer) {
	Walk walk;
	Variant dropped;
	return p_deserializer->get_variant(dropped);
}

Error pass_over_object_stream(Deserializer *p_deserializer) {
	PassObjects pass;
	return skip_properties(p_deserializer);
}

// The binary form of a Variant: a type byte, then the payload of the kind.
// Every serializer's add_variant and get_variant forward here.

#include <climits>

#include "fileio/deserializer.h"
#include "fileio/serializer.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iapi_persist.h"
#include "types/variant.h"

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
			const IObjRef &ref = *_payload<IObjRef>();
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

// The property stream of an inline record whose object was not made: the
// type name, then name and value pairs up to an empty name, each value read
// and dropped.
static Error skip_properties(Deserializer *p_deserializer) {
	p_deserializer->get_string();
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

Error Variant::deserialize(Deserializer *p_deserializer) {
	uint8_t type = p_deserializer->get_uint8();

	switch (type) {
		case NIL:
			// Leaves the variant as it was.
			return OK;
		case BOOL: {
			bool value = p_deserializer->get_uint8() != 0;
			set_bool(value);
		}
			return OK;
		case INT: {
			int value = (int)p_deserializer->get_uint32();
			set_int(value);
		}
			return OK;
		case REAL: {
			double value = p_deserializer->get_double();
			set_real(value);
		}
			return OK;
		case STRING: {
			String value = p_deserializer->get_string();
			set_string(value);
		}
			return OK;
		case INT_ARRAY: {
			int n = 0;
			Error err = read_array_count(*this, INT_ARRAY, p_deserializer, 4, sizeof(int), n);
			if (err != OK || n == 0) {
				return err;
			}
			DVector<int> a;
			if (a.resize(n) != OK) {
				return ERR_OUT_OF_MEMORY;
			}
			{
				DVectorWrite<int> guard(a);
				int *w = guard.ptr();
				if (w) {
					p_deserializer->get_uint32_array((unsigned int *)w, n);
				}
			}
			set_int_array(a);
		}
			return OK;
		case REAL_ARRAY: {
			int n = 0;
			Error err = read_array_count(*this, REAL_ARRAY, p_deserializer, 8, sizeof(double), n);
			if (err != OK || n == 0) {
				return err;
			}
			DVector<double> a;
			if (a.resize(n) != OK) {
				return ERR_OUT_OF_MEMORY;
			}
			{
				DVectorWrite<double> guard(a);
				double *w = guard.ptr();
				if (w) {
					p_deserializer->get_double_array(w, n);
				}
			}
			set_real_array(a);
		}
			return OK;
		case STRING_ARRAY: {
			int n = 0;
			// Every string has at least its 4-byte count; the characters are
			// the reader's to count as it reads them.
			Error err = read_array_count(*this, STRING_ARRAY, p_deserializer, 4, sizeof(String), n);
			if (err != OK || n == 0) {
				return err;
			}
			DVector<String> a;
			if (a.resize(n) != OK) {
				return ERR_OUT_OF_MEMORY;
			}
			{
				DVectorWrite<String> guard(a);
				String *w = guard.ptr();
				if (w) {
					for (int i = 0; i < n; i++) {
						w[i] = p_deserializer->get_string();
					}
				}
			}
			set_string_array(a);
		}
			return OK;
		case BYTE_ARRAY: {
			int n = 0;
			Error err = read_array_count(*this, BYTE_ARRAY, p_deserializer, 1, 1, n);
			if (err != OK || n == 0) {
				return err;
			}
			DVector<Uint8> a;
			if (a.resize(n) != OK) {
				return ERR_OUT_OF_MEMORY;
			}
			{
				DVectorWrite<Uint8> guard(a);
				Uint8 *w = guard.ptr();
				if (w) {
					p_deserializer->get_uint8_array(w, n);
				}
			}
			set_byte_array(a);
		}
			return OK;
		case VARIANT_ARRAY: {
			ERR_FAIL_COND_V(read_nesting >= MAX_READ_NESTING, ERR_INVALID_DATA, "read_nesting>=MAX_READ_NESTING", "ERR_INVALID_DATA");
			int n = 0;
			// Every element has at least its type byte, and takes a whole
			// Variant in memory.
			Error err = read_array_count(*this, VARIANT_ARRAY, p_deserializer, 1, sizeof(Variant), n);
			if (err != OK || n == 0) {
				return err;
			}
			DVector<Variant> a;
			if (a.resize(n) != OK) {
				return ERR_OUT_OF_MEMORY;
			}
			NestingLevel level;
			// The block stays locked (so it cannot move) while the elements
			// are read into it in place.
			{
				DVectorWrite<Variant> guard(a);
				Variant *w = guard.ptr();
				if (w) {
					for (int i = 0; i < n && err == OK; i++) {
						err = p_deserializer->get_variant(w[i]);
					}
				}
			}
			if (err != OK) {
				// The stream is misaligned from here: stop at the first error.
				return err;
			}
			set_variant_array(a);
		}
			return OK;
		case VECTOR3: {
			if (!reserve_payload<Vector3>(p_deserializer)) {
				return ERR_INVALID_DATA;
			}
			Vector3 value = p_deserializer->get_vector3();
			set_vector3(value);
		}
			return OK;
		case MATRIX4: {
			if (!reserve_payload<Matrix4>(p_deserializer)) {
				return ERR_INVALID_DATA;
			}
			Matrix4 value = p_deserializer->get_matrix4();
			set_matrix4(value);
		}
			return OK;
		case PLANE: {
			if (!reserve_payload<Plane>(p_deserializer)) {
				return ERR_INVALID_DATA;
			}
			Plane value = p_deserializer->get_plane();
			set_plane(value);
		}
			return OK;
		case RECT3: {
			if (!reserve_payload<Rect3>(p_deserializer)) {
				return ERR_INVALID_DATA;
			}
			Rect3 value = p_deserializer->get_rect3();
			set_rect3(value);
		}
			return OK;
		case QUAT: {
			if (!reserve_payload<Quat>(p_deserializer)) {
				return ERR_INVALID_DATA;
			}
			Quat value = p_deserializer->get_quat();
			set_quat(value);
		}
			return OK;
		case COLOR: {
			if (!reserve_payload<Color>(p_deserializer)) {
				return ERR_INVALID_DATA;
			}
			Color value = p_deserializer->get_color();
			set_color(value);
		}
			return OK;
		case IMAGE: {
			String name = p_deserializer->get_string();
			if (name == IMAGE_EMPTY_NAME) {
				set_image(Image());
				return OK;
			}
			int format = -1;
			for (int i = 0; i < IMAGE_FORMAT_COUNT; i++) {
				if (name == IMAGE_FORMAT_NAMES[i]) {
					format = i;
					break;
				}
			}
			if (format < 0) {
				ERR_PRINT("Invalid Format");
				return ERR_INVALID_DATA;
			}
			int width = (int)p_deserializer->get_uint32();
			int height = (int)p_deserializer->get_uint32();
			uint32_t byte_count = p_deserializer->get_uint32();
			ERR_FAIL_COND_V(byte_count > (uint32_t)INT_MAX || !fits_in_stream(p_deserializer, byte_count, 1), ERR_INVALID_DATA,
					"byte_count>p_deserializer->get_remaining_bytes()", "ERR_INVALID_DATA");
			if (!p_deserializer->reserve_memory((int64_t)byte_count + ARRAY_OVERHEAD + (int64_t)sizeof(Image) + BLOCK_OVERHEAD, 1)) {
				return ERR_INVALID_DATA;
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
			// The image checks that the sizes and the bytes agree.
			set_image(Image(width, height, (Image::Format)format, pixels));
		}
			return OK;
		case IOBJ: {
			uint8_t marker = p_deserializer->get_uint8();
			switch (marker) {
				case MARKER_NULL:
					set_IOBJ(IObjRef());
					return OK;
				case MARKER_ID: {
					// Refused before anything is loaded; the reader that refused
					// it reports the stream.
					if (!p_deserializer->accepts_object_ids()) {
						return ERR_INVALID_DATA;
					}
					int id = (int)p_deserializer->get_uint32();
					IAPI_Persist *persist = IAPI_Persist::get_singleton();
					IAPIRef object;
					if (persist) {
						object = persist->load(id, IAPIRef());
					} else {
						ERR_REPORT_COND("!IAPI_Persist::get_singleton()");
					}
					set_IOBJ(IObjRef(object));
				}
					return OK;
				case MARKER_INLINE: {
					ERR_FAIL_COND_V(read_nesting >= MAX_READ_NESTING, ERR_INVALID_DATA, "read_nesting>=MAX_READ_NESTING", "ERR_INVALID_DATA");
					NestingLevel level;
					String type_name = p_deserializer->get_string();
					// Refused before its parameters are read: nothing of a type
					// the stream may not hold is made. The reader that refused
					// it reports the stream.
					if (!p_deserializer->accepts_inline_type(type_name)) {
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
						// The factory refused with its own report (a scene that
						// instances itself is cut where it re-enters): the record
						// is read through and the reference stays empty, so the
						// object that holds it still loads.
						err = skip_properties(p_deserializer);
						if (err != OK) {
							return err;
						}
						set_IOBJ(IObjRef());
						return OK;
					}
					// A type nobody registered: what follows cannot be read.
					ERR_FAIL_COND_V(iapi.is_null(), ERR_BUG, "iapi.is_null()", "ERR_BUG");
					err = iapi->deserialize(p_deserializer);
					if (err != OK) {
						// The new object goes with its reference.
						return err;
					}
					set_IOBJ(IObjRef(iapi));
				}
					return OK;
				case MARKER_ON_DEMAND_ID: {
					if (!p_deserializer->accepts_object_ids()) {
						return ERR_INVALID_DATA;
					}
					int id = (int)p_deserializer->get_uint32();
					set_IOBJ_OD(IObjOnDemand(id));
				}
					return OK;
				default:
					// Nothing tells how long the payload is.
					ERR_PRINT("Invalid Variant Type");
					return ERR_INVALID_DATA;
			}
		}
		case IOBJ_OD: {
			uint8_t marker = p_deserializer->get_uint8();
			switch (marker) {
				case MARKER_NULL:
					set_IOBJ_OD(IObjOnDemand());
					return OK;
				case MARKER_ID: {
					if (!p_deserializer->accepts_object_ids()) {
						return ERR_INVALID_DATA;
					}
					int id = (int)p_deserializer->get_uint32();
					set_IOBJ_OD(IObjOnDemand(id));
				}
					return OK;
				default:
					ERR_PRINT("Invalid Variant Type");
					return ERR_INVALID_DATA;
			}
		}
		default:
			// The length of what follows is unknown: the stream cannot be
			// read on.
			ERR_PRINT("Invalid Variant Type");
			return ERR_INVALID_DATA;
	}
}

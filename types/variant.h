#ifndef TYPES_VARIANT_H
#define TYPES_VARIANT_H

#include <cstdint>

#include "types/dvector.h"
#include "types/iapi/iobj_on_demand.h"
#include "types/iapi/iref.h"
#include "types/image/color.h"
#include "types/image/image.h"
#include "types/math/matrix4.h"
#include "types/math/plane.h"
#include "types/math/quat.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

class Serializer;
class Deserializer;

// The one tagged value of the engine: properties, script arguments,
// settings and stored values all travel as a Variant.
//
// Booleans, integers and reals live inline; every other kind except the
// string is a payload of its own on the static pool, owned by this variant
// alone. Arrays and image pixels are copy-on-write blocks: copies of a
// variant share them until one side writes.
class Variant {
public:
	enum Type : int32_t {
		NIL = 0,
		BOOL = 1,
		INT = 2,
		REAL = 3,
		STRING = 4,
		INT_ARRAY = 20,
		REAL_ARRAY = 21,
		STRING_ARRAY = 22,
		BYTE_ARRAY = 23,
		VARIANT_ARRAY = 24,
		VECTOR3 = 40,
		MATRIX4 = 41,
		PLANE = 42,
		RECT3 = 43,
		AABB = 43,
		QUAT = 44,
		COLOR = 50,
		IMAGE = 70,
		IOBJ = 100,
		IOBJ_OD = 101,
	};

	// The most elements create() gives an array kind: the work and memory
	// of one call stay bounded whoever asks (a script among them).
	enum {
		MAX_ARRAY_LEN = 1 << 24
	};

	// What the writable element operator gives: element p_idx of a variant
	// array, read with get() (or by making a Variant of it) and replaced by
	// assigning to it. The elements live in a movable block, so this stands
	// for the element instead of being a reference to it; use it at once,
	// while the variant it came from is alive.
	class Element {
		friend class Variant;
		Variant *owner; // null: the access failed and reads give NIL
		int index;

		Element(Variant *p_owner, int p_index) :
				owner(p_owner), index(p_index) {}

	public:
		Variant get() const;
		// Replaces the element; the array is made private first when it is
		// shared. After a failed access the value is dropped.
		Element &operator=(const Variant &p_value);
		Element &operator=(const Element &p_other);
		Element(const Element &) = default;
	};

private:
	Type _type;
	union Data {
		Uint8 _bool;
		int32_t _int;
		double _real;
		void *_ptr;
	} _data;
	String _str;

	static_assert(sizeof(Data) == 8, "the inline value is eight bytes");

	static bool _is_inline(Type p_type) { return (uint32_t)p_type <= (uint32_t)REAL; }

	template <class T>
	T *_payload() const { return static_cast<T *>(_data._ptr); }
	// Makes a payload copy of p_value and takes it as kind p_type; stays NIL
	// when the static pool has no memory for it.
	template <class T>
	void _take(Type p_type, const T &p_value);
	// IOBJ: a reference to an object takes a payload copy of it; the null
	// reference takes none, so that values holding many of them (stored
	// objects that are missing) cost no block each.
	void _take_reference(const IObjRef &p_iobj);
	// Array kinds: a new handle sharing p_array's block.
	template <class T>
	void _take_array(Type p_type, const DVector<T> &p_array);
	template <class T>
	void _create_array(Type p_type, int p_len);

	// Moves p_from's content here (this must be NIL); p_from becomes NIL.
	void _take_over(Variant &p_from);
	void _init_signed(long long p_value);
	void _init_unsigned(unsigned long long p_value);

	static Variant &_static_variant();

public:
	// --- Construction ---
	Variant() :
			_type(NIL) { _data._ptr = nullptr; }
	Variant(bool p_bool);
	Variant(signed char p_int);
	Variant(unsigned char p_int);
	Variant(short p_int);
	Variant(unsigned short p_int);
	Variant(int p_int);
	Variant(unsigned int p_int);
	// The 64-bit integers keep their low 32 bits and report values that do
	// not fit a signed 32-bit integer. long and unsigned long are 64-bit
	// here and follow the same rules, so that int64_t and size_t arguments
	// have an exact match.
	Variant(long p_int);
	Variant(unsigned long p_int);
	Variant(long long p_int);
	Variant(unsigned long long p_int);
	Variant(float p_real);
	Variant(double p_real);
	Variant(const String &p_string);
	Variant(const char *p_string);
	Variant(const wchar_t *p_string);
	Variant(const Vector3 &p_vector);
	Variant(const Matrix4 &p_matrix);
	Variant(const Plane &p_plane);
	Variant(const Rect3 &p_rect);
	Variant(const Quat &p_quat);
	Variant(const Color &p_color);
	Variant(const Image &p_image);
	// A null reference gives an IOBJ holding it, not NIL.
	Variant(const IObjRef &p_iobj);
	// References to subclasses are held as references to IObj.
	template <class T>
	Variant(const IRef<T> &p_ref) :
			Variant(IObjRef(p_ref)) {}
	Variant(const IObjOnDemand &p_iobj_od);
	Variant(Type p_type, int p_len = 0);
	Variant(const Element &p_element);
	// NIL, BOOL, INT and REAL have nothing to release: copies and release
	// of them stay inline.
	Variant(const Variant &p_variant) :
			_type(NIL) {
		if (_is_inline(p_variant._type)) {
			_type = p_variant._type;
			_data = p_variant._data;
		} else {
			_data._ptr = nullptr;
			set_variant(p_variant);
		}
	}
	~Variant() {
		if (!_is_inline(_type)) {
			clear();
		}
	}

	// --- Copying and release ---
	void set_variant(const Variant &p_variant);
	Variant &operator=(const Variant &p_variant) {
		if (_is_inline(_type) && _is_inline(p_variant._type)) {
			_type = p_variant._type;
			_data = p_variant._data;
		} else {
			set_variant(p_variant);
		}
		return *this;
	}
	void clear();
	// Clears, then gives the default content of the kind; array kinds get
	// p_len elements and refuse a length below 1 or above MAX_ARRAY_LEN.
	void create(Type p_type, int p_len = 0);

	// --- Kind and size ---
	Type get_type() const { return _type; }
	bool is_nil() const { return _type == NIL; }
	// Elements of an array kind, 0 for any other.
	int size() const;
	static String get_type_string(Type p_type);

	// --- Setters: clear, then as the matching constructor ---
	void set_bool(bool p_bool);
	void set_int(int p_int);
	void set_real(double p_real);
	void set_string(const String &p_string);
	void set_vector3(const Vector3 &p_vector);
	void set_matrix4(const Matrix4 &p_matrix);
	void set_plane(const Plane &p_plane);
	void set_rect3(const Rect3 &p_rect);
	void set_quat(const Quat &p_quat);
	void set_color(const Color &p_color);
	void set_image(const Image &p_image);
	void set_IOBJ(const IObjRef &p_iobj);
	void set_IOBJ_OD(const IObjOnDemand &p_iobj_od);
	// The variant shares the given array's block (no element is copied).
	void set_int_array(const DVector<int> &p_array);
	void set_real_array(const DVector<double> &p_array);
	void set_string_array(const DVector<String> &p_array);
	void set_byte_array(const DVector<Uint8> &p_array);
	void set_variant_array(const DVector<Variant> &p_array);

	// --- Typed getters: never change the variant ---
	bool get_bool() const;
	int get_int() const;
	double get_real() const;
	String get_string() const;
	// Arrays share the variant's block; writing through them copies it
	// first, so the variant never changes through a returned array.
	DVector<int> get_int_array() const;
	DVector<double> get_real_array() const;
	DVector<String> get_string_array() const;
	DVector<Uint8> get_byte_array() const;
	DVector<Variant> get_variant_array() const;
	Vector3 get_vector3() const;
	Matrix4 get_matrix4() const;
	Plane get_plane() const;
	Rect3 get_rect3() const;
	Quat get_quat() const;
	Color get_color() const;
	Image get_image() const;
	IObjRef get_IOBJ() const;
	IObjOnDemand get_IOBJ_OD() const;

	// --- Conversions: the same results as the getters ---
	operator bool() const { return get_bool(); }
	operator signed char() const { return (signed char)get_int(); }
	operator unsigned char() const { return (unsigned char)get_int(); }
	operator short() const { return (short)get_int(); }
	operator unsigned short() const { return (unsigned short)get_int(); }
	operator int() const { return get_int(); }
	operator unsigned int() const { return (unsigned int)get_int(); }
	operator long() const { return get_int(); }
	operator unsigned long() const { return (unsigned long)get_int(); }
	operator long long() const { return get_int(); }
	operator unsigned long long() const { return (unsigned long long)get_int(); }
	operator float() const { return (float)get_real(); }
	operator double() const { return get_real(); }
	operator String() const { return get_string(); }
	operator Vector3() const { return get_vector3(); }
	operator Matrix4() const { return get_matrix4(); }
	operator Plane() const { return get_plane(); }
	operator Rect3() const { return get_rect3(); }
	operator Quat() const { return get_quat(); }
	operator Color() const { return get_color(); }
	operator Image() const { return get_image(); }
	operator IObjRef() const { return get_IOBJ(); }
	operator IObjOnDemand() const { return get_IOBJ_OD(); }

	// --- Elements of the array kinds ---
	int array_get_int(int p_idx) const;
	void array_set_int(int p_idx, int p_value);
	double array_get_real(int p_idx) const;
	void array_set_real(int p_idx, double p_value);
	String array_get_string(int p_idx) const;
	void array_set_string(int p_idx, const String &p_value);
	Uint8 array_get_byte(int p_idx) const;
	void array_set_byte(int p_idx, Uint8 p_value);
	// Any array kind, as a variant.
	Variant array_get(int p_idx) const;
	// Any array kind, converted to the element type.
	void array_set(int p_idx, const Variant &p_value);
	Variant operator[](int p_idx) const { return array_get(p_idx); }
	// Variant arrays only.
	Element operator[](int p_idx);

	// --- Binary form ---
	// Writes one record: the type byte, then the payload of the kind.
	void serialize(Serializer *p_serializer) const;
	// Reads one record into this variant. OK; ERR_INVALID_DATA when the
	// record cannot be read (unknown type byte or marker, a count larger
	// than what remains, nesting too deep, an unknown image format), after
	// which the stream is not aligned to a record any more; ERR_BUG when an
	// inline object's type cannot be instanced. On an error the variant
	// keeps what it held.
	Error deserialize(Deserializer *p_deserializer);

	// Scripts may call these; there is no text syntax for values.
	String textualize() const { return String(); }
	void parse(const String &p_text) { (void)p_text; }
};

#endif

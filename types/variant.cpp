/*
 * Implements a tagged value whose _type decides which storage counts: the inline number in _data,
 * the text in _str, or a heap payload behind _data._ptr. Constructors and setters bring the value
 * to NIL first, then let the _take family allocate a payload and record its kind, so a failed
 * allocation leaves NIL. clear() is the counterpart that deletes the payload under its exact type.
 * Getters check the kind, report a mismatch and hand back a default. Arrays share blocks between
 * copies, so element writes go through DVector's set, and Element stands in for one slot of a
 * variant array.
 */
#include "types/variant.h"

#include <cmath>
#include <type_traits>

// --- Payloads ---

template <class T>
void Variant::_take(Type p_type, const T &p_value) {
	// The variant must be NIL on entry: the pointer is overwritten without releasing what it held,
	// so a payload still owned here would leak. Kind and pointer are set together and only after
	// the allocation check, which is why a failure leaves a valid NIL.
	T *payload = memnew(T(p_value));
	// A variant never points at a payload that does not exist.
	ERR_FAIL_COND(!payload, "!payload");
	_data._ptr = payload;
	_type = p_type;
}

// A null reference is stored as kind IOBJ with a null pointer. That makes IOBJ the one payload
// kind whose pointer may be null, so clear() and get_IOBJ() test it before use.
void Variant::_take_reference(const IObjRef &p_iobj) {
	if (p_iobj.is_null()) {
		_data._ptr = nullptr;
		_type = IOBJ;
		return;
	}
	_take(IOBJ, p_iobj);
}

// Gives this variant its own DVector handle and points it at the block of p_array, so the cost
// does not grow with the length. Like _take, it expects a NIL variant and leaves it NIL when it
// fails.
template <class T>
void Variant::_take_array(Type p_type, const DVector<T> &p_array) {
	DVector<T> *payload = memnew(DVector<T>);
	ERR_FAIL_COND(!payload, "!payload");
	payload->reference(p_array);
	if (payload->size() == 0) {
		// The block could not be shared; an array kind is never empty.
		memdelete(payload);
		return;
	}
	_data._ptr = payload;
	_type = p_type;
}

// Builds a new array of p_len elements for create(), which has already cleared the variant and
// checked the length. T must be the element type that belongs to p_type, because clear() and the
// getters cast the pointer back according to the kind alone.
template <class T>
void Variant::_create_array(Type p_type, int p_len) {
	DVector<T> *payload = memnew(DVector<T>);
	ERR_FAIL_COND(!payload, "!payload");
	if (payload->resize(p_len) != OK) {
		// The array reported why; stay NIL rather than hold a short array.
		memdelete(payload);
		return;
	}
	// Numbers are left unset by the array; class elements are default-made.
	if constexpr (std::is_arithmetic<T>::value) {
		DVectorWrite<T> w(*payload);
		T *elems = w.ptr();
		if (elems) {
			for (int i = 0; i < p_len; i++) {
				elems[i] = 0;
			}
		}
	}
	_data._ptr = payload;
	_type = p_type;
}

// --- Construction ---

void Variant::_init_signed(long long p_value) {
	_type = INT;
	// Clears all eight bytes before the four-byte integer is written, since copies move the whole
	// union and not just the active member.
	_data._ptr = nullptr;
	if (p_value < INT32_MIN || p_value > INT32_MAX) {
		ERR_PRINT("Value too large!");
	}
	// Going through unsigned types keeps the low 32 bits. For example 4294967297 (2^32 + 1) is
	// reported and stored as 1, and -2147483649 is reported and stored as 2147483647.
	_data._int = (int32_t)(uint32_t)(unsigned long long)p_value;
}

void Variant::_init_unsigned(unsigned long long p_value) {
	_type = INT;
	_data._ptr = nullptr;
	// The limit is the signed maximum, because the value is stored in a signed integer: 3000000000
	// is reported and becomes 3000000000 - 4294967296 = -1294967296.
	if (p_value > (unsigned long long)INT32_MAX) {
		ERR_PRINT("Value too large!");
	}
	_data._int = (int32_t)(uint32_t)p_value;
}

// The constructors that delegate to a setter start as NIL because the setter calls clear(), which
// switches on _type; an unset kind could make it delete a garbage pointer.
Variant::Variant(bool p_bool) :
		_type(NIL) {
	_data._ptr = nullptr;
	set_bool(p_bool);
}

Variant::Variant(signed char p_int) :
		_type(NIL) {
	_data._ptr = nullptr;
	set_int(p_int);
}

Variant::Variant(unsigned char p_int) :
		_type(NIL) {
	_data._ptr = nullptr;
	set_int(p_int);
}

Variant::Variant(short p_int) :
		_type(NIL) {
	_data._ptr = nullptr;
	set_int(p_int);
}

Variant::Variant(unsigned short p_int) :
		_type(NIL) {
	_data._ptr = nullptr;
	set_int(p_int);
}

Variant::Variant(int p_int) :
		_type(INT) {
	_data._ptr = nullptr;
	_data._int = p_int;
}

Variant::Variant(unsigned int p_int) :
		_type(NIL) {
	_data._ptr = nullptr;
	// The bits are kept and nothing is reported here, unlike the 64-bit constructors: 4294967295
	// is stored as -1.
	set_int((int)p_int);
}

Variant::Variant(long p_int) {
	_init_signed(p_int);
}

Variant::Variant(unsigned long p_int) {
	_init_unsigned(p_int);
}

Variant::Variant(long long p_int) {
	_init_signed(p_int);
}

Variant::Variant(unsigned long long p_int) {
	_init_unsigned(p_int);
}

Variant::Variant(float p_real) :
		_type(NIL) {
	_data._ptr = nullptr;
	set_real(p_real);
}

Variant::Variant(double p_real) :
		_type(NIL) {
	_data._ptr = nullptr;
	set_real(p_real);
}

// Text lives in _str and not in a payload, so the pointer stays null and no allocation through
// _take is involved.
Variant::Variant(const String &p_string) :
		_type(STRING), _str(p_string) {
	_data._ptr = nullptr;
}

Variant::Variant(const char *p_string) :
		_type(STRING), _str(p_string) {
	_data._ptr = nullptr;
}

Variant::Variant(const wchar_t *p_string) :
		_type(STRING), _str(p_string) {
	_data._ptr = nullptr;
}

// This and the following payload constructors set NIL and a null pointer first, which is the state
// _take requires and the state that remains if it fails.
Variant::Variant(const Vector3 &p_vector) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(VECTOR3, p_vector);
}

Variant::Variant(const Matrix4 &p_matrix) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(MATRIX4, p_matrix);
}

Variant::Variant(const Plane &p_plane) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(PLANE, p_plane);
}

Variant::Variant(const Rect3 &p_rect) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(RECT3, p_rect);
}

Variant::Variant(const Quat &p_quat) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(QUAT, p_quat);
}

Variant::Variant(const Color &p_color) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(COLOR, p_color);
}

Variant::Variant(const Image &p_image) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(IMAGE, p_image);
}

Variant::Variant(const IObjRef &p_iobj) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take_reference(p_iobj);
}

Variant::Variant(const IObjOnDemand &p_iobj_od) :
		_type(NIL) {
	_data._ptr = nullptr;
	_take(IOBJ_OD, p_iobj_od);
}

Variant::Variant(Type p_type, int p_len) :
		_type(NIL) {
	_data._ptr = nullptr;
	// create() may refuse the length, in which case the new variant is NIL and not of the
	// requested kind.
	create(p_type, p_len);
}

Variant::Variant(const Element &p_element) :
		_type(NIL) {
	_data._ptr = nullptr;
	// get() returns a copy of the element, so the new variant does not depend on the array
	// afterwards; an element from a failed access gives NIL.
	set_variant(p_element.get());
}

// --- Copying and release ---

void Variant::_take_over(Variant &p_from) {
	// Ownership of the payload moves with the pointer, without an allocation. Resetting p_from to
	// NIL is what keeps its destructor from deleting the same payload a second time.
	_type = p_from._type;
	_data = p_from._data;
	_str = p_from._str;
	p_from._type = NIL;
	p_from._data._ptr = nullptr;
	p_from._str = String();
}

// Replaces the content with a copy of p_variant: inline kinds copy the union, array kinds share
// the block through a new handle, and the other payload kinds get a payload of their own.
void Variant::set_variant(const Variant &p_variant) {
	// Without this test a self-assignment would clear the value and then copy the resulting NIL.
	if (&p_variant == this) {
		return;
	}
	if (_type == IOBJ || _type == IOBJ_OD || _type == VARIANT_ARRAY) {
		// Releasing these may destroy objects, and the source may live in
		// one of them: copy it before the old content goes.
		Variant copy(p_variant);
		clear();
		_take_over(copy);
		return;
	}
	// The other kinds are released directly, which avoids the intermediate copy and its second
	// payload.
	clear();
	switch (p_variant._type) {
		// Nothing to copy; the clear above already left NIL.
		case NIL:
			break;
		case BOOL:
		case INT:
		case REAL:
			_data = p_variant._data;
			_type = p_variant._type;
			break;
		case STRING:
			_str = p_variant._str;
			_type = STRING;
			break;
		case INT_ARRAY:
			_take_array(INT_ARRAY, *p_variant._payload<DVector<int>>());
			break;
		case REAL_ARRAY:
			_take_array(REAL_ARRAY, *p_variant._payload<DVector<double>>());
			break;
		case STRING_ARRAY:
			_take_array(STRING_ARRAY, *p_variant._payload<DVector<String>>());
			break;
		case BYTE_ARRAY:
			_take_array(BYTE_ARRAY, *p_variant._payload<DVector<Uint8>>());
			break;
		case VARIANT_ARRAY:
			_take_array(VARIANT_ARRAY, *p_variant._payload<DVector<Variant>>());
			break;
		case VECTOR3:
			_take(VECTOR3, *p_variant._payload<Vector3>());
			break;
		case MATRIX4:
			_take(MATRIX4, *p_variant._payload<Matrix4>());
			break;
		case PLANE:
			_take(PLANE, *p_variant._payload<Plane>());
			break;
		case RECT3:
			_take(RECT3, *p_variant._payload<Rect3>());
			break;
		case QUAT:
			_take(QUAT, *p_variant._payload<Quat>());
			break;
		case COLOR:
			_take(COLOR, *p_variant._payload<Color>());
			break;
		case IMAGE:
			_take(IMAGE, *p_variant._payload<Image>());
			break;
		case IOBJ:
			// get_IOBJ() turns a null pointer into a null reference, so a stored null stays an
			// IOBJ here as well and no payload pointer is followed.
			_take_reference(p_variant.get_IOBJ());
			break;
		case IOBJ_OD:
			_take(IOBJ_OD, *p_variant._payload<IObjOnDemand>());
			break;
		// Reached for a kind outside the cases above. The variant stays NIL, so a new kind needs a
		// case here as well as in clear(), create() and the text functions.
		default:
			ERR_PRINT("BUG: Forgot something?");
			break;
	}
}

// Releases the content and leaves NIL. Since _ptr is a void pointer, each case has to name the
// type the payload was created with; a wrong one would run the wrong destructor.
void Variant::clear() {
	switch (_type) {
		case NIL:
		case BOOL:
		case INT:
		case REAL:
			break;
		case STRING:
			// Keeps the rule that _str is empty for every kind except STRING. create() relies on
			// it to make an empty string just by setting the kind.
			_str = String();
			break;
		case INT_ARRAY:
			memdelete(_payload<DVector<int>>());
			break;
		case REAL_ARRAY:
			memdelete(_payload<DVector<double>>());
			break;
		case STRING_ARRAY:
			memdelete(_payload<DVector<String>>());
			break;
		case BYTE_ARRAY:
			memdelete(_payload<DVector<Uint8>>());
			break;
		case VARIANT_ARRAY:
			memdelete(_payload<DVector<Variant>>());
			break;
		case VECTOR3:
			memdelete(_payload<Vector3>());
			break;
		case MATRIX4:
			memdelete(_payload<Matrix4>());
			break;
		case PLANE:
			memdelete(_payload<Plane>());
			break;
		case RECT3:
			memdelete(_payload<Rect3>());
			break;
		case QUAT:
			memdelete(_payload<Quat>());
			break;
		case COLOR:
			memdelete(_payload<Color>());
			break;
		case IMAGE:
			memdelete(_payload<Image>());
			break;
		case IOBJ:
			// A null reference was stored without a payload.
			if (_data._ptr) {
				memdelete(_payload<IObjRef>());
			}
			break;
		case IOBJ_OD:
			memdelete(_payload<IObjOnDemand>());
			break;
	}
	// Done for the inline kinds too, so that no old number stays behind in the union and a second
	// clear() does nothing.
	_type = NIL;
	_data._ptr = nullptr;
}

// The old content goes first, so a refused length or a failed allocation leaves NIL and not the
// previous value. p_len matters to the array kinds alone.
void Variant::create(Type p_type, int p_len) {
	clear();
	switch (p_type) {
		case NIL:
			break;
		case BOOL:
			set_bool(false);
			break;
		case INT:
			set_int(0);
			break;
		case REAL:
			set_real(0.0);
			break;
		case STRING:
			_type = STRING;
			break;
		case INT_ARRAY:
			// The default p_len of 0 is refused too, so an array kind always has to be asked for
			// with an explicit length.
			ERR_FAIL_COND(p_len <= 0, "p_len <= 0");
			ERR_FAIL_COND(p_len > MAX_ARRAY_LEN, "p_len > MAX_ARRAY_LEN");
			_create_array<int>(INT_ARRAY, p_len);
			break;
		case REAL_ARRAY:
			ERR_FAIL_COND(p_len <= 0, "p_len <= 0");
			ERR_FAIL_COND(p_len > MAX_ARRAY_LEN, "p_len > MAX_ARRAY_LEN");
			_create_array<double>(REAL_ARRAY, p_len);
			break;
		case STRING_ARRAY:
			ERR_FAIL_COND(p_len <= 0, "p_len <= 0");
			ERR_FAIL_COND(p_len > MAX_ARRAY_LEN, "p_len > MAX_ARRAY_LEN");
			_create_array<String>(STRING_ARRAY, p_len);
			break;
		case BYTE_ARRAY:
			ERR_FAIL_COND(p_len <= 0, "p_len <= 0");
			ERR_FAIL_COND(p_len > MAX_ARRAY_LEN, "p_len > MAX_ARRAY_LEN");
			_create_array<Uint8>(BYTE_ARRAY, p_len);
			break;
		case VARIANT_ARRAY:
			ERR_FAIL_COND(p_len <= 0, "p_len <= 0");
			ERR_FAIL_COND(p_len > MAX_ARRAY_LEN, "p_len > MAX_ARRAY_LEN");
			_create_array<Variant>(VARIANT_ARRAY, p_len);
			break;
		case VECTOR3:
			_take(VECTOR3, Vector3());
			break;
		case MATRIX4:
			_take(MATRIX4, Matrix4());
			break;
		case PLANE:
			_take(PLANE, Plane());
			break;
		case RECT3:
			_take(RECT3, Rect3());
			break;
		case QUAT:
			_take(QUAT, Quat());
			break;
		case COLOR:
			_take(COLOR, Color());
			break;
		case IMAGE:
			_take(IMAGE, Image());
			break;
		case IOBJ:
			// Gives a null reference of kind IOBJ, which is_nil() does not count as nil.
			_take_reference(IObjRef());
			break;
		case IOBJ_OD:
			_take(IOBJ_OD, IObjOnDemand());
			break;
		default:
			ERR_PRINT("Forgot something?");
			break;
	}
}

// --- Kind and size ---

int Variant::size() const {
	switch (_type) {
		case INT_ARRAY:
			return _payload<DVector<int>>()->size();
		case REAL_ARRAY:
			return _payload<DVector<double>>()->size();
		case STRING_ARRAY:
			return _payload<DVector<String>>()->size();
		case BYTE_ARRAY:
			return _payload<DVector<Uint8>>()->size();
		case VARIANT_ARRAY:
			return _payload<DVector<Variant>>()->size();
		// A STRING also gives 0 here, since the count covers array elements and not characters.
		default:
			return 0;
	}
}

// Names the kind, not the value: NIL is "void" here, while get_string() gives "<nil>".
String Variant::get_type_string(Type p_type) {
	switch (p_type) {
		case NIL:
			return "void";
		case BOOL:
			return "bool";
		case INT:
			return "int";
		case REAL:
			return "real_t";
		case STRING:
			return "String";
		case INT_ARRAY:
			return "int[]";
		case REAL_ARRAY:
			return "real_t[]";
		case STRING_ARRAY:
			return "String[]";
		case BYTE_ARRAY:
			return "byte[]";
		case VARIANT_ARRAY:
			return "Variant[]";
		case VECTOR3:
			return "Vector3";
		case MATRIX4:
			return "Matrix4";
		case PLANE:
			return "Plane";
		// AABB has the same enum value, 43, so this case names both; a separate AABB case would
		// not compile.
		case RECT3:
			return "Rect3";
		case QUAT:
			return "Quat";
		case COLOR:
			return "Color";
		case IMAGE:
			return "Image";
		case IOBJ:
			return "IObj";
		case IOBJ_OD:
			return "IObjOnDemand";
	}
	// A number outside the enum gives an empty name without a report.
	return "";
}

// --- Setters ---

// Each takes its value before the clear: releasing the old content may
// destroy objects, and the value given may live in one of them.

void Variant::set_bool(bool p_bool) {
	clear();
	_type = BOOL;
	// Stored as exactly 1 or 0 in a byte of the union.
	_data._bool = p_bool ? 1 : 0;
}

void Variant::set_int(int p_int) {
	clear();
	_type = INT;
	_data._int = p_int;
}

void Variant::set_real(double p_real) {
	clear();
	_type = REAL;
	_data._real = p_real;
}

void Variant::set_string(const String &p_string) {
	// Also p_string may be this variant's own text.
	String text = p_string;
	clear();
	_type = STRING;
	_str = text;
}

void Variant::set_vector3(const Vector3 &p_vector) {
	Vector3 value = p_vector;
	clear();
	_take(VECTOR3, value);
}

void Variant::set_matrix4(const Matrix4 &p_matrix) {
	Matrix4 value = p_matrix;
	clear();
	_take(MATRIX4, value);
}

void Variant::set_plane(const Plane &p_plane) {
	Plane value = p_plane;
	clear();
	_take(PLANE, value);
}

void Variant::set_rect3(const Rect3 &p_rect) {
	Rect3 value = p_rect;
	clear();
	_take(RECT3, value);
}

void Variant::set_quat(const Quat &p_quat) {
	Quat value = p_quat;
	clear();
	_take(QUAT, value);
}

void Variant::set_color(const Color &p_color) {
	Color value = p_color;
	clear();
	_take(COLOR, value);
}

void Variant::set_image(const Image &p_image) {
	Image value = p_image;
	clear();
	_take(IMAGE, value);
}

void Variant::set_IOBJ(const IObjRef &p_iobj) {
	IObjRef ref = p_iobj;
	clear();
	// Goes through _take_reference and not _take, so that setting a null reference costs no
	// payload.
	_take_reference(ref);
}

void Variant::set_IOBJ_OD(const IObjOnDemand &p_iobj_od) {
	IObjOnDemand od = p_iobj_od;
	clear();
	_take(IOBJ_OD, od);
}

// The array setters share the given block. They refuse an empty array the
// way create refuses a length below 1.
void Variant::set_int_array(const DVector<int> &p_array) {
	// The local handle keeps the block in use across the clear, even when the given array shares
	// the block this variant is about to release.
	DVector<int> array = p_array;
	clear();
	// Tested after the clear, so refusing an empty array leaves NIL and the previous value is
	// gone. The other array setters follow the same order.
	ERR_FAIL_COND(array.size() <= 0, "p_len <= 0");
	_take_array(INT_ARRAY, array);
}

void Variant::set_real_array(const DVector<double> &p_array) {
	DVector<double> array = p_array;
	clear();
	ERR_FAIL_COND(array.size() <= 0, "p_len <= 0");
	_take_array(REAL_ARRAY, array);
}

void Variant::set_string_array(const DVector<String> &p_array) {
	DVector<String> array = p_array;
	clear();
	ERR_FAIL_COND(array.size() <= 0, "p_len <= 0");
	_take_array(STRING_ARRAY, array);
}

void Variant::set_byte_array(const DVector<Uint8> &p_array) {
	DVector<Uint8> array = p_array;
	clear();
	ERR_FAIL_COND(array.size() <= 0, "p_len <= 0");
	_take_array(BYTE_ARRAY, array);
}

void Variant::set_variant_array(const DVector<Variant> &p_array) {
	DVector<Variant> array = p_array;
	clear();
	ERR_FAIL_COND(array.size() <= 0, "p_len <= 0");
	_take_array(VARIANT_ARRAY, array);
}

// --- Typed getters ---

// Truncation toward zero; reals outside the 32-bit range give its nearest
// end and NaN gives 0, rather than an undefined conversion.
static int _real_to_int(double p_real) {
	// Has to come before the range tests: comparisons with NaN are false, so it would pass both
	// and reach the cast.
	if (std::isnan(p_real)) {
		return 0;
	}
	// Both limits are exactly representable as doubles. 3e9 gives 2147483647 and -3e9 gives
	// -2147483648, while -3.9 passes both tests and the cast below makes it -3.
	if (p_real >= 2147483647.0) {
		return INT32_MAX;
	}
	if (p_real <= -2147483648.0) {
		return INT32_MIN;
	}
	return (int)p_real;
}

// Any non-zero number is true, so a REAL of 0.5 is true here although get_int() gives 0 for it.
// NIL is reported as incompatible, unlike in get_int().
bool Variant::get_bool() const {
	switch (_type) {
		case BOOL:
			return _data._bool != 0;
		case INT:
			return _data._int != 0;
		case REAL:
			return _data._real != 0.0;
		default:
			ERR_PRINT("Incompatible Types");
			return false;
	}
}

// NIL counts as 0 without a report. A STRING is not parsed; it is reported and gives 0.
int Variant::get_int() const {
	switch (_type) {
		case NIL:
			return 0;
		case BOOL:
			return _data._bool ? 1 : 0;
		case INT:
			return _data._int;
		case REAL:
			return _real_to_int(_data._real);
		default:
			ERR_PRINT("Incompatible Types");
			return 0;
	}
}

double Variant::get_real() const {
	switch (_type) {
		case BOOL:
			return _data._bool ? 1.0 : 0.0;
		case INT:
			// Exact, since a double holds every 32-bit integer.
			return _data._int;
		case REAL:
			return _data._real;
		default:
			ERR_PRINT("Incompatible Types");
			return 0.0;
	}
}

// The kind must match exactly: no array is converted into another element type, and a mismatch is
// reported and gives an empty array. The getters below follow the same pattern with their own
// defaults.
DVector<int> Variant::get_int_array() const {
	ERR_FAIL_COND_V(_type != INT_ARRAY, DVector<int>(), "_type!=INT_ARRAY", "DVector<int>()");
	return *_payload<DVector<int>>();
}

DVector<double> Variant::get_real_array() const {
	ERR_FAIL_COND_V(_type != REAL_ARRAY, DVector<double>(), "_type!=REAL_ARRAY", "DVector<double>()");
	return *_payload<DVector<double>>();
}

DVector<String> Variant::get_string_array() const {
	ERR_FAIL_COND_V(_type != STRING_ARRAY, DVector<String>(), "_type!=STRING_ARRAY", "DVector<String>()");
	return *_payload<DVector<String>>();
}

DVector<Uint8> Variant::get_byte_array() const {
	ERR_FAIL_COND_V(_type != BYTE_ARRAY, DVector<Uint8>(), "_type!=BYTE_ARRAY", "DVector<Uint8>()");
	return *_payload<DVector<Uint8>>();
}

DVector<Variant> Variant::get_variant_array() const {
	ERR_FAIL_COND_V(_type != VARIANT_ARRAY, DVector<Variant>(), "_type!=VARIANT_ARRAY", "DVector<Variant>()");
	return *_payload<DVector<Variant>>();
}

Vector3 Variant::get_vector3() const {
	ERR_FAIL_COND_V(_type != VECTOR3, Vector3(), "_type!=VECTOR3", "Vector3()");
	return *_payload<Vector3>();
}

Matrix4 Variant::get_matrix4() const {
	ERR_FAIL_COND_V(_type != MATRIX4, Matrix4(), "_type!=MATRIX4", "Matrix4()");
	return *_payload<Matrix4>();
}

Plane Variant::get_plane() const {
	ERR_FAIL_COND_V(_type != PLANE, Plane(), "_type!=PLANE", "Plane()");
	return *_payload<Plane>();
}

Rect3 Variant::get_rect3() const {
	ERR_FAIL_COND_V(_type != RECT3, Rect3(), "_type!=RECT3", "Rect3()");
	return *_payload<Rect3>();
}

Quat Variant::get_quat() const {
	ERR_FAIL_COND_V(_type != QUAT, Quat(), "_type!=QUAT", "Quat()");
	return *_payload<Quat>();
}

Color Variant::get_color() const {
	ERR_FAIL_COND_V(_type != COLOR, Color(), "_type!=COLOR", "Color()");
	return *_payload<Color>();
}

Image Variant::get_image() const {
	ERR_FAIL_COND_V(_type != IMAGE, Image(), "_type!=IMAGE", "Image()");
	return *_payload<Image>();
}

IObjRef Variant::get_IOBJ() const {
	// NIL is accepted as "no object" without a report; any other foreign kind is reported.
	if (_type == NIL) {
		return IObjRef();
	}
	ERR_FAIL_COND_V(_type != IOBJ, IObjRef(), "_type!=IOBJ", "IObjRef()");
	// The null pointer is the stored form of a null reference and must not be followed.
	return _data._ptr ? *_payload<IObjRef>() : IObjRef();
}

IObjOnDemand Variant::get_IOBJ_OD() const {
	ERR_FAIL_COND_V(_type != IOBJ_OD, IObjOnDemand(0), "_type!=IOBJ_OD", "ObjID()");
	return *_payload<IObjOnDemand>();
}

// --- Text form ---

static String _num(double p_num) {
	return String::num(p_num, -1);
}

// Elements of a number array between brackets, ", " between them.
template <class T>
static String _number_array_text(const DVector<T> &p_array) {
	String text = "(";
	int count = p_array.size();
	DVectorRead<T> r(p_array);
	const T *elems = r.ptr();
	if (elems) {
		for (int i = 0; i < count; i++) {
			if (i > 0) {
				text += ", ";
			}
			// The cast lets one template serve int, double and byte arrays; bytes come out as
			// numbers, not characters.
			text += _num((double)elems[i]);
		}
	}
	text += ")";
	return text;
}

// Works for every kind, with no incompatible type to report. Payload kinds are built from _num
// pieces, and array elements are read through a DVectorRead.
String Variant::get_string() const {
	switch (_type) {
		case NIL:
			return "<nil>";
		case BOOL:
			return _data._bool ? "true" : "false";
		case INT:
			return String::num(_data._int, 0);
		case REAL:
			return _num(_data._real);
		case STRING:
			return _str;
		case INT_ARRAY:
			return _number_array_text(*_payload<DVector<int>>());
		case REAL_ARRAY:
			return _number_array_text(*_payload<DVector<double>>());
		case BYTE_ARRAY:
			return _number_array_text(*_payload<DVector<Uint8>>());
		case STRING_ARRAY: {
			const DVector<String> &array = *_payload<DVector<String>>();
			String text = "{";
			int count = array.size();
			DVectorRead<String> r(array);
			const String *elems = r.ptr();
			if (elems) {
				for (int i = 0; i < count; i++) {
					if (i > 0) {
						text += ", ";
					}
					// Elements go in without quotes or escapes, so the two strings "a, b" and "c"
					// give "{a, b, c}", which cannot be split back reliably.
					text += elems[i];
				}
			}
			text += "}";
			return text;
		}
		case VARIANT_ARRAY: {
			const DVector<Variant> &array = *_payload<DVector<Variant>>();
			String text = "(";
			int count = array.size();
			DVectorRead<Variant> r(array);
			const Variant *elems = r.ptr();
			if (elems) {
				for (int i = 0; i < count; i++) {
					if (i > 0) {
						text += ", ";
					}
					// Recurses into nested arrays, so an array of NIL and true gives "(<nil>,
					// true)". It would not end for an array that contained its own block, which
					// the copies in array_set() and Element's assignment prevent.
					text += elems[i].get_string();
				}
			}
			text += ")";
			return text;
		}
		case VECTOR3: {
			const Vector3 &v = *_payload<Vector3>();
			return _num(v.x) + ", " + _num(v.y) + ", " + _num(v.z);
		}
		case MATRIX4: {
			// Row by row; the storage is column-major.
			const Matrix4 &m = *_payload<Matrix4>();
			String text;
			for (int row = 0; row < 4; row++) {
				for (int col = 0; col < 4; col++) {
					if (row > 0 || col > 0) {
						text += ", ";
					}
					// Row 1, column 2 reads elements[2 * 4 + 1], that is index 9. Sixteen numbers
					// follow each other with no mark between rows.
					text += _num(m.elements[col * 4 + row]);
				}
			}
			return text;
		}
		case PLANE: {
			const Plane &p = *_payload<Plane>();
			return _num(p.normal.x) + ", " + _num(p.normal.y) + ", " + _num(p.normal.z) + ", " + _num(p.d);
		}
		case RECT3: {
			const Rect3 &r = *_payload<Rect3>();
			// The colon separates the position from the size.
			return _num(r.pos.x) + ", " + _num(r.pos.y) + ", " + _num(r.pos.z) + ":" +
					_num(r.size.x) + ", " + _num(r.size.y) + ", " + _num(r.size.z);
		}
		case QUAT: {
			const Quat &q = *_payload<Quat>();
			return _num(q.x) + ", " + _num(q.y) + ", " + _num(q.z) + ", " + _num(q.w);
		}
		case COLOR: {
			const Color &c = *_payload<Color>();
			return _num(c.r) + ", " + _num(c.g) + ", " + _num(c.b) + ", " + _num(c.a);
		}
		case IMAGE: {
			const Image &img = *_payload<Image>();
			return "Image: " + _num(img.get_width()) + "x" + _num(img.get_height()) + "x" + _num((int)img.get_format());
		}
		case IOBJ: {
			IObjRef ref = get_IOBJ();
			// Covers the null reference before the object is asked for its type and ID.
			if (ref.is_null()) {
				return "<null IObj>";
			}
			return ref->get_type() + ":" + _num(ref->get_ID());
		}
		case IOBJ_OD:
			return "IObjOD: " + _num(_payload<IObjOnDemand>()->get_ID());
	}
	return String();
}

// --- Elements ---

int Variant::array_get_int(int p_idx) const {
	// The typed accessors check the kind only and pass the index on to DVector; they do not
	// convert, so an int array cannot be read with array_get_real().
	ERR_FAIL_COND_V(_type != INT_ARRAY, 0, "_type != INT_ARRAY", "0");
	return _payload<DVector<int>>()->get(p_idx);
}

void Variant::array_set_int(int p_idx, int p_value) {
	ERR_FAIL_COND(_type != INT_ARRAY, "_type != INT_ARRAY");
	// Other variants sharing the block keep their values, because a shared block is copied before
	// the write.
	_payload<DVector<int>>()->set(p_idx, p_value);
}

double Variant::array_get_real(int p_idx) const {
	ERR_FAIL_COND_V(_type != REAL_ARRAY, 0, "_type != REAL_ARRAY", "0");
	return _payload<DVector<double>>()->get(p_idx);
}

void Variant::array_set_real(int p_idx, double p_value) {
	ERR_FAIL_COND(_type != REAL_ARRAY, "_type != REAL_ARRAY");
	_payload<DVector<double>>()->set(p_idx, p_value);
}

String Variant::array_get_string(int p_idx) const {
	ERR_FAIL_COND_V(_type != STRING_ARRAY, "", "_type != STRING_ARRAY", "\"\"");
	return _payload<DVector<String>>()->get(p_idx);
}

void Variant::array_set_string(int p_idx, const String &p_value) {
	ERR_FAIL_COND(_type != STRING_ARRAY, "_type != STRING_ARRAY");
	_payload<DVector<String>>()->set(p_idx, p_value);
}

Uint8 Variant::array_get_byte(int p_idx) const {
	ERR_FAIL_COND_V(_type != BYTE_ARRAY, 0, "_type != BYTE_ARRAY", "0");
	return _payload<DVector<Uint8>>()->get(p_idx);
}

void Variant::array_set_byte(int p_idx, Uint8 p_value) {
	ERR_FAIL_COND(_type != BYTE_ARRAY, "_type != BYTE_ARRAY");
	_payload<DVector<Uint8>>()->set(p_idx, p_value);
}

Variant Variant::array_get(int p_idx) const {
	switch (_type) {
		case INT_ARRAY:
			return Variant(_payload<DVector<int>>()->get(p_idx));
		case BYTE_ARRAY:
			// Bytes come back as INT, as there is no byte kind for single values.
			return Variant((int)_payload<DVector<Uint8>>()->get(p_idx));
		case REAL_ARRAY:
			return Variant(_payload<DVector<double>>()->get(p_idx));
		case STRING_ARRAY:
			return Variant(_payload<DVector<String>>()->get(p_idx));
		case VARIANT_ARRAY:
			return _payload<DVector<Variant>>()->get(p_idx);
		default:
			ERR_REPORT_COND_V("_type != VARIANT_ARRAY && _type != INT_ARRAY && _type != BYTE_ARRAY && _type != REAL_ARRAY && _type != STRING_ARRAY",
					"Variant()");
			return Variant();
	}
}

void Variant::array_set(int p_idx, const Variant &p_value) {
	switch (_type) {
		case INT_ARRAY:
			// The value is converted by the getter, so an incompatible one, such as a string, is
			// reported and 0 is stored.
			_payload<DVector<int>>()->set(p_idx, p_value.get_int());
			break;
		case BYTE_ARRAY:
			// Keeps the low eight bits: 300 is stored as 44 and -1 as 255.
			_payload<DVector<Uint8>>()->set(p_idx, (Uint8)(p_value.get_int() & 0xFF));
			break;
		case REAL_ARRAY:
			_payload<DVector<double>>()->set(p_idx, p_value.get_real());
			break;
		case STRING_ARRAY:
			// Any kind can be stored, as its text; NIL becomes "<nil>".
			_payload<DVector<String>>()->set(p_idx, p_value.get_string());
			break;
		case VARIANT_ARRAY: {
			// A copy taken first: the value may be this variant itself or
			// share its block, and must not end up holding the block it is
			// stored in.
			Variant value = p_value;
			_payload<DVector<Variant>>()->set(p_idx, value);
		} break;
		default:
			ERR_REPORT_COND("_type != VARIANT_ARRAY && _type != INT_ARRAY && _type != BYTE_ARRAY && _type != REAL_ARRAY && _type != STRING_ARRAY");
			break;
	}
}

// Released (cleared) at process exit.
Variant &Variant::_static_variant() {
	// Built at the first call and left NIL, as the shared source for reads through an Element
	// without an owner.
	static Variant s_variant;
	return s_variant;
}

Variant::Element Variant::operator[](int p_idx) {
	_static_variant();
	// Both failures return an Element without an owner, so the caller can still read NIL from it
	// or assign to it without touching any array.
	ERR_FAIL_COND_V(_type != VARIANT_ARRAY, Element(nullptr, 0), "_type != VARIANT_ARRAY", "_static_variant");
	ERR_FAIL_INDEX_V(p_idx, size(), Element(nullptr, 0), "p_idx", "size()");
	// Keeps a pointer to this variant and not to the element, since a write may move the block.
	return Element(this, p_idx);
}

Variant Variant::Element::get() const {
	if (!owner) {
		return _static_variant();
	}
	// The kind is checked again because the variant may have been given other content after the
	// Element was made.
	ERR_FAIL_COND_V(owner->_type != VARIANT_ARRAY, Variant(), "owner->_type != VARIANT_ARRAY", "Variant()");
	return owner->_payload<DVector<Variant>>()->get(index);
}

Variant::Element &Variant::Element::operator=(const Variant &p_value) {
	// A failed access already reported; its value goes nowhere, so that the
	// fallback stays NIL for every later failed access.
	if (!owner) {
		return *this;
	}
	ERR_FAIL_COND_V(owner->_type != VARIANT_ARRAY, *this, "owner->_type != VARIANT_ARRAY", "*this");
	// The copy matters when an array is stored in itself. With v holding two NILs, v[0] = v makes
	// value share v's block, so set() copies the block before writing; v[0] then holds the old
	// two-NIL array and no block contains itself.
	Variant value = p_value;
	owner->_payload<DVector<Variant>>()->set(index, value);
	return *this;
}

// Copies the element's value, so v[0] = v[1] changes the array. A default assignment would only
// repoint this Element at the other slot and leave the array as it was.
Variant::Element &Variant::Element::operator=(const Element &p_other) {
	return *this = p_other.get();
}

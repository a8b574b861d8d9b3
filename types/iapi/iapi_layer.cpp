#include "types/iapi/iapi_layer.h"

#include "types/iapi/iref.h"

// The reflective reads are const, but asking the handlers is an emission:
// the signals themselves are not part of the object's observable state.
#define IAPI_LAYER_SIGNAL(m_signal) (const_cast<IAPI_Layer *>(this)->m_signal)

namespace {

// Holds the object for the length of one operation when references own it,
// so that a handler dropping the last reference cannot destroy a signal in
// the middle of its emission, nor the object under the rest of the
// operation; the object then goes when the operation ends. An object that
// no reference owns yet is left alone (a reference made here would take a
// record and run init).
class KeepAlive {
	IRef<IAPI_Layer> ref;

public:
	explicit KeepAlive(const IAPI_Layer *p_layer) :
			ref(WeakRef<IAPI_Layer>(const_cast<IAPI_Layer *>(p_layer))) {}
};

} // namespace

String IAPI_Layer::get_type() const {
	return "IAPI_Layer";
}

bool IAPI_Layer::is_type(String p_type) const {
	return p_type == "IAPI_Layer" || IAPI::is_type(p_type);
}

void IAPI_Layer::init() {
	init_signal.call();
}

void IAPI_Layer::predelete() {
	predelete_signal.call();
}

void IAPI_Layer::set(String p_path, const Variant &p_value) {
	KeepAlive keep(this);
	set_signal.call(p_path, p_value);
	property_changed_signal.call(p_path);
}

Variant IAPI_Layer::get(String p_path) const {
	KeepAlive keep(this);
	Variant result;
	IAPI_LAYER_SIGNAL(get_signal).call(p_path, result);
	return result;
}

void IAPI_Layer::get_property_list(List<IAPI::PropertyInfo> *p_list) const {
	KeepAlive keep(this);
	IAPI_LAYER_SIGNAL(get_property_list_signal).call(p_list);
}

IAPI::PropertyHint IAPI_Layer::get_property_hint(String p_path) const {
	KeepAlive keep(this);
	IAPI::PropertyHint hint;
	IAPI_LAYER_SIGNAL(get_property_hint_signal).call(p_path, hint);
	return hint;
}

Variant IAPI_Layer::call(String p_method, const List<Variant> &p_args) {
	KeepAlive keep(this);
	Variant result;
	method_call_signal.call(p_method, p_args, result);
	return result;
}

void IAPI_Layer::get_method_list(List<IAPI::MethodInfo> *p_list) const {
	KeepAlive keep(this);
	IAPI_LAYER_SIGNAL(get_method_list_signal).call(p_list);
}

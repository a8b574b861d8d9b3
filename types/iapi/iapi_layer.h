#ifndef TYPES_IAPI_IAPI_LAYER_H
#define TYPES_IAPI_IAPI_LAYER_H

#include "types/iapi/iapi.h"

// A reflective object whose operations are answered by handlers connected to
// signals rather than by overrides. Each class of a hierarchy connects its
// own handlers in its constructor, so the base class's handlers run first and
// properties, methods and start-up work accumulate level by level without any
// class calling its base's version:
//
//	Derived() {
//		set_signal.connect(this, &Derived::_set);
//		get_signal.connect(this, &Derived::_get);
//		get_property_list_signal.connect(this, &Derived::_get_property_list);
//	}
//
// Every handler gets the same out-value: one that does not know the path
// leaves it alone, and where several write it the last write stands, so a
// derived class can replace what its base answered. List handlers append.
class IAPI_Layer : public IAPI {
public:
	Signal<Method2<const String &, const Variant &> > set_signal;
	Signal<Method2<const String &, Variant &> > get_signal;
	Signal<Method1<List<IAPI::PropertyInfo> *> > get_property_list_signal;
	Signal<Method2<const String &, IAPI::PropertyHint &> > get_property_hint_signal;
	Signal<Method3<const String &, const List<Variant> &, Variant &> > method_call_signal;
	Signal<Method1<List<IAPI::MethodInfo> *> > get_method_list_signal;
	Signal<Method> init_signal;
	Signal<Method> predelete_signal;

	String get_type() const override;
	bool is_type(String p_type) const override;
	void init() override;
	void predelete() override;

	// Emits set_signal, then property_changed_signal with the path, whether
	// or not a handler took the value.
	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<IAPI::PropertyInfo> *p_list) const override;
	IAPI::PropertyHint get_property_hint(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_args) override;
	void get_method_list(List<IAPI::MethodInfo> *p_list) const override;

	IAPI_Layer() {}
	~IAPI_Layer() override {}
};

#endif

#ifndef TYPES_SIGNALS_METHOD_H
#define TYPES_SIGNALS_METHOD_H

#include <cstring>
#include <type_traits>
#include <utility>

#include "os/memory.h"
#include "types/signals/signal_target.h"

// A member-function call without its types: the object and the raw bytes of
// the pointer to member. Only the thunk that stored them reads them back, so
// methods on members of any class share one type.
struct MethodMarshall {
	// Pointers to member functions are two words on the ABIs we build for.
	enum {
		METHOD_BYTES = 2 * sizeof(void *)
	};

	void *instance;
	unsigned char method[METHOD_BYTES];

	MethodMarshall() :
			instance(nullptr) {
		memset(method, 0, sizeof(method));
	}

	// Same object and same member function.
	bool same_call(const MethodMarshall &p_other) const {
		return instance == p_other.instance && memcmp(method, p_other.method, sizeof(method)) == 0;
	}
};

// The argument types of a method type, for the signal that emits it.
template <class... P>
struct MethodArgs {};

// What a binder stores for a bound parameter type: the plain value. Naming it
// through this also keeps the bound value out of template deduction.
template <class T>
struct MethodBoundType {
	typedef typename std::remove_cv<typename std::remove_reference<T>::type>::type type;
};

// Interfaces of the custom callables a method may own instead of a plain
// member-function call, one per arity. A custom callable is made with the
// tagged new and destroyed with memdelete.

class Bind0to1_Base {
public:
	virtual SignalTarget *get_instance() const = 0;
	virtual void call() = 0;
	virtual Bind0to1_Base *copy() const = 0;
	virtual ~Bind0to1_Base() {}
};

template <class P1>
class Bind1to2_Base {
public:
	virtual SignalTarget *get_instance() const = 0;
	virtual void call(P1 p1) = 0;
	virtual Bind1to2_Base *copy() const = 0;
	virtual ~Bind1to2_Base() {}
};

template <class P1, class P2>
class Bind2to3_Base {
public:
	virtual SignalTarget *get_instance() const = 0;
	virtual void call(P1 p1, P2 p2) = 0;
	virtual Bind2to3_Base *copy() const = 0;
	virtual ~Bind2to3_Base() {}
};

template <class P1, class P2, class P3>
class Bind3to4_Base {
public:
	virtual SignalTarget *get_instance() const = 0;
	virtual void call(P1 p1, P2 p2, P3 p3) = 0;
	virtual Bind3to4_Base *copy() const = 0;
	virtual ~Bind3to4_Base() {}
};

template <class P1, class P2, class P3, class P4>
class Bind4to5_Base {
public:
	virtual SignalTarget *get_instance() const = 0;
	virtual void call(P1 p1, P2 p2, P3 p3, P4 p4) = 0;
	virtual Bind4to5_Base *copy() const = 0;
	virtual ~Bind4to5_Base() {}
};

template <class P1, class P2, class P3, class P4, class P5>
class Bind5to6_Base {
public:
	virtual SignalTarget *get_instance() const = 0;
	virtual void call(P1 p1, P2 p2, P3 p3, P4 p4, P5 p5) = 0;
	virtual Bind5to6_Base *copy() const = 0;
	virtual ~Bind5to6_Base() {}
};

template <class M, class L>
class SignalCommon;

// Stores how to call a member function with the arguments P.
template <class... P>
class MethodCall {
	template <class, class>
	friend class SignalCommon;

public:
	typedef void (*Thunk)(const MethodMarshall &, P...);

	// Restores the types of the object and of the member function and calls.
	template <class T, class M>
	static void call_func_template(const MethodMarshall &p_marshall, P... p) {
		M method = nullptr;
		memcpy((void *)&method, p_marshall.method, sizeof(M));
		(static_cast<T *>(p_marshall.instance)->*method)(std::forward<P>(p)...);
	}

protected:
	Thunk thunk;
	MethodMarshall marshall;
	SignalTarget *target;

	MethodCall() :
			thunk(nullptr), target(nullptr) {}

	template <class T, class M>
	MethodCall(T *p_instance, M p_method) :
			thunk(nullptr), target(nullptr) {
		static_assert(std::is_member_function_pointer<M>::value, "a method calls a member function");
		static_assert(sizeof(M) <= MethodMarshall::METHOD_BYTES, "member function pointer too large");
		marshall.instance = (void *)p_instance;
		memcpy(marshall.method, (const void *)&p_method, sizeof(M));
		if (p_instance) {
			target = static_cast<SignalTarget *>(p_instance);
			thunk = &call_func_template<T, M>;
		}
		// A method on no object keeps its identity (for the duplicate test)
		// but calls nothing.
	}

	void _call(P... p) const {
		if (thunk) {
			thunk(marshall, std::forward<P>(p)...);
		}
	}
};

// A method that can also own a custom callable C, which then replaces the
// plain call for every purpose.
template <class C, class... P>
class MethodCommon : public MethodCall<P...> {
	template <class, class>
	friend class SignalCommon;

	typedef MethodCall<P...> Base;

protected:
	C *custom;

	MethodCommon() :
			custom(nullptr) {}

	template <class T, class M>
	MethodCommon(T *p_instance, M p_method) :
			Base(p_instance, p_method), custom(nullptr) {}

	// Takes ownership of p_custom.
	explicit MethodCommon(C *p_custom) :
			custom(p_custom) {}

	MethodCommon(const MethodCommon &p_from) :
			Base(), custom(nullptr) {
		*this = p_from;
	}

	MethodCommon &operator=(const MethodCommon &p_from) {
		// Copy before letting go of the old callable, so that assigning a
		// method to itself keeps it intact.
		C *new_custom = p_from.custom ? p_from.custom->copy() : nullptr;
		C *old_custom = custom;
		if (new_custom) {
			this->thunk = nullptr;
			this->marshall = MethodMarshall();
		} else {
			this->thunk = p_from.thunk;
			this->marshall = p_from.marshall;
		}
		this->target = p_from.target;
		custom = new_custom;
		if (old_custom && old_custom != new_custom) {
			memdelete(old_custom);
		}
		return *this;
	}

	~MethodCommon() {
		clear();
	}

public:
	void call(P... p) const {
		if (custom) {
			custom->call(std::forward<P>(p)...);
		} else {
			this->_call(std::forward<P>(p)...);
		}
	}

	SignalTarget *get_instance() const {
		return custom ? custom->get_instance() : this->target;
	}

	void clear() {
		this->thunk = nullptr;
		this->target = nullptr;
		if (custom) {
			C *c = custom;
			custom = nullptr;
			memdelete(c);
		}
	}
};

template <class P1>
class Method1;
template <class P1, class P2>
class Method2;
template <class P1, class P2, class P3>
class Method3;
template <class P1, class P2, class P3, class P4>
class Method4;
template <class P1, class P2, class P3, class P4, class P5>
class Method5;
template <class P1, class P2, class P3, class P4, class P5, class P6>
class Method6;

template <class X>
class Bind0to1;
template <class P1, class X>
class Bind1to2;
template <class P1, class P2, class X>
class Bind2to3;
template <class P1, class P2, class P3, class X>
class Bind3to4;
template <class P1, class P2, class P3, class P4, class P5, class X>
class Bind5to6;

class Method : public MethodCommon<Bind0to1_Base> {
	typedef MethodCommon<Bind0to1_Base> Base;

public:
	typedef MethodArgs<> Args;

	Method() {}
	template <class T, class M>
	Method(T *p_instance, M p_method) :
			Base(p_instance, p_method) {}
	explicit Method(Bind0to1_Base *p_custom) :
			Base(p_custom) {}
	// Binds p_bound as the last argument of p_method.
	template <class X>
	Method(const Method1<X> &p_method, const typename MethodBoundType<X>::type &p_bound) :
			Base(new ("") Bind0to1<X>(p_method, p_bound)) {}
};

template <class P1>
class Method1 : public MethodCommon<Bind1to2_Base<P1>, P1> {
	typedef MethodCommon<Bind1to2_Base<P1>, P1> Base;

public:
	typedef MethodArgs<P1> Args;

	Method1() {}
	template <class T, class M>
	Method1(T *p_instance, M p_method) :
			Base(p_instance, p_method) {}
	explicit Method1(Bind1to2_Base<P1> *p_custom) :
			Base(p_custom) {}
	template <class X>
	Method1(const Method2<P1, X> &p_method, const typename MethodBoundType<X>::type &p_bound) :
			Base(new ("") Bind1to2<P1, X>(p_method, p_bound)) {}
};

template <class P1, class P2>
class Method2 : public MethodCommon<Bind2to3_Base<P1, P2>, P1, P2> {
	typedef MethodCommon<Bind2to3_Base<P1, P2>, P1, P2> Base;

public:
	typedef MethodArgs<P1, P2> Args;

	Method2() {}
	template <class T, class M>
	Method2(T *p_instance, M p_method) :
			Base(p_instance, p_method) {}
	explicit Method2(Bind2to3_Base<P1, P2> *p_custom) :
			Base(p_custom) {}
	template <class X>
	Method2(const Method3<P1, P2, X> &p_method, const typename MethodBoundType<X>::type &p_bound) :
			Base(new ("") Bind2to3<P1, P2, X>(p_method, p_bound)) {}
};

template <class P1, class P2, class P3>
class Method3 : public MethodCommon<Bind3to4_Base<P1, P2, P3>, P1, P2, P3> {
	typedef MethodCommon<Bind3to4_Base<P1, P2, P3>, P1, P2, P3> Base;

public:
	typedef MethodArgs<P1, P2, P3> Args;

	Method3() {}
	template <class T, class M>
	Method3(T *p_instance, M p_method) :
			Base(p_instance, p_method) {}
	explicit Method3(Bind3to4_Base<P1, P2, P3> *p_custom) :
			Base(p_custom) {}
	template <class X>
	Method3(const Method4<P1, P2, P3, X> &p_method, const typename MethodBoundType<X>::type &p_bound) :
			Base(new ("") Bind3to4<P1, P2, P3, X>(p_method, p_bound)) {}
};

// No binder makes a four-argument method out of a five-argument one; a
// custom callable can still be handed over directly.
template <class P1, class P2, class P3, class P4>
class Method4 : public MethodCommon<Bind4to5_Base<P1, P2, P3, P4>, P1, P2, P3, P4> {
	typedef MethodCommon<Bind4to5_Base<P1, P2, P3, P4>, P1, P2, P3, P4> Base;

public:
	typedef MethodArgs<P1, P2, P3, P4> Args;

	Method4() {}
	template <class T, class M>
	Method4(T *p_instance, M p_method) :
			Base(p_instance, p_method) {}
	explicit Method4(Bind4to5_Base<P1, P2, P3, P4> *p_custom) :
			Base(p_custom) {}
};

template <class P1, class P2, class P3, class P4, class P5>
class Method5 : public MethodCommon<Bind5to6_Base<P1, P2, P3, P4, P5>, P1, P2, P3, P4, P5> {
	typedef MethodCommon<Bind5to6_Base<P1, P2, P3, P4, P5>, P1, P2, P3, P4, P5> Base;

public:
	typedef MethodArgs<P1, P2, P3, P4, P5> Args;

	Method5() {}
	template <class T, class M>
	Method5(T *p_instance, M p_method) :
			Base(p_instance, p_method) {}
	explicit Method5(Bind5to6_Base<P1, P2, P3, P4, P5> *p_custom) :
			Base(p_custom) {}
	template <class X>
	Method5(const Method6<P1, P2, P3, P4, P5, X> &p_method, const typename MethodBoundType<X>::type &p_bound) :
			Base(new ("") Bind5to6<P1, P2, P3, P4, P5, X>(p_method, p_bound)) {}
};

// The widest method: nothing binds a seventh argument, so it never owns a
// custom callable.
template <class P1, class P2, class P3, class P4, class P5, class P6>
class Method6 : public MethodCall<P1, P2, P3, P4, P5, P6> {
	typedef MethodCall<P1, P2, P3, P4, P5, P6> Base;
	template <class, class>
	friend class SignalCommon;

	// Lets the signal's duplicate test treat every method type alike.
	static constexpr void *custom = nullptr;

public:
	typedef MethodArgs<P1, P2, P3, P4, P5, P6> Args;

	Method6() {}
	template <class T, class M>
	Method6(T *p_instance, M p_method) :
			Base(p_instance, p_method) {}

	void call(P1 p1, P2 p2, P3 p3, P4 p4, P5 p5, P6 p6) const {
		this->_call(std::forward<P1>(p1), std::forward<P2>(p2), std::forward<P3>(p3), std::forward<P4>(p4),
				std::forward<P5>(p5), std::forward<P6>(p6));
	}

	SignalTarget *get_instance() const { return this->target; }

	void clear() {
		this->thunk = nullptr;
		this->target = nullptr;
	}
};

// Binders: custom callables that call a method of one more argument, passing
// a fresh copy of a stored value as that last argument.
template <class Self, class B, class M, class X, class... P>
class BinderCommon : public B {
public:
	typedef typename MethodBoundType<X>::type Bound;

protected:
	Bound bound_arg;
	M method;

public:
	BinderCommon(const M &p_method, const Bound &p_bound) :
			bound_arg(p_bound), method(p_method) {}

	SignalTarget *get_instance() const override {
		return method.get_instance();
	}

	void call(P... p) override {
		// What a handler does to its copy never reaches the next call.
		Bound fresh(bound_arg);
		method.call(std::forward<P>(p)..., static_cast<X &&>(fresh));
	}

	B *copy() const override {
		return new ("") Self(static_cast<const Self &>(*this));
	}
};

template <class X>
class Bind0to1 : public BinderCommon<Bind0to1<X>, Bind0to1_Base, Method1<X>, X> {
	typedef BinderCommon<Bind0to1<X>, Bind0to1_Base, Method1<X>, X> Base;

public:
	Bind0to1(const Method1<X> &p_method, const typename Base::Bound &p_bound) :
			Base(p_method, p_bound) {}
};

template <class P1, class X>
class Bind1to2 : public BinderCommon<Bind1to2<P1, X>, Bind1to2_Base<P1>, Method2<P1, X>, X, P1> {
	typedef BinderCommon<Bind1to2<P1, X>, Bind1to2_Base<P1>, Method2<P1, X>, X, P1> Base;

public:
	Bind1to2(const Method2<P1, X> &p_method, const typename Base::Bound &p_bound) :
			Base(p_method, p_bound) {}
};

template <class P1, class P2, class X>
class Bind2to3 : public BinderCommon<Bind2to3<P1, P2, X>, Bind2to3_Base<P1, P2>, Method3<P1, P2, X>, X, P1, P2> {
	typedef BinderCommon<Bind2to3<P1, P2, X>, Bind2to3_Base<P1, P2>, Method3<P1, P2, X>, X, P1, P2> Base;

public:
	Bind2to3(const Method3<P1, P2, X> &p_method, const typename Base::Bound &p_bound) :
			Base(p_method, p_bound) {}
};

template <class P1, class P2, class P3, class X>
class Bind3to4 : public BinderCommon<Bind3to4<P1, P2, P3, X>, Bind3to4_Base<P1, P2, P3>, Method4<P1, P2, P3, X>, X, P1, P2, P3> {
	typedef BinderCommon<Bind3to4<P1, P2, P3, X>, Bind3to4_Base<P1, P2, P3>, Method4<P1, P2, P3, X>, X, P1, P2, P3> Base;

public:
	Bind3to4(const Method4<P1, P2, P3, X> &p_method, const typename Base::Bound &p_bound) :
			Base(p_method, p_bound) {}
};

template <class P1, class P2, class P3, class P4, class P5, class X>
class Bind5to6 : public BinderCommon<Bind5to6<P1, P2, P3, P4, P5, X>, Bind5to6_Base<P1, P2, P3, P4, P5>,
						 Method6<P1, P2, P3, P4, P5, X>, X, P1, P2, P3, P4, P5> {
	typedef BinderCommon<Bind5to6<P1, P2, P3, P4, P5, X>, Bind5to6_Base<P1, P2, P3, P4, P5>,
			Method6<P1, P2, P3, P4, P5, X>, X, P1, P2, P3, P4, P5>
			Base;

public:
	Bind5to6(const Method6<P1, P2, P3, P4, P5, X> &p_method, const typename Base::Bound &p_bound) :
			Base(p_method, p_bound) {}
};

#endif

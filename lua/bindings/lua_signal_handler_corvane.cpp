/*
 * Maps the registered name of a signal type to the function that knows its argument types and can
 * connect a Lua slot to it. Everything works on one static table: find_row searches it,
 * install_row fills in connectors for types of other modules, and connect_signal_internal looks up
 * the name and calls the connector found. A row without a connector refuses connections, so a
 * module has to install its rows before scripts connect to those signals.
 */
#include "lua/bindings/lua_signal_handler_corvane.h"

#include <cstdio>
#include <cstring>

#include "types/error_macros.h"

namespace {

typedef LuaSignalHandler__corvane H;

// One connectable signal type. Names are compared character by character, so even the space before
// the last bracket counts; alias is a second accepted spelling, or null.
struct Row {
	const char *name;
	const char *alias;
	H::Connector connect;
};

// The signal types scripts can connect to, in the order they are tried. The
// rows whose argument types belong to the GUI and the scene tree have no
// connector until those modules install theirs.
Row rows[] = {
	{ "Signal<Method2<String,int> >", nullptr, &H::connect_row<String, int> },
	{ "Signal<Method2<int,void*> >", "Signal<Method2<int,_userdata> >", &H::connect_row<int, void *> },
	{ "Signal<Method1<List<IAPI::MethodInfo>*> >", nullptr, &H::connect_row<List<IAPI::MethodInfo> *> },
	{ "Signal<Method1<float> >", nullptr, &H::connect_row<float> },
	{ "Signal<Method1<List<IAPI::PropertyInfo>*> >", nullptr, &H::connect_row<List<IAPI::PropertyInfo> *> },
	{ "Signal<Method2<int,GUI::Rect> >", nullptr, nullptr },
	{ "Signal<Method3<int,bool,void*> >", "Signal<Method3<int,bool,_userdata> >", &H::connect_row<int, bool, void *> },
	{ "Signal<Method1<double> >", nullptr, &H::connect_row<double> },
	{ "Signal<Method1<bool> >", nullptr, &H::connect_row<bool> },
	{ "Signal<Method1<GUI::MenuButton*> >", nullptr, nullptr },
	{ "Signal<Method1<Node::EventType> >", nullptr, nullptr },
	{ "Signal<Method1<String> >", nullptr, &H::connect_row<String> },
	{ "Signal<Method2<GUI::MenuButton*,bool> >", nullptr, nullptr },
	{ "Signal<Method2<const String&,Variant&> >", nullptr, &H::connect_row<const String &, Variant &> },
	{ "Signal<Method2<int,String> >", nullptr, &H::connect_row<int, String> },
	{ "Signal<Method1<const String&> >", nullptr, &H::connect_row<const String &> },
	{ "Signal<Method2<const String&,IAPI::PropertyHint&> >", nullptr, &H::connect_row<const String &, IAPI::PropertyHint &> },
	{ "Signal<Method2<int,bool> >", nullptr, &H::connect_row<int, bool> },
	{ "Signal<Method2<const String&,const Variant&> >", nullptr, &H::connect_row<const String &, const Variant &> },
	{ "Signal<Method>", nullptr, &H::connect_row<> },
	{ "Signal<>", nullptr, &H::connect_row<> },
	{ "Signal<Method1<GUI::Size> >", nullptr, nullptr },
	{ "Signal<Method3<const String&,const List<Variant>&,Variant&> >", nullptr, &H::connect_row<const String &, const List<Variant> &, Variant &> },
	{ "Signal<Method1<IRef<Node> > >", nullptr, nullptr },
	{ "Signal<Method1<int> >", nullptr, &H::connect_row<int> },
	{ "Signal<Method1<NarrowPair*> >", nullptr, &H::connect_row<NarrowPair *> },
	{ "Signal<Method5<unsigned long,unsigned long,bool,bool,int> >", nullptr, &H::connect_row<unsigned long, unsigned long, bool, bool, int> },
	{ "Signal<Method1<GUI::ButtonGroup::ButtonList*> >", nullptr, nullptr },
	{ "Signal<Method3<String,String,String> >", nullptr, &H::connect_row<String, String, String> },
	{ "Signal<Method2<Uint32,float> >", nullptr, &H::connect_row<Uint32, float> },
};

const int ROW_COUNT = (int)(sizeof(rows) / sizeof(rows[0]));
// The array takes its size from its initialiser, so adding or dropping a row stops the build until
// this count follows.
static_assert(sizeof(rows) / sizeof(rows[0]) == 30, "thirty signal types");

} // namespace

LuaSignalHandler *LuaSignalHandler__corvane::create() {
	return memnew(LuaSignalHandler__corvane);
}

// A name and its alias give the same index: "Signal<Method2<int,void*> >" and
// "Signal<Method2<int,_userdata> >" both return 1. The Lua connect_signal wrapper relies on this
// when it compares the given type with the signal's own by row number.
int LuaSignalHandler__corvane::find_row(const String &p_type) {
	for (int i = 0; i < ROW_COUNT; i++) {
		if (p_type == rows[i].name || (rows[i].alias && p_type == rows[i].alias)) {
			return i;
		}
	}
	return -1;
}

int LuaSignalHandler__corvane::find_row(const char *p_type) {
	// The Lua wrapper passes null when the signal argument is not a full userdata; it then counts
	// as unregistered.
	if (!p_type) {
		return -1;
	}
	for (int i = 0; i < ROW_COUNT; i++) {
		if (strcmp(p_type, rows[i].name) == 0 || (rows[i].alias && strcmp(p_type, rows[i].alias) == 0)) {
			return i;
		}
	}
	return -1;
}

bool LuaSignalHandler__corvane::install_row(const char *p_type, Connector p_connector) {
	int row = find_row(p_type);
	if (row < 0) {
		return false;
	}
	// Installing again replaces the earlier connector.
	rows[row].connect = p_connector;
	return true;
}

void LuaSignalHandler__corvane::report_unknown_type(const String &p_type) {
	printf("signal type is %ls\n", p_type.c_str());
	// Flushed so that the line is not left in the stdout buffer when the error is reported.
	fflush(stdout);
	ERR_PRINT("Signal type not found, returning -1");
}

int LuaSignalHandler__corvane::connect_signal_internal(void *p_signal, const String &p_type, LuaSlot &p_slot) {
	int row = find_row(p_type);
	// An unknown name, a row still without its connector and a null signal all end in the same
	// report and -1. The connector casts p_signal by the row's type without checking it, so the
	// name must match the real signal; the Lua wrapper compares the two before it calls.
	if (row < 0 || !rows[row].connect || !p_signal) {
		report_unknown_type(p_type);
		return -1;
	}
	return rows[row].connect(this, p_signal, p_slot);
}

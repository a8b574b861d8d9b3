/*
 * Lets a node act as the root of a scene: it answers some reflection calls itself, passes the
 * others to the instance of an attached script, and presents the nodes it owns as properties, so
 * that storing the root stores them too. The constructor connects the handlers to the node's
 * signals; they share script_instance, which may be null. Listing walks the subtree for owned
 * nodes, and on loading each child property puts its node back under its parent. The factory can
 * load a stored scene into a new root, and the closing functions store resources that the owned
 * nodes refer to.
 */
#include "scene/nodes/scene_node.h"

#include <algorithm>
#include <vector>

#include "types/iapi/iapi_persist.h"
#include "types/iapi/script.h"

namespace {

// Listing, reading and writing child properties all rely on this same prefix. It becomes part of
// the stored property names, so scenes stored under another prefix would not be recognised.
const char *const CHILDS_PREFIX = "_childs_/";

// The IDs of the stored scenes whose instances are being loaded right now:
// a scene that instances itself, directly or through another one, would
// otherwise load for ever.
std::vector<int> &ids_being_instanced() {
	// One list serves all loads, because a nested load runs inside the outer one and has to see
	// the IDs above it.
	static std::vector<int> ids;
	return ids;
}

bool is_childs_path(const String &p_path) {
	return p_path.find(CHILDS_PREFIX) == 0;
}

} // namespace

SceneNode::SceneNode(bool p_instance) :
		instancing(false),
		instance(p_instance) {
	set_signal.connect(this, &SceneNode::_script_set);
	get_signal.connect(this, &SceneNode::_script_get);
	get_property_list_signal.connect(this, &SceneNode::_script_get_property_list);
	get_property_hint_signal.connect(this, &SceneNode::_script_get_property_hint);
	method_call_signal.connect(this, &SceneNode::_script_call);
	get_method_list_signal.connect(this, &SceneNode::_script_get_method_list);
	event_signal.connect(this, &SceneNode::_event);
	process_signal.connect(this, &SceneNode::_process);
}

SceneNode::~SceneNode() {
	// The instance is released before the script it was made from.
	script_instance.clear();
	script.clear();
}

/* Script */

void SceneNode::set_script(IRef<Script> p_script) {
	// Setting a script, even the same one again, always builds a new instance, so nothing kept in
	// the old instance carries over. A null script just removes both.
	script = p_script;
	if (script.is_null()) {
		script_instance.clear();
		return;
	}
	// Through the existing record: a node that nothing holds yet is not
	// destroyed when this reference goes.
	IRef<IAPI> self(WeakRef<IAPI>(this));
	script_instance.clear();
	script_instance = script->instance(self);
	ERR_FAIL_COND(script_instance.is_null(), "!script_instance");
	// Runs only once script_instance is set, so a constructor that reads or writes this node's
	// properties already gets through to its own instance.
	script_instance->construct();
}

IRef<Script> SceneNode::get_script() const {
	return script;
}

IRef<ScriptInstance> SceneNode::get_script_instance() const {
	return script_instance;
}

// Only the first argument is used, as the file name. The script object is made by type name and
// filled from the file before set_script builds an instance from it.
void SceneNode::_load_script_file(const List<Variant> &p_args) {
	ERR_FAIL_COND(p_args.size() == 0, "p_params.size() == 0");
	String fname = p_args.begin()->get().get_string();
	ERR_FAIL_COND(fname == "", "fname == \"\"");
	script = IRef<Script>(IAPI_Persist::get_singleton()->instance_type("ScriptLua", Table<String, Variant>()));
	ERR_FAIL_COND(script.is_null(), "!script");
	ERR_FAIL_COND(script->load(fname) != OK, "script->load(fname) != OK");
	set_script(script);
}

/* Reflection handlers */

void SceneNode::_script_set(const String &p_path, const Variant &p_value) {
	// Child paths are tested before the instancing flag because a stored scene has to add its
	// nodes while it loads. The script and the script's own values are dropped during that time.
	if (is_childs_path(p_path)) {
		_set_owned_child(p_path, p_value);
		return;
	}
	if (instancing) {
		return;
	}
	if (p_path == "script") {
		if (p_value.get_type() == Variant::IOBJ) {
			// A failed type check reports; the node is then left without
			// a script.
			IRef<Script> s(p_value.get_IOBJ());
			set_script(s);
		} else {
			set_script(IRef<Script>());
		}
		return;
	}
	if (!script_instance.is_null()) {
		script_instance->set(p_path, p_value);
	}
}

void SceneNode::_script_get(const String &p_path, Variant &r_value) {
	if (p_path == "script") {
		r_value = Variant(script);
		return;
	}
	if (p_path == "instance_from") {
		// Asks the base class directly: get_ID() of this class answers OBJ_INVALID_ID for an
		// instance, which would lose the link to the stored scene.
		r_value = Variant(IAPI::get_ID());
		return;
	}
	if (is_childs_path(p_path)) {
		String path = p_path.right(p_path.find("/"));
		IRef<Node> node = get_node(path);
		r_value = Variant(node);
		return;
	}
	if (!script_instance.is_null()) {
		Variant v = script_instance->get(p_path);
		// A NIL answer counts as "not known to the script" and leaves r_value as the caller passed
		// it.
		if (v.get_type() != Variant::NIL) {
			r_value = v;
		}
	}
}

void SceneNode::_script_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	// An instance lists only the ID it came from, not its nodes, so the scene around it stores a
	// reference instead of a copy.
	if (instance) {
		p_list->push_back(IAPI::PropertyInfo(Variant::INT, "instance_from", IAPI::USAGE_CREATION_PARAM));
	} else {
		List<FChildData> owned;
		_collect_owned(this, this, String(), &owned);
		for (const List<FChildData>::Iterator *e = owned.begin(); e; e = e->next()) {
			p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, String(CHILDS_PREFIX) + e->get().path, IAPI::USAGE_DATABASE));
		}
	}
	// Listed ahead of the script's own properties: when values are applied in this order, the
	// script instance exists before its values arrive.
	p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "script", IAPI::USAGE_DEFAULT));
	if (!script_instance.is_null()) {
		script_instance->get_property_list(p_list);
	}
}

void SceneNode::_script_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (p_path == "script") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_IOBJ_TYPE, "Script", Variant(), "");
		return;
	}
	if (!script_instance.is_null()) {
		IAPI::PropertyHint hint = script_instance->get_property_hint(p_path);
		if (hint.type != IAPI::PropertyHint::HINT_NONE) {
			r_hint = hint;
		}
	}
}

void SceneNode::_script_call(const String &p_method, const List<Variant> &p_args, Variant &r_result) {
	// Answered before the script is asked, so a script method of the same name is not reached
	// through here.
	if (p_method == "set_script") {
		_load_script_file(p_args);
		return;
	}
	if (!script_instance.is_null()) {
		r_result = script_instance->call(p_method, p_args);
	}
}

void SceneNode::_script_get_method_list(List<IAPI::MethodInfo> *p_list) {
	IAPI::MethodInfo set_script_info("set_script");
	set_script_info.parameters.push_back(IAPI::MethodInfo::ParamInfo(Variant::STRING, "file", IAPI::PropertyHint(IAPI::PropertyHint::HINT_FILE, "*.lua")));
	p_list->push_back(set_script_info);
	if (!script_instance.is_null()) {
		script_instance->get_method_list(p_list);
	}
}

void SceneNode::_event(Node::EventType p_event) {
	if (script_instance.is_null()) {
		return;
	}
	// The instance may drop itself (by removing the script) while it runs.
	IRef<ScriptInstance> keep = script_instance;
	List<Variant> args;
	args.push_back(Variant((int)p_event));
	// The script receives the event as its plain enum number, so renumbering EventType changes
	// what scripts see.
	keep->call("scene_event", args);
}

void SceneNode::_process(unsigned int p_kind, float p_time) {
	if (script_instance.is_null()) {
		return;
	}
	// Held for the same reason as in _event: the script may remove itself during the call.
	IRef<ScriptInstance> keep = script_instance;
	List<Variant> args;
	args.push_back(Variant((int)p_kind));
	args.push_back(Variant((double)p_time));
	keep->call("scene_process", args);
}

/* Owned nodes */

void SceneNode::_collect_owned(const Node *p_owner, const Node *p_node, const String &p_path, List<FChildData> *p_list) {
	for (const List<IRef<Node> >::Iterator *e = p_node->get_child_list().begin(); e; e = e->next()) {
		const IRef<Node> &child = e->get();
		String path = p_path != "" ? p_path + "/" + child->get_name() : child->get_name();
		IRef<Node> owner = child->get_owner();
		if (!owner.is_null() && owner.ptr() == p_owner) {
			FChildData data;
			data.node = child;
			data.path = path;
			p_list->push_back(data);
		}
		_collect_owned(p_owner, child.ptr(), path, p_list);
	}
}

void SceneNode::get_owned_childs(IRef<SceneNode> p_owner, IRef<Node> p_node, String p_path, List<FChildData> *p_list) {
	if (p_owner.is_null() || p_node.is_null() || !p_list) {
		return;
	}
	_collect_owned(p_owner.ptr(), p_node.ptr(), p_path, p_list);
}

void SceneNode::_set_owned_child(const String &p_path, const Variant &p_value) {
	IRef<Node> node(p_value.get_IOBJ());
	ERR_FAIL_COND(node.is_null(), "node.is_null()");
	String path = p_path.right(p_path.find("/"));
	// Everything before the last slash names the parent, so "arm/hand" goes under "arm", while a
	// single name goes directly under this root. The last name itself is not used.
	int last = path.find_last("/");
	String parent_path = last < 0 ? String() : path.left(last);

	IRef<Node> self(WeakRef<Node>(this));
	IRef<Node> parent_node = parent_path == "" ? self : get_node(parent_path);
	// For a direct child the parent is taken from "this", not from self, so adding works even when
	// no reference to this node could be made; only the owner is then left unset.
	Node *parent = parent_path == "" ? this : (parent_node.is_null() ? nullptr : parent_node.ptr());
	ERR_FAIL_COND(!parent, "parent_node.is_null()");
	// A node that the parent refused (already in another tree, say) keeps
	// the owner it has.
	if (parent->add_child(node)) {
		return;
	}
	if (!self.is_null()) {
		node->set_owner(self);
	}
}

/* Instancing */

IRef<IAPI> SceneNode::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	if (!p_params.has("instance_from")) {
		return IRef<IAPI>(memnew(SceneNode(false)));
	}
	int id = p_params.get("instance_from").get_int();
	std::vector<int> &ids = ids_being_instanced();
	// Example: scene 7 holds scene 9, which holds scene 7 again. The list is 7, 9 when 7 is asked
	// for a second time, so that inner request gets a null reference and the recursion ends.
	ERR_FAIL_COND_V(std::find(ids.begin(), ids.end(), id) != ids.end(), IRef<IAPI>(), "ref.is_null()", "IRef<IAPI>()");

	IRef<SceneNode> node(memnew(SceneNode(false)));
	if (node.is_null()) {
		return IRef<IAPI>();
	}
	node->instancing = true;
	// Push and pop must stay paired around the load, with no return between them; an ID left
	// behind would block every later instance of that scene.
	ids.push_back(id);
	IRef<IAPI> ref = IAPI_Persist::get_singleton()->load(id, IRef<IAPI>(node));
	ids.pop_back();
	node->instancing = false;
	ERR_FAIL_COND_V(ref.is_null(), IRef<IAPI>(), "ref.is_null()", "IRef<IAPI>()");
	// Set only after a successful load, so the node acts as a plain root while its contents
	// arrive.
	node->instance = true;
	return IRef<IAPI>(node);
}

int SceneNode::get_instanced_from_ID() const {
	ERR_FAIL_COND_V(!instance, -1, "!instance", "-1");
	return IAPI::get_ID();
}

/* Shared data */

void SceneNode::presave_owned_shared_data(String p_path) {
	// Kept alive while the resources are stored.
	IRef<Node> keep(WeakRef<Node>(this));
	List<FChildData> owned;
	_collect_owned(this, this, String(), &owned);
	// One list for all owned nodes, so a resource shared by several of them is handled once.
	List<const IObj *> visited;
	for (const List<FChildData>::Iterator *e = owned.begin(); e; e = e->next()) {
		_save_shared_data(p_path, WeakRef<IAPI>(e->get().node.ptr()), &visited);
	}
}

void SceneNode::save_node_shared_data(String p_path, WeakRef<IAPI> p_node) {
	List<const IObj *> visited;
	_save_shared_data(p_path, p_node, &visited);
}

namespace {
// Compares addresses, not contents: two equal but separate resources are both stored.
bool was_visited(const List<const IObj *> *p_visited, const IObj *p_object) {
	for (const List<const IObj *>::Iterator *e = p_visited->begin(); e; e = e->next()) {
		if (e->get() == p_object) {
			return true;
		}
	}
	return false;
}
} // namespace

void SceneNode::_save_shared_data(const String &p_path, const WeakRef<IAPI> &p_node, List<const IObj *> *p_visited) {
	IRef<IAPI> node(p_node);
	ERR_FAIL_COND(node.is_null(), "p_node.is_null()");
	if (was_visited(p_visited, node.ptr())) {
		return;
	}
	// Marked before its properties are read, so a reference leading back here stops at the test
	// above.
	p_visited->push_back(node.ptr());

	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	List<IAPI::PropertyInfo> properties;
	node->get_property_list(&properties);
	for (const List<IAPI::PropertyInfo>::Iterator *e = properties.begin(); e; e = e->next()) {
		const IAPI::PropertyInfo &info = e->get();
		if (info.type != Variant::IOBJ) {
			continue;
		}
		Variant value = node->get(info.path);
		if (value.get_type() != Variant::IOBJ) {
			continue;
		}
		IRef<IAPI> iapi(value.get_IOBJ());
		ERR_CONTINUE(iapi.is_null(), "iapi.is_null()");
		if (was_visited(p_visited, iapi.ptr())) {
			continue;
		}
		// The path grows with each level: property "material" under "res" gives "res/material",
		// and a "texture" inside that gives "res/material/texture".
		String path = p_path + "/" + info.path;
		// An object that already has an ID is saved with an empty path and not searched further.
		// It is marked first, so a failed save is not tried again in this pass.
		if (iapi->get_ID() != OBJ_INVALID_ID) {
			p_visited->push_back(iapi.ptr());
			Error err = persist->save(iapi, "");
			ERR_CONTINUE(err != OK, "err");
			continue;
		}
		// What it refers to is stored first.
		_save_shared_data(path, WeakRef<IAPI>(iapi.ptr()), p_visited);
		// Asked only after the walk below the object, so resources it refers to are handled even
		// when it needs no storing itself.
		if (!iapi->call("needs_presave", List<Variant>()).get_bool()) {
			continue;
		}
		iapi->call("make_local_files", List<Variant>());
		// The ID is checked again because the calls since the first check may have given the
		// object one; it is then not saved a second time.
		if (iapi->get_ID() == OBJ_INVALID_ID) {
			Error err = persist->save(iapi, path);
			ERR_CONTINUE(err != OK, "err");
		}
	}
}

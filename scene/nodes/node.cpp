#include "scene/nodes/node.h"

#include "scene/main/scene_main_loop.h"
#include "types/performance_metrics.h"

#include <vector>

namespace {

// The children snapshots of the tree walks in progress, stacked: a walk
// appends strong references to its children, visits them by index (walks
// nested in it append above and may move the storage) and drops its own
// again. The storage is kept, so a walk allocates nothing once it has
// grown to the tree's needs.
thread_local std::vector<IRef<Node> > walk_stack;

// One walk's share of the stack: the children as they were when it began,
// each kept alive until the walk ends, whatever handlers do to the list.
class ChildWalk {
	size_t base;
	size_t end;

public:
	explicit ChildWalk(const List<IRef<Node> > &p_children) :
			base(walk_stack.size()) {
		for (const List<IRef<Node> >::Iterator *e = p_children.begin(); e; e = e->next()) {
			walk_stack.push_back(e->get());
		}
		end = walk_stack.size();
	}
	size_t size() const { return end - base; }
	Node *get(size_t p_index) const { return walk_stack[base + p_index].ptr(); }
	~ChildWalk() {
		// One at a time, each released before the stack's own operation:
		// the last reference may destroy a node whose destructor walks too
		// (and leaves the stack as it found it).
		while (walk_stack.size() > base) {
			walk_stack.back().clear();
			walk_stack.pop_back();
		}
	}
	ChildWalk(const ChildWalk &) = delete;
	ChildWalk &operator=(const ChildWalk &) = delete;
};

// A strong reference to p_node through its existing record only: a node
// that no strong reference ever held gives null rather than a reference
// whose release would destroy it.
IRef<Node> self_ref(const Node *p_node) {
	return IRef<Node>(WeakRef<Node>(const_cast<Node *>(p_node)));
}

const char *PROCESS_FLAGS_HINT = "Enabled in Game,Enabled in Pause,Enabled in Editor,Normal Callback,Physics Callback,Post Callback";

} // namespace

Node::Node() :
		matrix_mode(MATRIX_MODE_LOCAL),
		process_flags(0),
		cache_dirty(true),
		pose_active(false),
		inside_scene(false),
		parent_entry(nullptr),
		listed_by(nullptr),
		child_names_valid(true),
		live_name_children(0),
		name_live(false),
		child_offset(0),
		child_index_valid(false) {
	set_signal.connect(this, &Node::_set);
	get_signal.connect(this, &Node::_get);
	get_property_list_signal.connect(this, &Node::_get_property_list);
	get_property_hint_signal.connect(this, &Node::_get_property_hint);
}

Node::~Node() {
	event_signal.remove_target(this);
	// Nothing may look children up through the indexes while they go.
	_drop_child_names();
	child_index_valid = false;
	// First child to last; a child held by nothing else goes with its
	// subtree, without events.
	while (children.begin()) {
		IRef<Node> child = children.begin()->get();
		child->parent_entry = nullptr;
		child->listed_by = nullptr;
		children.erase(children.begin());
	}
}

String Node::get_type() const {
	return "Node";
}

bool Node::is_type(String p_type) const {
	return p_type == "Node" || IAPI_Layer::is_type(p_type);
}

bool Node::is_ancestor_of(const Node *p_node) const {
	IRef<Node> walk;
	const Node *n = p_node;
	while (n) {
		if (n == this) {
			return true;
		}
		walk = n->get_parent();
		n = walk.is_null() ? nullptr : walk.ptr();
	}
	return false;
}

bool Node::add_child(IRef<Node> p_child) {
	// A null child: the reference reports.
	Node *child = p_child.ptr();
	if (!child) {
		return true;
	}
	ERR_FAIL_COND_V(!p_child->get_parent().is_null(), true, "!p_child->get_parent().is_null()", "true");
	ERR_FAIL_COND_V(child == this, true, "p_child==this", "true");
	// The topmost node of this tree would close a cycle.
	ERR_FAIL_COND_V(p_child->is_ancestor_of(this), true, "p_child->is_ancestor_of(this)", "true");
	ERR_FAIL_COND_V(p_child->get_name().find("/") >= 0, true, "p_child->get_name().find(\"/\")>=0", "true");

	if (p_child->get_name() == "") {
		p_child->set_name("Node");
	}
	String base = p_child->get_name();
	String unique = base;
	// The first free name of base, base.0, base.1, ...; the names base.k
	// already known to be taken are not asked for again.
	bool generated = false;
	int k = 0;
	if (has_child(unique)) {
		if (child_names_valid) {
			// Names taken by indexed children stay taken whoever else is
			// listed.
			auto hint = generated_from.find(base);
			if (hint != generated_from.end()) {
				k = hint->second;
			}
		}
		for (;; k++) {
			unique = base + "." + String::num(k);
			if (!has_child(unique)) {
				break;
			}
		}
		generated = true;
	}
	if (unique != base) {
		p_child->set_name(unique);
	}

	// A child listed elsewhere already (under a parent without a reference
	// record) reports its renames here from now on, no longer there.
	if (child->listed_by) {
		child->listed_by->_drop_child_names();
	}
	List<IRef<Node> >::Iterator *entry = children.push_back(p_child);
	child->parent_entry = entry;
	child->listed_by = entry ? this : nullptr;
	if (entry) {
		if (child_names_valid) {
			if (child->name_live) {
				live_name_children++;
			} else {
				// base.0 to base.(k-1) were found taken; with a live name
				// listed one of them may have been taken by it alone.
				if (generated && live_name_children == 0) {
					generated_from[base] = k + 1;
				}
				_index_child_name(entry, child->name);
			}
		}
		if (child_index_valid) {
			child_index.push_back(entry);
		}
	}
	child->parent = this;
	child->set_dirty_matrix_cache();
	child->_set_inside_scene(inside_scene);
	return false;
}

IRef<Node> Node::take_child(IRef<Node> p_child) {
	if (p_child.is_null()) {
		return IRef<Node>();
	}
	Node *child = p_child.ptr();
	// A child knows its entry here; anything else is searched for (a node
	// listed twice, or not here at all).
	List<IRef<Node> >::Iterator *e = child->listed_by == this ? child->parent_entry : nullptr;
	if (!e) {
		e = children.begin();
		while (e && e->get() != p_child) {
			e = e->next();
		}
		if (!e) {
			return IRef<Node>();
		}
	}
	if (child->parent_entry == e) {
		child->parent_entry = nullptr;
		child->listed_by = nullptr;
		if (child_names_valid) {
			if (child->name_live) {
				live_name_children--;
			} else {
				_unindex_child_name(child->name);
			}
		}
	} else {
		// Listed here without reporting here: the index cannot be trusted.
		_drop_child_names();
	}
	_unlist_child(e);
	children.erase(e);
	if (children.empty() && !child_names_valid) {
		child_names_valid = true;
	}
	child->parent.clear();
	child->owner.clear();
	// The cache still holds the former parent's share: the handlers of the
	// exit events already see the detached node as it now stands.
	child->set_dirty_matrix_cache();
	child->_set_inside_scene(false);
	return p_child;
}

IRef<Node> Node::take_child(String p_name) {
	IRef<Node> child = get_child(p_name);
	ERR_FAIL_COND_V(!child, IRef<Node>(), "!child", "IRef<Node>()");
	return take_child(child);
}

void Node::remove_child(IRef<Node> p_child) {
	take_child(p_child);
}

void Node::_index_child_name(List<IRef<Node> >::Iterator *p_entry, const String &p_name) {
	NameSlot &slot = child_names[p_name];
	slot.count++;
	slot.entry = slot.count == 1 ? p_entry : nullptr;
}

void Node::_unindex_child_name(const String &p_name) {
	auto it = child_names.find(p_name);
	if (it == child_names.end()) {
		_drop_child_names();
		return;
	}
	NameSlot &slot = it->second;
	slot.count--;
	if (slot.count > 0) {
		// Which of the namesakes is left is not known here.
		slot.entry = nullptr;
		return;
	}
	child_names.erase(it);
	if (generated_from.empty()) {
		return;
	}
	// A generated name that is free again: the search from its base
	// starts no later than there.
	int dot = p_name.find_last(".");
	if (dot < 0) {
		return;
	}
	auto hint = generated_from.find(p_name.left(dot));
	if (hint == generated_from.end()) {
		return;
	}
	String suffix = p_name.right(dot);
	int len = suffix.length();
	if (dot >= p_name.length() - 1 || len > 9) {
		return;
	}
	for (int i = 0; i < len; i++) {
		if (suffix[i] < '0' || suffix[i] > '9') {
			return;
		}
	}
	int n = suffix.to_int();
	if (n < hint->second && String::num(n) == suffix) {
		hint->second = n;
	}
}

void Node::_drop_child_names() {
	child_names.clear();
	generated_from.clear();
	child_names_valid = false;
	live_name_children = 0;
}

void Node::_unlist_child(List<IRef<Node> >::Iterator *p_entry) {
	if (!child_index_valid) {
		return;
	}
	if (child_offset < child_index.size() && child_index[child_offset] == p_entry) {
		child_offset++;
	} else if (child_offset < child_index.size() && child_index.back() == p_entry) {
		child_index.pop_back();
	} else {
		child_index.clear();
		child_offset = 0;
		child_index_valid = false;
		return;
	}
	if (child_offset == child_index.size()) {
		child_index.clear();
		child_offset = 0;
	} else if (child_offset > 64 && child_offset * 2 > child_index.size()) {
		child_index.erase(child_index.begin(), child_index.begin() + (ptrdiff_t)child_offset);
		child_offset = 0;
	}
}

bool Node::has_child(String p_name) const {
	if (_names_indexed()) {
		return child_names.count(p_name) > 0;
	}
	for (const List<IRef<Node> >::Iterator *e = children.begin(); e; e = e->next()) {
		if (e->get()->get_name() == p_name) {
			return true;
		}
	}
	return false;
}

IRef<Node> Node::get_child(String p_name) const {
	if (p_name == ".") {
		return self_ref(this);
	}
	if (p_name == "..") {
		return get_parent();
	}
	if (p_name == "~") {
		return get_owner();
	}
	if (_names_indexed()) {
		auto it = child_names.find(p_name);
		if (it == child_names.end()) {
			return IRef<Node>();
		}
		if (it->second.entry) {
			return it->second.entry->get();
		}
	}
	for (const List<IRef<Node> >::Iterator *e = children.begin(); e; e = e->next()) {
		if (e->get()->get_name() == p_name) {
			return e->get();
		}
	}
	return IRef<Node>();
}

IRef<Node> Node::get_child_by_index(int p_index) const {
	if (p_index < 0 || p_index >= children.size()) {
		return IRef<Node>();
	}
	if (!child_index_valid) {
		child_index.clear();
		child_offset = 0;
		child_index.reserve((size_t)children.size());
		for (const List<IRef<Node> >::Iterator *e = children.begin(); e; e = e->next()) {
			child_index.push_back(const_cast<List<IRef<Node> >::Iterator *>(e));
		}
		child_index_valid = true;
	}
	return child_index[child_offset + (size_t)p_index]->get();
}

int Node::get_child_count() const {
	return children.size();
}

IRef<Node> Node::get_parent() const {
	return IRef<Node>(parent);
}

IRef<Node> Node::get_node(String p_path) const {
	if (p_path == "") {
		return self_ref(this);
	}
	if (p_path.find("/") == 0) {
		// From the topmost node; one never held strongly resolves from
		// itself.
		const Node *top = this;
		IRef<Node> hold;
		for (IRef<Node> up = top->get_parent(); !up.is_null(); up = top->get_parent()) {
			hold = up;
			top = hold.ptr();
		}
		return top->get_node(p_path.right(0));
	}
	int slash = p_path.find("/");
	String head = slash < 0 ? p_path : p_path.left(slash);
	String tail = slash < 0 ? String() : p_path.right(slash);
	IRef<Node> node = get_child(head);
	if (!node.is_null() && tail != "") {
		return node->get_node(tail);
	}
	return node;
}

String Node::get_node_path(IRef<Node> p_from, IRef<Node> p_to, bool p_include) {
	String result;
	IRef<Node> f = p_from;
	while (!f.is_null()) {
		if (f == p_to && !p_include) {
			break;
		}
		result = "/" + f->get_name() + result;
		if (f == p_to) {
			break;
		}
		f = f->get_parent();
	}
	return result;
}

String Node::get_name() const {
	return name;
}

void Node::set_name(String p_name) {
	ERR_FAIL_COND(p_name.find("/") >= 0, "p_name.find(\"/\")>=0");
	IRef<Node> p = get_parent();
	if (!p.is_null() && p->has_child(p_name)) {
		return;
	}
	// The list that holds this node keeps its children's names.
	Node *list = listed_by;
	if (list && list->child_names_valid && !name_live && parent_entry) {
		list->_unindex_child_name(name);
		name = p_name;
		if (list->child_names_valid) {
			list->_index_child_name(parent_entry, name);
		}
		return;
	}
	name = p_name;
}

void Node::set_owner(IRef<Node> p_owner) {
	// A null owner: the reference reports.
	Node *o = p_owner.ptr();
	if (!o) {
		return;
	}
	ERR_FAIL_COND(!p_owner->is_type("SceneNode"), "!p_owner->is_type(\"SceneNode\")");
	owner = p_owner;
	event_signal.call(EVENT_OWNER_CHANGED);
}

IRef<Node> Node::get_owner() const {
	return IRef<Node>(owner);
}

bool Node::has_valid_owner() const {
	IRef<Node> o = get_owner();
	IRef<Node> walk = get_parent();
	if (o.is_null() || walk.is_null()) {
		return false;
	}
	while (!walk.is_null()) {
		if (walk == o) {
			return true;
		}
		walk = walk->get_parent();
	}
	return false;
}

bool Node::inside_owner_scene() const {
	IRef<Node> o = get_owner();
	IRef<Node> walk = get_parent();
	if (o.is_null() || walk.is_null()) {
		return false;
	}
	while (!walk.is_null()) {
		if (walk == o) {
			return true;
		}
		if (walk->get_owner() != o) {
			return false;
		}
		walk = walk->get_parent();
	}
	return false;
}

void Node::_set_inside_scene(bool p_inside) {
	if (inside_scene == p_inside) {
		return;
	}
	inside_scene = p_inside;
	// Kept alive and walked as they are now: handlers may change the list.
	IRef<Node> keep = self_ref(this);
	ChildWalk walk(children);
	for (size_t i = 0; i < walk.size(); i++) {
		walk.get(i)->_set_inside_scene(p_inside);
	}
	event_signal.call(p_inside ? EVENT_ENTER_SCENE : EVENT_EXIT_SCENE);
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	if (loop) {
		if (p_inside) {
			loop->node_enter_scene_signal.call(keep);
		} else {
			loop->node_exit_scene_signal.call(keep);
		}
	}
	_update_process_flags();
}

void Node::event_call_tree(EventType p_event) {
	IRef<Node> keep = self_ref(this);
	event_signal.call(p_event);
	ChildWalk walk(children);
	for (size_t i = 0; i < walk.size(); i++) {
		walk.get(i)->event_call_tree(p_event);
	}
}

/* Transforms */

Matrix4 Node::get_global_matrix() {
	if (matrix_mode == MATRIX_MODE_GLOBAL) {
		return pose_active ? matrix * pose_matrix : matrix;
	}
	if (cache_dirty) {
		// Reading matrices runs no handler: the parent needs no reference.
		Node *p = parent.ptr();
		matrix_cache = p ? p->get_global_matrix() * matrix : matrix;
		if (pose_active) {
			matrix_cache = matrix_cache * pose_matrix;
		}
		cache_dirty = false;
	}
	return matrix_cache;
}

Matrix4 Node::get_local_matrix() {
	if (matrix_mode == MATRIX_MODE_LOCAL) {
		return matrix;
	}
	if (cache_dirty) {
		Node *p = parent.ptr();
		matrix_cache = p ? p->get_global_matrix().inverse() * matrix : matrix;
		cache_dirty = false;
	}
	return matrix_cache;
}

void Node::set_global_matrix(const Matrix4 &p_matrix) {
	IRef<Node> p = get_parent();
	if (matrix_mode == MATRIX_MODE_LOCAL && !p.is_null()) {
		matrix = p->get_global_matrix().inverse() * p_matrix;
	} else {
		matrix = p_matrix;
	}
	set_dirty_matrix_cache();
}

void Node::set_local_matrix(const Matrix4 &p_matrix) {
	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, "set_local_matrix");
	IRef<Node> p = get_parent();
	if (matrix_mode == MATRIX_MODE_GLOBAL && !p.is_null()) {
		matrix = p->get_global_matrix() * p_matrix;
	} else {
		matrix = p_matrix;
	}
	set_dirty_matrix_cache();
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, "set_local_matrix");
}

void Node::set_matrix_mode(MatrixMode p_mode) {
	Matrix4 global = get_global_matrix();
	matrix_mode = p_mode;
	set_global_matrix(global);
}

void Node::set_pose_matrix(const Matrix4 &p_matrix) {
	PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, "set_pose_matrix");
	pose_matrix = p_matrix;
	pose_active = !p_matrix.is_identity();
	set_dirty_matrix_cache();
	PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, "set_pose_matrix");
}

void Node::set_dirty_matrix_cache() {
	cache_dirty = true;
	// A leaf that nothing listens to runs no code: most nodes of a tree.
	if (!children.begin() && !event_signal.has_connections()) {
		return;
	}
	IRef<Node> keep = self_ref(this);
	ChildWalk walk(children);
	for (size_t i = 0; i < walk.size(); i++) {
		walk.get(i)->set_dirty_matrix_cache();
	}
	event_signal.call(EVENT_MATRIX_CHANGED);
}

/* Processing */

void Node::set_process_flags(unsigned int p_flags) {
	process_flags = p_flags;
	_update_process_flags();
}

void Node::set_process_callback_mode(unsigned int p_mode) {
	process_flags = (p_mode & CALLBACK_FLAG_ALL) | (process_flags & MODE_FLAG_ALL);
	_update_process_flags();
}

void Node::_update_process_flags() {
	// Before any main loop exists the word is only stored; the connections
	// are made when the node enters the scene, which needs a loop.
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	if (!loop) {
		return;
	}
	loop->frame_process_signal.remove_target(this);
	loop->physics_process_signal.remove_target(this);
	loop->post_frame_process_signal.remove_target(this);
	if (process_flags == 0 || !inside_scene) {
		return;
	}
	if (process_flags & CALLBACK_FLAG_NORMAL) {
		loop->frame_process_signal.connect(this, &Node::_process_normal);
	}
	if (process_flags & CALLBACK_FLAG_PHYSICS) {
		loop->physics_process_signal.connect(this, &Node::_process_physics);
	}
	if (process_flags & CALLBACK_FLAG_POST) {
		loop->post_frame_process_signal.connect(this, &Node::_process_post);
	}
}

void Node::_process_normal(float p_time) {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	if (!loop || !(loop->get_process_flags() & process_flags)) {
		return;
	}
	process_signal.call(CALLBACK_FLAG_NORMAL, p_time);
}

void Node::_process_physics(float p_time) {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	if (!loop || !(loop->get_process_flags() & process_flags)) {
		return;
	}
	process_signal.call(CALLBACK_FLAG_PHYSICS, p_time);
}

void Node::_process_post(float p_time) {
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	if (!loop || !(loop->get_process_flags() & process_flags)) {
		return;
	}
	process_signal.call(CALLBACK_FLAG_POST, p_time);
}

/* Reflection */

void Node::_set(const String &p_path, const Variant &p_value) {
	if (p_path == "name") {
		set_name(p_value.get_string());
	} else if (p_path == "process_flags") {
		process_flags = (unsigned int)p_value.get_int();
		_update_process_flags();
	} else if (p_path == "matrix/global_mode") {
		Matrix4 global = get_global_matrix();
		matrix_mode = p_value.get_bool() ? MATRIX_MODE_GLOBAL : MATRIX_MODE_LOCAL;
		set_global_matrix(global);
	} else if (p_path == "matrix/global") {
		set_global_matrix(p_value.get_matrix4());
		property_changed_signal.call("matrix/local");
		property_changed_signal.call("matrix/position");
	} else if (p_path == "matrix/pose") {
		set_pose_matrix(p_value.get_matrix4());
		property_changed_signal.call("matrix/global");
		property_changed_signal.call("matrix/position");
		property_changed_signal.call("matrix/local");
	} else if (p_path == "matrix/position") {
		Matrix4 global = get_global_matrix();
		global.set_translation(p_value.get_vector3());
		set_global_matrix(global);
		property_changed_signal.call("matrix/global");
		property_changed_signal.call("matrix/local");
	} else if (p_path == "matrix/local") {
		set_local_matrix(p_value.get_matrix4());
		property_changed_signal.call("matrix/global");
		property_changed_signal.call("matrix/position");
	}
}

void Node::_get(const String &p_path, Variant &r_value) {
	if (p_path == "name") {
		r_value = Variant(get_name());
	} else if (p_path == "process_flags") {
		r_value = Variant((int)process_flags);
	} else if (p_path == "matrix/global_mode") {
		r_value = Variant(matrix_mode == MATRIX_MODE_GLOBAL);
	} else if (p_path == "matrix/global") {
		r_value = Variant(get_global_matrix());
	} else if (p_path == "matrix/pose") {
		r_value = Variant(pose_matrix);
	} else if (p_path == "matrix/position") {
		r_value = Variant(get_global_matrix().get_translation());
	} else if (p_path == "matrix/local") {
		r_value = Variant(get_local_matrix());
	}
}

void Node::_get_property_list(List<IAPI::PropertyInfo> *p_list) {
	const uint32_t general_editing = IAPI::USAGE_GENERAL | IAPI::USAGE_EDITING;
	p_list->push_back(IAPI::PropertyInfo(Variant::STRING, "name", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::INT, "process_flags", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::BOOL, "matrix/global_mode", IAPI::USAGE_DEFAULT));
	p_list->push_back(IAPI::PropertyInfo(Variant::MATRIX4, "matrix/global", general_editing));
	p_list->push_back(IAPI::PropertyInfo(Variant::MATRIX4, "matrix/pose", general_editing));
	p_list->push_back(IAPI::PropertyInfo(Variant::VECTOR3, "matrix/position", general_editing));
	p_list->push_back(IAPI::PropertyInfo(Variant::MATRIX4, "matrix/local", IAPI::USAGE_DEFAULT));
}

void Node::_get_property_hint(const String &p_path, IAPI::PropertyHint &r_hint) {
	if (p_path == "process_flags") {
		r_hint = IAPI::PropertyHint(IAPI::PropertyHint::HINT_FLAGS, PROCESS_FLAGS_HINT, Variant(), "");
	}
}

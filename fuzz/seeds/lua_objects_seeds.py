#!/usr/bin/env python3
"""Writes the seeds of the script objects target (fuzz/targets/lua_objects.cpp)
into fuzz/seeds/lua_objects/: programs of its first grammar (the fixed tables
of fuzz/targets/lua_objects_recorded.h), written as operations, each naming
its table entries by their text, read from those tables so that the bytes
follow them when they change. Each starts with the mark that selects that
grammar.

    python3 fuzz/seeds/lua_objects_seeds.py [output directory]

Between them the seeds reach every kind of operation and every class of the
tables; none of them is a program that frees an object under engine code.
A few more (API_SEEDS) are programs of the declaration grammar, naming the
classes, methods and signals they choose.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "..", "targets", "lua_objects_recorded.h")
# The first byte of an input of the first grammar (RECORDED_MARK).
RECORDED_MARK = 0xfe

KINDS = ["make", "hold", "call", "delete", "drop", "copy", "collect", "connect", "override", "click", "tick"]
NESTED_KINDS = 7


def table(source, name):
    match = re.search(r"const char \*const " + name + r"\[\](\[2\])? = \{(.*?)\};", source, re.S)
    if not match:
        sys.exit(f"no table {name} in {TARGET}")
    entries = re.findall(r'"((?:[^"\\]|\\.)*)"', match.group(2))
    if match.group(1):
        entries = entries[0::2]
    return [e.replace('\\"', '"') for e in entries]


SOURCE = open(TARGET).read()
MAKERS = table(SOURCE, "MAKERS")
HOLDS = table(SOURCE, "HOLDS")
CALLS = table(SOURCE, "CALLS") + table(SOURCE, "FIRING_CALLS")
SIGNALS = table(SOURCE, "SIGNALS")
NUMBERS = table(SOURCE, "NUMBERS")


def arg(a):
    """A slot 1..8 or None for nil."""
    return 8 if a is None else a - 1


def placeholders(text, a=None, s=None, n=None):
    out = []
    if "$a" in text:
        out.append(arg(a))
    if "$s" in text:
        out.append(s - 1)
    if "$n" in text:
        out.append(NUMBERS.index(str(n)))
    return out


def op(kind, x=1, *, nested=False, second=False, **rest):
    """The bytes of one operation on slot x."""
    code = KINDS.index(kind)
    if nested:
        assert code < NESTED_KINDS, kind
    if second:
        # The high bit asks for a second operation in a handler's body.
        code += 12 * ((128 - code + 11) // 12)
        assert code % 12 == KINDS.index(kind) and code >= 128 and code < 256
    out = [code, x - 1]
    if kind == "make":
        m = rest["what"]
        out += [MAKERS.index(m)] + placeholders(m, rest.get("a"), rest.get("s"), rest.get("n"))
    elif kind == "hold":
        h = rest["what"]
        out += [HOLDS.index(h)] + placeholders(h, rest.get("a"))
    elif kind == "call":
        c = rest["what"]
        out += [CALLS.index(c)] + placeholders(c, n=rest.get("n"))
    elif kind == "copy":
        out += [arg(rest.get("a"))]
    elif kind in ("connect", "override"):
        if kind == "connect":
            out += [SIGNALS.index(rest["signal"])]
        for b in rest["body"]:
            out += b
    elif kind == "tick":
        out += [NUMBERS.index(str(rest["n"]))]
    return out


def make(x, what, **rest):
    return op("make", x, what=what, **rest)


def hold(x, what, a=None):
    return op("hold", x, what=what, a=a)


def call(x, what, **rest):
    return op("call", x, what=what, **rest)


def nested(kind, x=1, **rest):
    return op(kind, x, nested=True, **rest)


SEEDS = {
    # Containers and frames in a window: held, laid out, drawn, asked for
    # their parent, emptied, dropped.
    "containers": [
        make(1, "window()"),
        make(2, "GUI.VBoxContainer()"),
        make(3, "GUI.HBoxContainer()"),
        make(4, "GUI.Label(\"l\")"),
        make(5, "GUI.Button(\"b\")"),
        make(6, "GUI.Widget()"),
        hold(1, "$x:set_root_frame($a)", 2),
        hold(2, "$x:add_frame($a)", 3),
        hold(3, "$x:add_frame($a, 1)", 4),
        hold(3, "$x:add_frame($a)", 5),
        hold(2, "$x:add_frame($a)", 6),
        call(1, "$x:check_for_updates()"),
        call(1, "$x:redraw_all()"),
        make(7, "$s:get_parent()", s=5),
        make(8, "$s:get_root_frame()", s=1),
        hold(2, "$x:is_child($a)", 6),
        hold(2, "$x:get_child_pos($a)", 3),
        call(5, "$x:set_text(\"t\")"),
        call(4, "$x:hide()"),
        call(2, "$x:resize(GUI.Point(40, 20))"),
        op("copy", 7, a=None),
        call(3, "$x:clear()"),
        op("drop", 3),
        call(6, "$x:get_type()"),
        op("delete", 6),
        op("collect"),
    ],
    # A button's handler deletes another slot's label; the button is
    # clicked, then pressed with the mouse.
    "button_handler": [
        make(1, "GUI.Button(\"b\")"),
        make(2, "GUI.Label(\"l\")"),
        op("connect", 1, signal="pressed_signal", body=[nested("delete", 2)]),
        op("connect", 1, signal="toggled_signal", body=[nested("call", 2, what="$x:get_type()")]),
        op("click", 1),
        call(1, "$x:mouse_button(GUI.Point(1, 1), GUI.BUTTON_LEFT, true, 0)"),
        call(1, "$x:mouse_button(GUI.Point(1, 1), GUI.BUTTON_LEFT, false, 0)"),
        call(1, "$x:set_pressed(true)"),
        op("connect", 1, signal="deleted_signal", body=[nested("collect")]),
        op("delete", 1),
    ],
    # A signal timer over a window, its timeout handled, the clock moved on;
    # a child window made and deleted before its parent.
    "signal_timer": [
        make(1, "window()"),
        make(2, "GUI.SignalTimer($a, $n)", a=1, n=10),
        make(3, "GUI.Label(\"l\")"),
        op("connect", 2, signal="timeout_signal", body=[nested("call", 3, what="$x:update()")]),
        op("tick", n=100),
        call(2, "$x:get_interval(0)"),
        call(2, "$x:change_timer_interval(0, $n)", n=1),
        op("tick", n=10),
        make(4, "GUI.Window($a)", a=1),
        make(7, "GUI.SignalTimer($a, $n)", a=4, n=10),
        make(5, "$s:get_timer()", s=1),
        make(6, "$s:get_skin()", s=1),
        call(1, "$x:skin_changed()"),
        op("delete", 2),
        op("delete", 7),
        op("delete", 4),
        op("delete", 1),
        op("tick", n=1),
    ],
    # Files and what writes, reads and configures through them.
    "files": [
        make(1, "FileAccessMemory()"),
        make(2, "file()"),
        make(3, "Serializer_File($a)", a=2),
        call(3, "$x:add_int32(7)"),
        call(3, "$x:add_string(\"s\")"),
        make(4, "Deserializer_File($a)", a=1),
        call(4, "$x:get_int32()"),
        make(5, "ConfigFile($a)", a=2),
        call(5, "$x:set_section(\"s\")"),
        call(5, "$x:add_entry(\"k\", \"v\")"),
        call(5, "$x:save()"),
        op("connect", 5, signal="read_finished_signal", body=[nested("drop", 6)]),
        call(5, "$x:load()"),
        call(2, "$x:store_32(1)"),
        op("delete", 3),
        call(2, "$x:close()"),
        op("drop", 4),
        op("delete", 5),
        op("delete", 2),
    ],
    # A store over a SQL client, set as the registry's store, saving and
    # loading, and a script-derived client whose query runs a collection.
    "sql_store": [
        make(1, "sql_client(SQL_Client_SQLite(DB_PATH))"),
        make(2, "IAPI_DB_SQL($a)", a=1),
        call(2, "$x:save(IAPIData(), \"fuzz/o\")"),
        call(2, "$x:get_ID(\"fuzz/o\")"),
        call(2, "$x:load(IAPIData(), 1)"),
        hold(2, "PERSIST:set_db($a)", 2),
        call(2, "PERSIST:save(IAPIData(), \"fuzz/o\")"),
        call(2, "PERSIST:load(\"fuzz/o\")"),
        make(3, "PERSIST:get_db()"),
        make(4, "sql_client(made(FuzzClient:new(DB_PATH)))"),
        make(5, "IAPI_DB_SQL($a)", a=4),
        call(5, "$x:save(IAPIData(), \"fuzz/o\")"),
        hold(5, "PERSIST:set_db($a)", 5),
        op("copy", 5, a=None),
        op("override", 4, second=True, body=[nested("call", 6, what="$x:get_type()"), nested("collect")]),
        call(5, "PERSIST:save(IAPIData(), \"fuzz/o\")"),
        make(5, "PERSIST:get_db()"),
        call(4, "$x:query(\"SELECT 1\")"),
        make(6, "IAPIData()"),
        hold(1, "PERSIST:set_db($a)", None),
        op("delete", 5),
        op("delete", 4),
    ],
    # A world and its broad phase with bodies registered, processed, asked.
    "physics": [
        make(1, "Physics()"),
        make(2, "$s:get_broad_phase()", s=1),
        make(3, "StaticBody(SphereVolume(1))"),
        make(4, "RigidBody(SphereVolume(0.5), 1)"),
        hold(1, "$x:register_body($a)", 3),
        hold(2, "$x:register_body($a)", 4),
        op("connect", 4, signal="transform_changed", body=[nested("call", 5, what="$x:get_type()")]),
        call(1, "$x:process(0.05)"),
        call(2, "$x:intersect_volumes_fetch(SphereVolume(1), Matrix4(), PhysicsBody.FLAGS_ALL)"),
        call(2, "$x:intersect_volumes_next()"),
        call(1, "$x:intersect_segment(Vector3(0, 5, 0), Vector3(0, -5, 0), Vector3(), Vector3())"),
        call(1, "$x:get_body_list_count()"),
        hold(1, "$x:remove_body($a)", 3),
        hold(2, "$x:remove_body($a)", 4),
        op("delete", 4),
        op("drop", 2),
        op("delete", 1),
    ],
    # A widget a script derives: its mouse_button override runs what the
    # script set, here a getter and then a collection.
    "script_widget": [
        make(1, "made(FuzzWidget:new())"),
        make(2, "GUI.VBoxContainer()"),
        hold(2, "$x:add_frame($a)", 1),
        op("override", 1, second=True, body=[nested("make", 3, what="$s:get_parent()", s=1), nested("collect")]),
        call(1, "$x:mouse_button(GUI.Point(1, 1), GUI.BUTTON_LEFT, true, 0)"),
        hold(1, "$x:set_parent($a)", None),
        hold(1, "$x:set_window($a)", None),
        op("drop", 1),
        op("delete", 2),
    ],
}


# Programs of the declaration grammar (the target's own), choosing classes,
# methods and signals by their names' hashes as the target does.
sys.path.insert(0, os.path.join(HERE, "..", "..", "lua", "bindings", "gen"))
from emit_grammar import name_hash  # noqa: E402

API_KINDS = ["make", "call", "delete", "drop", "copy", "collect", "clear", "loop", "raise",
             "connect", "override", "emit", "click", "tick"]
API_NESTED_KINDS = 9


def signal_hash(name):
    """The target's hash of a signal's name (its runtime's hash)."""
    h = 0
    for ch in name.encode():
        h = (h * 31 + ch) % 65536
    return h


def two(value):
    return [value // 256, value % 256]


def api(kind, x=1, *, nested=False, second=False, **rest):
    """The bytes of one operation of the declaration grammar on slot x."""
    code = API_KINDS.index(kind)
    if nested:
        assert code < API_NESTED_KINDS, kind
    if second:
        code += len(API_KINDS) * ((128 - code + len(API_KINDS) - 1) // len(API_KINDS))
        assert code % len(API_KINDS) == API_KINDS.index(kind) and 128 <= code < 256
    out = [code, x - 1]
    if kind == "make":
        out += two(name_hash(rest["what"])) + two(rest.get("k", 0))
    elif kind == "call":
        out += [rest.get("d", x) - 1] + two(name_hash(rest["what"])) + two(rest.get("k", 0))
    elif kind == "copy":
        out += [rest["a"] - 1]
    elif kind in ("connect", "emit"):
        out += two(signal_hash(rest["signal"]))
    elif kind == "tick":
        out += [rest.get("n", 1)]
    if kind in ("connect", "override"):
        for b in rest["body"]:
            out += b
    return out


API_SEEDS = {
    # A tree's item cleared away by the tree from the item's own handler.
    "api_tree_item": [
        api("make", 1, what="GUI::Tree", k=2),
        api("call", 1, d=2, what="create_item"),
        api("connect", 2, second=True, signal="selected_signal",
            body=[api("clear", 1, nested=True), api("collect", nested=True)]),
        api("emit", 2, signal="selected_signal"),
        api("loop"),
    ],
    # A button whose handler deletes it and passes the frame loop, pressed.
    "api_button_handler": [
        api("make", 1, what="GUI::Button", k=4),
        api("connect", 1, second=True, signal="pressed_signal",
            body=[api("delete", 1, nested=True), api("loop", nested=True)]),
        api("click", 1),
        api("emit", 1, signal="pressed_signal"),
        api("collect"),
    ],
    # A script-derived line edit whose overrides raise an error and collect.
    "api_override": [
        api("make", 1, what="GUI::LineEdit", k=1),
        api("override", 1, second=True, body=[api("raise", nested=True), api("collect", nested=True)]),
        api("click", 1),
        api("call", 1, d=2, what="set_text", k=3),
        api("drop", 1),
    ],
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "lua_objects")
    os.makedirs(out, exist_ok=True)
    for name, ops in SEEDS.items():
        data = bytes([RECORDED_MARK] + [b for o in ops for b in o])
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    for name, ops in API_SEEDS.items():
        data = bytes(b for o in ops for b in o)
        assert data[0] != RECORDED_MARK
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

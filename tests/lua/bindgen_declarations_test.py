#!/usr/bin/env python3
"""What the binding generator makes of class pointers and of functions that
could store a class argument (lua/bindings/api/README.md):

- every class pointer parameter and writable variable refuses nil unless its
  declaration marks it nullable, and each nullable one is listed here with
  the native code's reason (a new one must be added, after reading the
  function it reaches);
- a constructor or a set_/add_/register_ function taking a class argument
  carries keep or nokeep:REASON, or the generator fails naming the file,
  the line and the function;
- a function that returns a class pointer or reference says what its result
  is to the script, and each one is listed here with its kind and reason;
- the declared cycle checks reach the wrappers;
- an enumeration argument is checked against its constants (an enumeration
  with none must be declared open) and a count against its stated bound.

Run: python3 tests/lua/bindgen_declarations_test.py"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
GEN = os.path.join(ROOT, 'lua', 'bindings', 'gen')
sys.path.insert(0, GEN)

import decl as D  # noqa: E402
import declcheck  # noqa: E402
from emit_wrappers import WrapperEmitter  # noqa: E402
from typesys import Registry  # noqa: E402

API = sorted(glob.glob(os.path.join(ROOT, 'lua', 'bindings', 'api', '*.decl')))
TEST_API = sorted(glob.glob(os.path.join(ROOT, 'tests', 'lua', 'api', '*.decl')))

# Every class pointer that takes nil, (list, class, function or variable,
# parameter): why null is sound there, from the native code it reaches.
NULLABLE = {
    ('audio', 'AudioServer', 'play_fx', 'p_fx_params'): 'the software server plays with default parameters',
    ('audio', 'AudioServer', 'get_fx_params', 'r_fx_params'): 'an output the server skips when null',
    ('audio', 'AudioSample', 'play', 'p_params'): 'passed to play_fx: default parameters',
    ('audio', 'AudioSample', 'play_multi', 'p_params'): 'passed to play_fx: default parameters',
    ('audio', 'AudioServer', 'change_fx', 'p_fx_params'): 'tested: reported, nothing changed',
    ('audio', 'AudioSample', 'change', 'p_params'): 'tested: reported, nothing changed',
    ('core', 'Variant', 'new', 'p_string'): 'String of a null text is empty',
    ('game', 'Quillmere::Map', 'set_cell', 'p_cell'): 'a null cell empties the place (Floor::set_cell)',
    ('game', 'Quillmere::Floor', 'set_cell', 'p_cell'): 'a null cell empties the place',
    ('game', 'Quillmere::Map', 'set_map_data', 'p_data'): 'clears the catalogue; its one use tests for it',
    ('game', 'Quillmere::MapRender', 'new', 'p_map_data'): 'null stands for the MapData singleton',
    ('gui', 'GUI::Frame', 'get_cursor', 'r_hotspot'): 'an output skipped when null',
    ('gui', 'GUI::Frame', 'get_child_at_pos', 'r_local_pos'): 'an output skipped when null',
    ('gui', 'GUI::Frame', 'next_in_focus', 'p_from'): 'null: from the start',
    ('gui', 'GUI::Frame', 'prev_in_focus', 'p_from'): 'null: from the start',
    ('gui', 'GUI::Frame', 'set_window', 'p_window'): 'null: out of any window, as Container::clear leaves a frame',
    ('gui', 'GUI::Frame', 'set_parent', 'p_parent'): 'null: no parent, as Container::clear leaves a frame',
    ('gui', 'GUI::Frame', 'is_far_parent_of', 'p_frame'): 'the walk up stops at null: false',
    ('gui', 'GUI::Container', 'next_in_focus', 'p_from'): 'focus_walk: null starts from the first child',
    ('gui', 'GUI::Container', 'prev_in_focus', 'p_from'): 'focus_walk: null starts from the last child',
    ('gui', 'GUI::Container', 'get_child_pos', 'p_frame'): 'only compared: no such child',
    ('gui', 'GUI::Container', 'get_child_size', 'p_frame'): 'only compared: no such child',
    ('gui', 'GUI::Container', 'is_child', 'p_frame'): 'only compared: false',
    ('gui', 'GUI::Window', 'set_root_frame', 'p_root_frame'): 'tested: nothing changes',
    ('gui', 'GUI::Window', 'frame_request_resize', 'p_frame'): 'not used',
    ('gui', 'GUI::FixedContainer', 'set_child_pos', 'p_frame'): 'only compared: no such child, nothing changes',
    ('gui', 'GUI::FixedContainer', 'set_child_size', 'p_frame'): 'only compared: no such child, nothing changes',
    ('gui', 'GUI::FixedContainer', 'get_child_pos', 'p_frame'): 'only compared: no such child',
    ('gui', 'GUI::FixedContainer', 'get_child_size', 'p_frame'): 'only compared: no such child',
    ('gui', 'GUI::StackContainer', 'raise_frame', 'p_frame'): 'only compared: every page hidden',
    ('gui', 'GUI::Container::Element', 'frame', None): 'a record; null is its start value, a script clears it so',
    ('gui', 'GUI::Container::Element', 'next', None): 'null ends the element list',
    ('gui', 'GUI::Container::Element', 'prev', None): 'null ends the element list',
    ('gui', 'GUI::Window', 'set_focus', 'p_frame'): 'null clears the focus',
    ('gui', 'GUI::Window', 'new', 'p_parent'): 'a window with no parent',
    ('gui', 'GUI::Window', 'new', 'p_painter'): 'a root window without a painter draws nothing',
    ('gui', 'GUI::Window', 'new', 'p_timer'): 'a root window without a timer has no tooltip timer',
    ('gui', 'GUI::Window', 'new', 'p_skin'): 'frames without a skin use default styles',
    ('gui_composite', 'GUI::Tree', 'create_item', 'p_parent'): 'null: the root item',
    ('gui_composite', 'GUI::Tree', 'get_selected', 'r_item'): 'null: search from the root',
    ('gui_composite', 'GUI::TreeItem', 'set_range', 'p_range'): 'a range cell without a range (drawing and input test it)',
    ('gui_composite', 'GUI::SpinBox', 'set_range', 'p_range'): 'null: no range, an empty field',
    ('gui_composite', 'GUI::TreeItem', 'remove_child', 'p_child'): 'tested: reported',
    ('gui_composite', 'GUI::FileDialog', 'set_custom_filesystem', 'p_filesystem'): 'tested: nothing changes',
    ('gui_widgets', 'GUI::ArrowButton', 'set_range', 'p_range'): 'null: no range to step',
    ('gui_widgets', 'GUI::RangeOwner', 'set_range', 'p_range'): 'null: no range',
    ('gui_widgets', 'GUI::ValueLabel', 'set_range', 'p_range'): 'null: no range to show',
    ('gui_widgets', 'GUI::ButtonGroup', 'add_button', 'p_button'): 'tested: nothing added',
    ('gui_widgets', 'GUI::ButtonGroup', 'remove', 'p_button'): 'only compared',
    ('gui_widgets', 'GUI::TabBox', 'raise_frame', 'p_frame'): 'only compared (the stack\'s raise_frame)',
    ('gui_widgets', 'GUI::ButtonGroup::ButtonList', 'button', None): 'a record; null is its start value',
    ('gui_widgets', 'GUI::ButtonGroup::ButtonList', 'next', None): 'null ends the button list',
    ('gui_widgets', 'GUI::SignalTimer', 'new', 'p_window'): 'without a window no timer service: never fires',
    ('gui_widgets', 'GUI_EventTranslator', 'new', 'p_window'): 'without a window events are dropped',
    ('gui_widgets', 'GUI::ThemeLoader', 'new', 'p_config'): 'without a configuration nothing is read',
    ('gui_widgets', 'GUI::ThemeLoader', 'new', 'p_window'): 'without a window no painter or skin',
    ('math', 'Face3', 'intersects_ray', 'p_intersection'): 'an output skipped when null',
    ('main_loop', 'Main', 'set_main_loop', 'p_loop'): 'the platform tests its loop before running it; a loop ignores it',
    ('main_loop', 'MainLoop', 'set_main_loop', 'p_loop'): 'not used by the engine\'s loop',
    ('math', 'Quat', 'get_axes', 'r_x_axis'): 'not used',
    ('math', 'Quat', 'get_axes', 'r_y_axis'): 'not used',
    ('math', 'Quat', 'get_axes', 'r_z_axis'): 'not used',
    ('math', 'Quat', 'set_from_axes', 'p_x_axis'): 'not used',
    ('math', 'Quat', 'set_from_axes', 'p_y_axis'): 'not used',
    ('math', 'Quat', 'set_from_axes', 'p_z_axis'): 'not used',
    ('math', 'Face3', 'intersects_segment', 'p_intersection'): 'an output skipped when null',
    ('math', 'Matrix4', 'set_cylindrical_billboard', 'p_view_inverse'): 'not used',
    ('math', 'Matrix4', 'set_spherical_billboard', 'p_view_inverse'): 'null: the view is inverted here',
    ('math', 'Matrix4', 'set_spherical_billboard', 'p_scale'): 'null: no scaling',
    ('object', 'IAPI_Persist', 'new', 'p_db'): 'no database yet; every use tests for it',
    ('object', 'IAPI_Persist', 'set_db', 'p_db'): 'no database; every use tests for it',
    ('object', 'IAPI_DB', 'get_listing', 'p_list'): 'both stores test it (or do not use it)',
    ('object', 'IAPI_DB_SQL', 'new', 'p_sql_client'): 'every use tests for the client: reported',
    ('object', 'IAPI_DB_SQL', 'get_listing', 'p_list'): 'tested: reported',
    ('object', 'IAPI_DB_File', 'get_listing', 'p_list'): 'not used',
    ('object', 'List<IAPI::PropertyInfo>', 'erase', 'p_element'): 'tested: false',
    ('object', 'List<IAPI::MethodInfo>', 'erase', 'p_element'): 'tested: false',
    ('object', 'List<IAPI::MethodInfo::ParamInfo>', 'erase', 'p_element'): 'tested: false',
    ('object', 'List<int>', 'erase', 'p_element'): 'tested: false',
    ('object', 'List<Variant>', 'erase', 'p_element'): 'tested: false',
    ('object', 'List<IAPI_DB::ListingElement>', 'erase', 'p_element'): 'tested: false',
    ('object', 'List<String>', 'erase', 'p_element'): 'tested: false',
    ('object', 'List<IAPIRef>', 'erase', 'p_element'): 'tested: false',
    ('physics', 'PhysicsBody', 'notify_contact', 'p_other'): 'a contact with no body (needs_collision_notify_even_if_peer_is_null)',
    ('physics', 'CharacterBody', 'notify_contact', 'p_other'): 'a contact with no body: tested',
    ('physics', 'BroadPhase::ContactData', 'against', None): 'a contact record; null is its own start value',
    ('physics', 'StaticBody', 'collide_volume', 'p_handler'): 'not used',
    ('physics', 'RigidBody', 'collide_volume', 'p_handler'): 'not used',
    ('physics', 'CharacterBody', 'collide_volume', 'p_handler'): 'not used',
    ('physics', 'BroadPhase', 'register_body', 'p_body'): 'tested: reported (the basic broad phase)',
    ('physics', 'BroadPhase', 'remove_body', 'p_body'): 'only compared',
    ('physics', 'Physics', 'register_body', 'p_body'): 'tested: reported',
    ('physics', 'Physics', 'remove_body', 'p_body'): 'tested: reported',
    ('platform', 'ImageLoader', 'load_image', 'p_file'): 'null: a file of its own',
    ('platform', 'ImageLoader', 'open_image', 'p_file'): 'not used',
    ('platform', 'AudioLoader', 'load_sample', 'p_file'): 'null: a file of its own',
    ('platform', 'Thread', 'wait_to_finish', 'p_thread'): 'the SDL thread\'s wait tests it: reported',
    ('platform', 'ImageLoader', 'add_image_format_loader', 'p_loader'): 'tested: reported',
    ('platform', 'ImageFormatLoader', 'open_image', 'p_file'): 'not used',
    ('platform', 'AudioFormatLoader', 'load_sample', 'p_file'): 'the WAV loader tests it',
    ('platform', 'AudioLoader', 'add_audio_format_loader', 'p_loader'): 'tested: reported',
    ('render', 'SpatialIndexer', 'remove_spatial_object', 'p_object'): 'tested: reported (the default indexer)',
    ('render', 'SpatialIndexer', 'get_objects_in_segment', 'r_out'): 'tested: reported, nothing found',
}

# Every function that returns a class pointer or reference, (list, class,
# function): what its result is to the script (lua/bindings/api/README.md,
# "What a result is") and why, from the native code behind it. Overloads of
# one name are one entry.
RETURNS = {
    ('audio', 'AudioServer', 'get_mixer'): ('part', "the server's mixer, freed with the server"),
    ('audio', 'AudioServer', 'get_singleton'): ('lasting', 'the audio server start-up made, until shutdown'),
    ('core', 'Table<String,Variant>', 'getptr'): ('part', 'a value inside the table: the table says when it frees it (erase, clear, its end)'),
    ('game', 'Quillmere::MapData', 'get_floor'): ('part', 'a theme of the catalogue (never moved): clear says it ends'),
    ('game', 'Quillmere::MapData', 'get_singleton'): ('lasting', 'the catalogue start-up made, until shutdown'),
    ('game', 'Quillmere::Map', 'get_bundles'): ('part', "the level's bundle array, a member"),
    ('game', 'Quillmere::Map', 'get_item_map'): ('part', "the level's item map, a member"),
    ('game', 'Quillmere::Map', 'get_floor'): ('part', 'freed by the level (release, a read, a new size): Floor says so'),
    ('game', 'Quillmere::Map', 'get_edit_data'): ('part', "the level's editor state, a member"),
    ('game', 'Quillmere::Floor', 'get_row'): ('part', 'a row of the floor, freed with it'),
    ('game', 'HelpersC', 'intersect_segment'): ('owned', "a body of the world, its node's: PhysicsBody says when it ends"),
    ('gui', 'GUI::Skin', 'get_stylebox'): ('part', "an entry of the skin's table, freed with it"),
    ('gui', 'GUI::Skin', 'get_color'): ('part', "an entry of the skin's table, freed with it"),
    ('gui', 'GUI::Frame', 'get_child_at_pos'): ('tracked', 'a frame of the tree'),
    ('gui', 'GUI::Frame', 'next_in_focus'): ('tracked', 'a frame of the tree'),
    ('gui', 'GUI::Frame', 'prev_in_focus'): ('tracked', 'a frame of the tree'),
    ('gui', 'GUI::Frame', 'get_window'): ('tracked', 'the window the frame is in'),
    ('gui', 'GUI::Frame', 'get_parent'): ('tracked', 'the container the frame is in'),
    ('gui', 'GUI::Frame', 'find_closest_focusable_to'): ('tracked', 'a frame of the tree'),
    ('gui', 'GUI::ChildIterator', 'operator*'): ('tracked', 'a child of the container'),
    ('gui', 'GUI::ChildIterator', 'get'): ('tracked', 'a child of the container'),
    ('gui', 'GUI::Container', 'next_in_focus'): ('tracked', 'a child of the container'),
    ('gui', 'GUI::Container', 'prev_in_focus'): ('tracked', 'a child of the container'),
    ('gui', 'GUI::Window', 'get_painter'): ('given', 'the painter a script gave the window or its root (kept), or null'),
    ('gui', 'GUI::Window', 'get_timer'): ('given', 'the timer a script gave the window or its root (kept), or null'),
    ('gui', 'GUI::Window', 'get_root_frame'): ('tracked', "the window's root container"),
    ('gui', 'GUI::Window', 'get_root'): ('tracked', 'the topmost window'),
    ('gui', 'GUI::Window', 'get_parent'): ('tracked', 'the parent window'),
    ('gui', 'GUI::Window', 'get_focused_child'): ('tracked', 'a frame of the window'),
    ('gui', 'GUI::Window', 'get_skin'): ('given', 'the skin a script gave the window or its root (kept), or null'),
    ('gui', 'GUI::ScrollContainer', 'get_h_range'): ('part', 'a member of the container'),
    ('gui', 'GUI::ScrollContainer', 'get_v_range'): ('part', 'a member of the container'),
    ('gui_composite', 'GUI::Tree', 'create_item'): ('tracked', 'an item of the tree'),
    ('gui_composite', 'GUI::Tree', 'get_root_item'): ('tracked', 'an item of the tree'),
    ('gui_composite', 'GUI::Tree', 'get_selected'): ('tracked', 'an item of the tree'),
    ('gui_composite', 'GUI::TreeItem', 'get_range'): ('part:unkept', "the cell's own range, or the one a script set (kept)"),
    ('gui_composite', 'GUI::TreeItem', 'get_next'): ('tracked', 'an item of the tree'),
    ('gui_composite', 'GUI::TreeItem', 'get_parent'): ('tracked', 'an item of the tree'),
    ('gui_composite', 'GUI::TreeItem', 'get_childs'): ('tracked', 'an item of the tree'),
    ('gui_composite', 'GUI::TreeItem', 'get_next_in_tree'): ('tracked', 'an item of the tree'),
    ('gui_composite', 'GUI::ComboBox', 'get_line_edit'): ('tracked', 'an inner frame of the composite'),
    ('gui_composite', 'GUI::FileDialog', 'get_extra_vb'): ('tracked', 'an inner frame of the dialog'),
    ('gui_composite', 'GUI::FileDialog', 'get_window_box'): ('tracked', 'an inner frame of the dialog'),
    ('gui_composite', 'GUI::MessageBox', 'get_window_box'): ('tracked', 'an inner frame of the dialog'),
    ('gui_composite', 'GUI::MessageBox', 'get_custom_vb'): ('tracked', 'an inner frame of the dialog'),
    ('gui_composite', 'GUI::MessageBox', 'get_ok_button'): ('tracked', 'an inner frame of the dialog'),
    ('gui_composite', 'GUI::SpinBox', 'get_line_edit'): ('tracked', 'an inner frame of the composite'),
    ('gui_composite', 'GUI::SpinBox', 'get_range'): ('part:unkept', "the spin box's own range, or the one a script set (kept)"),
    ('gui_composite', 'GUI::QuestionInputDialog', 'add_button'): ('tracked', 'a button the dialog made and holds'),
    ('gui_composite', 'GUI::QuestionInputDialog', 'get_vb'): ('tracked', 'an inner frame of the dialog'),
    ('gui_composite', 'GUI::ListBox', 'get_list'): ('tracked', 'an inner frame of the composite'),
    ('gui_widgets', 'GUI::RangeOwner', 'get_range'): ('part:unkept', "the widget's own range, or the one it was given"),
    ('gui_widgets', 'GUI::ButtonGroup', 'add_button'): ('given', 'the argument, or null'),
    ('gui_widgets', 'GUI::TabBox', 'get_tabs'): ('tracked', 'an inner frame of the composite'),
    ('gui_widgets', 'GUI::WindowBox', 'get_top_hb'): ('tracked', 'an inner frame of the composite'),
    ('gui_widgets', 'GUI::WindowBox', 'get_window_top'): ('tracked', 'an inner frame of the composite'),
    ('gui_widgets', 'GUI::MarginGroup', 'get_label_hb'): ('tracked', 'an inner frame of the composite'),
    ('gui_widgets', 'GUI::ScrollBox', 'get_h_range'): ('part', "a member of the box's scroll container"),
    ('gui_widgets', 'GUI::ScrollBox', 'get_v_range'): ('part', "a member of the box's scroll container"),
    ('gui_widgets', 'GUI::ScrollBox', 'get_h_scrollbar'): ('tracked', 'an inner frame of the composite'),
    ('gui_widgets', 'GUI::ScrollBox', 'get_v_scrollbar'): ('tracked', 'an inner frame of the composite'),
    ('gui_widgets', 'GUI::ScrollBox', 'get_scroll_container'): ('tracked', 'an inner frame of the composite'),
    ('main_loop', 'Main', 'get_singleton'): ('lasting', 'the platform object, until shutdown'),
    ('main_loop', 'Main', 'get_main_loop'): ('given', 'the loop start-up or a script set (kept)'),
    ('main_loop', 'Main', 'create'): ('made', 'a new platform object from the creation function'),
    ('math', 'Quat', 'set'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'add'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'sub'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'mul'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'scalar'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'abs'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'neg'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'cnj'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'set_as_inverse'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'ln'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'exp'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'normalize'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'load_zero'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'load_identity'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'blend'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'slerp'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Quat', 'set_from_axes'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'set'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'set_lookat'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'set_projection'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'set_orthogonal'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'set_frustum'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'add'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'sub'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'mul'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'load_zero'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'load_identity'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'load_translate'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'load_rotate_euler'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'rebuild_from_rotated_vector_and_roll'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'translate'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'translate_neg'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'load_scale'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'scale'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'rotate_x'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'rotate_y'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'rotate_z'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'load_rotate'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'rotate'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'rotate_euler'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Matrix4', 'transform'): ('given', 'returns its argument, transformed'),
    ('math', 'Plane', 'normalize'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Rect3', 'grow_by'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'set'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'set_length'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'set_as_normal_of'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'normalize'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'set_as_cross_of'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'set_as_cross_with'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'neg'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'abs'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'cartesianize'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'min'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'max'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'cubic'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'add'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'sub'): ('given', 'returns the object itself, for chained calls'),
    ('math', 'Vector3', 'adjust_min_bounds'): ('given', 'returns the object itself, for chained calls'),
    ('object', 'IAPI_DB', 'get_singleton'): ('lasting', "the registry's store: start-up's, until shutdown, or a script's (kept)"),
    ('object', 'IAPI_Persist', 'get_singleton'): ('lasting', 'the registry start-up made, until shutdown'),
    ('object', 'IAPI_Persist', 'get_db'): ('lasting', "the registry's store: start-up's, until shutdown, or a script's (kept)"),
    ('object', 'GlobalVars', 'get_singleton'): ('noref', 'an engine object: the handle holds a reference'),
    ('object', 'List<IAPI::PropertyInfo>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::PropertyInfo>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::PropertyInfo>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::PropertyInfo>', 'operator[]'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::PropertyInfo>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::PropertyInfo>::Iterator', 'get'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo>', 'operator[]'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo>::Iterator', 'get'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo::ParamInfo>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo::ParamInfo>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo::ParamInfo>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo::ParamInfo>', 'operator[]'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo::ParamInfo>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI::MethodInfo::ParamInfo>::Iterator', 'get'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<int>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<int>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<int>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<int>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<Variant>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<Variant>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<Variant>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<Variant>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI_DB::ListingElement>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI_DB::ListingElement>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI_DB::ListingElement>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI_DB::ListingElement>', 'operator[]'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI_DB::ListingElement>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPI_DB::ListingElement>::Iterator', 'get'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<String>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<String>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<String>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<String>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPIRef>', 'begin'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPIRef>', 'push_back'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPIRef>', 'push_front'): ('part', 'an element of the list, freed with it'),
    ('object', 'List<IAPIRef>::Iterator', 'next'): ('part', 'an element of the list, freed with it'),
    ('physics', 'PlaneVolume', 'get_plane'): ('part', "the volume's plane, a member"),
    ('physics', 'BroadPhase', 'get_volume_separator_manager'): ('part', "the broad phase's own"),
    ('physics', 'BroadPhase', 'get_narrow_pair_list'): ('part', "the broad phase's own list"),
    ('physics', 'BroadPhase', 'intersect_segment'): ('owned', 'a registered body: PhysicsBody says when it ends'),
    ('physics', 'BroadPhase', 'intersect_volumes_next'): ('owned', 'a registered body: PhysicsBody says when it ends'),
    ('physics', 'BroadPhase', 'create'): ('made', 'a new broad phase from the creation function'),
    ('physics', 'Physics', 'get_world_settings'): ('part', "the world's settings, a member"),
    ('physics', 'Physics', 'get_broad_phase'): ('part', "the world's broad phase, freed with it"),
    ('physics', 'Physics', 'intersect_segment'): ('owned', 'a registered body: PhysicsBody says when it ends'),
    ('physics', 'Physics', 'get_singleton'): ('lasting', "the current world: the scene loop's, or a script's own"),
    ('platform', 'DirAccess', 'create'): ('made', 'a new object the caller frees'),
    ('platform', 'FileAccess', 'create'): ('made', 'a new object the caller frees'),
    ('platform', 'Mutex', 'create'): ('made', 'a new object the caller frees'),
    ('platform', 'Semaphore', 'create'): ('made', 'a new object the caller frees'),
    ('platform', 'TCP_Client', 'create'): ('made', 'a new object the caller frees'),
    ('platform', 'Thread', 'create'): ('made', 'a new object the caller frees'),
    ('platform', 'Shell', 'get_singleton'): ('lasting', 'the shell start-up made, until shutdown'),
    ('platform', 'ImageLoader', 'open_image'): ('made', 'a new scan-line reader the caller frees'),
    ('render', 'SpatialIndexer', 'create_spatial_object'): ('part', "the indexer's own; its remove_spatial_object frees it (ends:p_object)"),
    ('render', 'Renderer', 'get_singleton'): ('lasting', 'the renderer start-up made, until shutdown'),
    ('render', 'Renderer', 'create'): ('made', 'a new renderer from the creation function'),
    ('render', 'Renderer', 'get_spatial_indexer'): ('part', "the renderer's indexer"),
    ('scene', 'CameraFollowNode', 'get_camera'): ('noref', 'an engine object: the handle holds a reference'),
    ('scene', 'CollisionNode', 'get_static_body'): ('part', "the node's body, freed with it"),
    ('scene', 'RigidBodyNode', 'get_rigid_body'): ('part', "the node's body, freed with it or when replaced: PhysicsBody says so"),
    ('scene', 'PhysicsBodyNode', 'get_physics_body'): ('part', "the node's body, freed with it or when replaced: PhysicsBody says so"),
    ('scene', 'PhysicsBodyNode', 'create_chacacter_body'): ('part', "the node's new body, which it frees"),
    ('scene', 'PhysicsBodyNode', 'create_rigid_body'): ('part', "the node's new body, which it frees"),
    ('scene', 'SplineNode', 'get_spline'): ('part', "the node's spline, a member"),
    ('scene', 'SceneMainLoop', 'get_singleton'): ('lasting', 'the scene loop start-up made, until shutdown'),
    ('scene', 'SceneMainLoop', 'get_physics'): ('part', "the loop's world"),
    ('script_runtime', 'LuaManager', 'get_singleton'): ('lasting', "the state's manager, for the state's life"),
    ('script_runtime', 'LuaIAPIFactory', 'get_singleton'): ('lasting', "the state's factory, for the state's life"),
}

# Every count that sizes memory or work, (list, class, function, parameter):
# the bound it states (max:EXPR, a constant the class exposes) and what the
# engine does past it. A new count that sizes memory or a loop is added here
# with its bound.
BOUNDS = {
    ('core', 'Variant', 'new', 'p_len'): ('Variant::MAX_ARRAY_LEN', "an array kind's elements; create refuses more"),
    ('core', 'Variant', 'create', 'p_len'): ('Variant::MAX_ARRAY_LEN', "an array kind's elements; create refuses more"),
    ('core', 'Image', 'new', 'p_width'): ('Image::MAX_WIDTH', 'pixels; create refuses more'),
    ('core', 'Image', 'new', 'p_height'): ('Image::MAX_HEIGHT', 'pixels; create refuses more'),
    ('core', 'Image', 'create', 'p_width'): ('Image::MAX_WIDTH', 'pixels; refused past it'),
    ('core', 'Image', 'create', 'p_height'): ('Image::MAX_HEIGHT', 'pixels; refused past it'),
    ('core', 'DVector<real_t>', 'resize', 'p_size'): ('DVector<real_t>::MAX_SIZE', 'a block within 256 MiB; resize refuses more'),
    ('core', 'DVector<int>', 'resize', 'p_size'): ('DVector<int>::MAX_SIZE', 'a block within 256 MiB; resize refuses more'),
    ('core', 'DVector<Variant>', 'resize', 'p_size'): ('DVector<Variant>::MAX_SIZE', 'elements made one by one; resize refuses more'),
    ('core', 'DVector<Uint8>', 'resize', 'p_size'): ('DVector<Uint8>::MAX_SIZE', 'a block within 256 MiB; resize refuses more'),
    ('math', 'DVector<Plane>', 'resize', 'p_size'): ('DVector<Plane>::MAX_SIZE', 'a block within 256 MiB; resize refuses more'),
    ('math', 'Spline', 'set_point_count', 'p_count'): ('Spline::MAX_POINTS', 'points and their length table; refused past it'),
    ('game', 'Quillmere::Map', 'set_map_size', 'p_floors'): ('Quillmere::Map::MAX_FLOORS', 'the same bounds as a stored size'),
    ('game', 'Quillmere::Map', 'set_map_size', 'p_columns'): ('Quillmere::Map::MAX_COLUMNS', 'the same bounds as a stored size'),
    ('game', 'Quillmere::Map', 'set_map_size', 'p_rows'): ('Quillmere::Map::MAX_ROWS', 'the same bounds as a stored size'),
    ('game', 'HelpersC', 'mix_textures_begin', 'p_width'): ('Image::MAX_WIDTH', "the composition's image; refused past it"),
    ('game', 'HelpersC', 'mix_textures_begin', 'p_height'): ('Image::MAX_HEIGHT', "the composition's image; refused past it"),
    ('gui', 'GUI::Skin', 'new', 'p_styleboxes'): ('GUI::Skin::MAX_SLOTS', 'a table of slots; refused past it'),
    ('gui', 'GUI::Skin', 'new', 'p_constants'): ('GUI::Skin::MAX_SLOTS', 'a table of slots; refused past it'),
    ('gui', 'GUI::Skin', 'new', 'p_bitmaps'): ('GUI::Skin::MAX_SLOTS', 'a table of slots; refused past it'),
    ('gui', 'GUI::Skin', 'new', 'p_fonts'): ('GUI::Skin::MAX_SLOTS', 'a table of slots; refused past it'),
    ('gui', 'GUI::Skin', 'new', 'p_colors'): ('GUI::Skin::MAX_SLOTS', 'a table of slots; refused past it'),
    ('gui', 'GUI::GridContainer', 'new', 'p_columns'): ('GUI::GridContainer::MAX_COLUMNS', 'column tables; refused past it'),
    ('physics', 'ConvexPolygonVolume', 'new', 'p_face_count'): ('ConvexPolygonVolume::MAX_FACES', 'faces; refused past it'),
    ('physics', 'ConvexPolygonVolume', 'new', 'p_edge_count'): ('ConvexPolygonVolume::MAX_EDGES', 'edges; refused past it'),
    ('physics', 'ConvexPolygonVolume', 'new', 'p_vertex_count'): ('ConvexPolygonVolume::MAX_VERTICES', 'vertices; refused past it'),
    ('physics', 'ConvexPolygonVolume', 'new', 'p_count'): ('ConvexPolygonVolume::MAX_PLANES', 'planes; refused past it'),
    ('physics', 'ConvexPolygonVolume', 'new', 'p_sides'): ('ConvexPolygonVolume::MAX_SIDES', "a prism's sides; refused past it"),
    ('physics', 'Physics', 'new', 'p_iterations'): ('Physics::MAX_ITERATIONS', 'solver passes a step; more is taken as it'),
    ('render', 'Mesh', 'set_surface_count', 'p_count'): ('Mesh::MAX_SURFACES', "a mesh's surface slots; the driver refuses more"),
    ('scene', 'SkeletonNode', 'set_bone_count', 'p_count'): ('SkeletonNode::MAX_BONES', 'bones and their skeleton; refused past it'),
    ('render', 'Skeleton', 'create', 'p_bone_count'): ('Skeleton::MAX_BONES', "a matrix per bone; every driver's skeleton refuses more"),
    ('core', 'Memory', 'alloc_dynamic', 'p_bytes'): ('Memory::MAX_BLOCK_BYTES', 'a block of 256 MiB at most; refused past it'),
    ('core', 'Memory', 'resize_dynamic', 'p_bytes'): ('Memory::MAX_BLOCK_BYTES', 'a block of 256 MiB at most; refused past it, the block kept'),
}

# Numbers a script gives that were checked and carry no max:, and why: none
# sizes memory or a loop beyond what the engine bounds itself.
UNBOUNDED_COUNTS = {
    ('gui', 'GUI::Painter', 'create_font', 'p_height'): 'a font slot of a fixed table (MAX_FONTS); the height is a measure, nothing is sized by it',
    ('gui', 'GUI::Painter', 'create_font', 'p_ascent'): 'as the height',
    ('gui_composite', 'GUI::TextEdit', 'set_max_chars', 'p_max'): 'a limit on the text, not a size: nothing is made for it, 0 or less means none',
    ('game', 'Quillmere::MapServer', 'request_listing', 'p_page_size'): "sent to the server as text; the reply is read within MapServer::MAX_REPLY_SIZE",
    ('game', 'HelpersC', 'set_neighbour_size', 'p_size'): 'taken within 0 to HelpersC::NEIGHBOUR_SLOTS (64), a fixed table; scripts rely on more being capped',
    ('gui_widgets', 'PainterRenderer', 'create_bitmap_from_texture', 'p_width'): "a bitmap's drawn size in a fixed table (MAX_BITMAPS); nothing is sized by it",
    ('gui_widgets', 'PainterRenderer', 'create_bitmap_from_texture', 'p_height'): 'as the width',
    ('gui_composite', 'GUI::Tree', 'new', 'p_columns'): 'column tables; taken within 1 to 255',
    ('render', 'Texture', 'create', 'p_width'): "the driver refuses more than its GL context's largest texture, which differs by context",
    ('render', 'Texture', 'create', 'p_height'): 'as the width',
    # Refused by the engine before anything is sized, with the result the
    # engine names for it (a report, and the object as it was or empty).
    ('core', 'Image', 'resize', 'p_width'): 'taken within 1 to Image::MAX_WIDTH by the image, which reports more and stays as it was',
    ('core', 'Image', 'resize', 'p_height'): 'as the width, within Image::MAX_HEIGHT',
    ('core', 'Image', 'crop', 'p_width'): 'taken within 1 to Image::MAX_WIDTH by the image, which reports more and stays as it was',
    ('core', 'Image', 'crop', 'p_height'): 'as the width, within Image::MAX_HEIGHT',
    ('game', 'Quillmere::Map', 'new', 'p_floors'): 'taken within 1 to Map::MAX_FLOORS by the level, which reports more and has no floors',
    ('game', 'Quillmere::Map', 'new', 'p_columns'): 'taken within 1 to Map::MAX_COLUMNS by each floor, which reports more and has no cells',
    ('game', 'Quillmere::Map', 'new', 'p_rows'): 'as the columns, within Map::MAX_ROWS',
    ('game', 'Quillmere::Floor', 'new', 'p_columns'): 'taken within 1 to Map::MAX_COLUMNS by the floor, which reports more and has no cells',
    ('game', 'Quillmere::Floor', 'new', 'p_rows'): 'as the columns, within Map::MAX_ROWS',
    ('render', 'Renderer', 'make_sphere', 'p_lats'): "with p_lons, vertices; more than a surface holds is refused (their product, no one bound)",
    ('render', 'Renderer', 'make_sphere', 'p_lons'): 'as p_lats',
}


def read_all(paths):
    reg = Registry()
    files = [D.read(p) for p in paths]
    for df in files:
        reg.add_file(df)
    reg.finish()
    return reg, files


def area(df):
    return os.path.splitext(os.path.basename(df.path))[0]


class Checker(WrapperEmitter):
    def __init__(self, reg):
        self.reg = reg
        self.out = []


class ClassPointers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.reg, cls.files = read_all(API + TEST_API)

    def test_every_nullable_one_is_listed_with_its_reason(self):
        found = set()
        for df in self.files:
            for native, name, param in declcheck.nullable_parameters(self.reg, df):
                found.add((area(df), native, name, param))
        listed = set(NULLABLE)
        self.assertEqual(sorted(found - listed, key=str), [], 'nullable in the lists, reason not given here')
        self.assertEqual(sorted(listed - found, key=str), [], 'listed here, not nullable in the lists')

    def test_every_returned_object_is_listed_with_its_kind(self):
        found = {}
        for df in self.files:
            for native, name, kind in declcheck.returned_objects(self.reg, df):
                key = (area(df), native, name)
                self.assertEqual(found.setdefault(key, kind), kind, 'overloads of one kind: %s' % (key,))
        self.assertEqual({k: v for k, v in found.items() if k not in RETURNS}, {}, 'returned in the lists, not listed here')
        self.assertEqual(sorted(set(RETURNS) - set(found)), [], 'listed here, not in the lists')
        for key, kind in found.items():
            self.assertEqual(kind, RETURNS[key][0], key)
        self.assertGreater(len(found), 150)

    def test_every_bounded_count_is_listed_with_its_bound(self):
        found = {}
        for df in self.files:
            if df.path not in API:
                continue
            for c in df.classes:
                for f in c.items:
                    if not isinstance(f, D.Function):
                        continue
                    for p in f.params:
                        if p.bound:
                            key = (area(df), c.native, 'new' if f.kind == 'ctor' else f.name, p.name)
                            self.assertEqual(found.setdefault(key, p.bound), p.bound, 'overloads of one bound: %s' % (key,))
        self.assertEqual(sorted(set(found) - set(BOUNDS)), [], 'bounded in the lists, not listed here')
        self.assertEqual(sorted(set(BOUNDS) - set(found)), [], 'listed here, not bounded in the lists')
        for key, bound in found.items():
            self.assertEqual(bound, BOUNDS[key][0], key)
            # The class exposes its bound to scripts as a constant.
            owner, name = bound.rsplit('::', 1)
            consts = [i for df in self.files for c in df.classes if c.native == owner for i in c.items
                      if isinstance(i, tuple) and i[:2] == ('const', name)]
            self.assertTrue(consts, '%s is not a constant of %s' % (name, owner))
        self.assertGreater(len(found), 30)

    def test_every_count_left_unbounded_is_a_parameter_without_a_bound(self):
        params = {}
        for df in self.files:
            if df.path not in API:
                continue
            for c in df.classes:
                for f in c.items:
                    if isinstance(f, D.Function):
                        for p in f.params:
                            key = (area(df), c.native, 'new' if f.kind == 'ctor' else f.name, p.name)
                            params.setdefault(key, []).append(p)
        for key, why in UNBOUNDED_COUNTS.items():
            self.assertIn(key, params)
            self.assertEqual([p.bound for p in params[key] if p.bound], [], key)
            self.assertTrue(why, key)
            self.assertNotIn(key, BOUNDS)

    def test_only_nullable_ones_take_nil(self):
        # The check of each class pointer argument: nil fails it unless the
        # parameter is nullable (then tolua's check lets it through).
        checker = Checker(self.reg)
        seen = 0
        for df in self.files:
            for c in df.classes:
                functions = [i for i in c.items if isinstance(i, D.Function)]
                if c.override is not None:
                    functions += [op for op in c.override.ops if not op.pure and not op.inherited]
                for f in functions:
                    for p in f.params:
                        if p.length:
                            continue
                        t = self.reg.classify(p.ctype, c.native)
                        if t.kind != 'classptr':
                            continue
                        seen += 1
                        test = checker.check(t, 2, p.default is not None, None, p.nullable)
                        where = '%s:%d %s(%s)' % (area(df), f.line, f.name, p.name)
                        self.assertEqual('tolua_isvaluenil(tolua_S, 2' not in test, p.nullable, where)
                for v in c.items:
                    if isinstance(v, D.Variable) and not v.readonly:
                        t = self.reg.classify(v.ctype, c.native)
                        if t.kind == 'classptr' and not t.const:
                            test = checker.check(t, 2, False, None, v.nullable)
                            self.assertEqual('tolua_isvaluenil(tolua_S, 2' not in test, v.nullable, v.name)
        self.assertGreater(seen, 100)

    def test_generated_wrappers_refuse_nil(self):
        # The wrappers of the shapes that once took nil into a null pointer
        # the engine dereferenced, and a nullable one for contrast.
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(GEN, 'bindgen.py'), '--out', out, '--group', 'g', '--decl'] + API,
                           check=True)
            text = {}
            for path in glob.glob(os.path.join(out, '*.gen.cpp')):
                with open(path) as fh:
                    text[os.path.basename(path)] = fh.read()
        cases = [
            ('platform.gen.cpp', 'tolua_corvane_Serializer_File_new00', True),
            ('platform.gen.cpp', 'tolua_corvane_Deserializer_File_new00', True),
            ('object.gen.cpp', 'tolua_corvane_ConfigFile_new00', True),
            ('gui.gen.cpp', 'tolua_corvane_GUI_BoxContainer_add_frame00', True),
            ('gui.gen.cpp', 'tolua_corvane_GUI_Window_set_focus00', False),
        ]
        for file, name, refuses in cases:
            m = re.search(r'^int %s\(lua_State \*tolua_S\) \{\n(.*?)^\}' % name, text[file], re.S | re.M)
            self.assertIsNotNone(m, name)
            self.assertEqual('tolua_isvaluenil(tolua_S, 2, &tolua_err)' in m.group(1), refuses, name)


def generate(body):
    """Runs the generator over a list made of body; returns (status, stderr)."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'probe.decl')
        with open(path, 'w') as fh:
            fh.write(body)
        run = subprocess.run([sys.executable, os.path.join(GEN, 'bindgen.py'), '--out', os.path.join(tmp, 'out'), '--group', 'g',
                              '--known'] + API + ['--decl', path], capture_output=True, text=True)
        return run.returncode, run.stderr.replace(path, 'probe.decl')


class Refusals(unittest.TestCase):
    def assert_outcome(self, body, error):
        """The generator takes body when error is None, else refuses it
        with error."""
        status, err = generate(body)
        if error is None:
            self.assertEqual((status, err), (0, ''))
        else:
            self.assertEqual(status, 1)
            self.assertIn(error, err)

    def test_a_function_that_could_store_an_argument_says_what_becomes_of_it(self):
        cases = [
            # (declaration, error or None)
            ('void set_frame(GUI::Frame *p_frame)',
             'probe.decl:3: set_frame takes p_frame and says neither keep nor nokeep:REASON (call, copied, owned, tracked) (Probe)'),
            ('void add_point(const Vector3 &p_point)',
             'probe.decl:3: add_point takes p_point and says neither keep nor nokeep:REASON'),
            ('void register_body(PhysicsBody *p_body)', 'probe.decl:3: register_body takes p_body'),
            ('Probe(GUI::Frame *p_frame)', 'probe.decl:3: constructor takes p_frame'),
            ('void set_frame(GUI::Frame *p_frame) nokeep:owned', None),
            ('void set_frame(GUI::Frame *p_frame) keep', None),
            ('void set_point(const Vector3 &p_point) nokeep:copied', None),
            ('void set_count(int p_count)', None),
            ('bool is_child(GUI::Frame *p_frame)', None),
            ('void set_frame(GUI::Frame *p_frame) nokeep:whatever', "line 3: unknown nokeep reason 'whatever'"),
            ('void set_frame(GUI::Frame *p_frame) keep nokeep:call', 'probe.decl:3: set_frame: both keep and nokeep'),
            ('void set_count(int p_count) nokeep:copied', 'probe.decl:3: set_count: nokeep without a class argument'),
            # A constructor that takes an object the script did not pass
            # holds it in a setter's slot: the setter must say what it keeps.
            ('Probe() holds:set_frame\n\tvoid set_frame(GUI::Frame *p_frame) keep:self->get_frame()\n\tGUI::Frame *get_frame() given',
             None),
            ('Probe() holds:set_frame', 'line 3: holds:set_frame names no setter with keep:EXPR'),
            ('Probe() holds:set_frame\n\tvoid set_frame(GUI::Frame *p_frame) keep', 'line 3: holds:set_frame names no setter with keep:EXPR'),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                self.assert_outcome('include "gui/base/frame.h"\nclass Probe collect\n\t%s\nend\n' % line, error)

    def test_a_function_that_returns_an_object_says_what_it_is(self):
        kinds = 'given, lasting, made, noref, owned, part, part:unkept, tracked'
        cases = [
            # (declaration, error or None)
            ('GUI::Frame *get_frame()', 'probe.decl:3: get_frame returns GUI::Frame* and says not what it is to the script (%s) (Probe)' % kinds),
            ('const Vector3 &get_point() const', 'probe.decl:3: get_point returns const Vector3& and says not what it is'),
            ('static Probe *get_singleton()', 'probe.decl:3: get_singleton returns Probe*'),
            ('GUI::Frame *get_frame() tracked', None),
            ('const Vector3 &get_point() const part', None),
            ('Vector3 get_point() const', None),
            ('static Probe *get_singleton() lasting', None),
            ('int count() part', 'probe.decl:3: count: part is for a class pointer or reference result (Probe)'),
            ('GUI::Frame *get_frame() part tracked', 'line 3: a result of two kinds: part and tracked'),
            ('bool drop(int p_count) ends:p_count', 'ends:p_count names neither "parts" nor a class pointer parameter'),
            ('bool drop(GUI::Frame *p_frame) ends:p_frame', None),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                self.assert_outcome('include "gui/base/frame.h"\nclass Probe collect\n\t%s\nend\n' % line, error)

    def test_a_value_class_that_holds_an_address_states_what_it_names(self):
        held = 'class Held collect%s\n\tGUI::Frame *get() const tracked\nend\n'
        probe = 'class Probe collect\n\tHeld first() const\n\tProbe(const Probe &p_from) nokeep:copied\n%s\nend\n'
        head = 'include "gui/base/frame.h"\n'
        cases = [
            # (value class, copy's extra lines, error or None)
            (held % '', '', 'probe.decl:2: a value class that holds an engine address states its kind '
             '(names:place or names:kept) (Held)'),
            (held % ' names:place', '', None),
            (held % ' names:kept', '', 'probe.decl:3: get: names:kept is for class pointer variables'),
            (held % ' names:whatever', '', 'probe.decl:2: unknown kind names:whatever'),
            # Copied (a copy constructor) with a class pointer variable.
            (held % ' names:place', '\tnullable GUI::Frame *frame_ptr @frame',
             'probe.decl:5: a value class that holds an engine address states its kind (names:place or names:kept) (Probe)'),
        ]
        for cls, extra, error in cases:
            with self.subTest(cls=cls, extra=extra):
                self.assert_outcome(head + cls + probe % extra, error)

    def test_nullable_marks_and_null_defaults(self):
        cases = [
            ('bool is_child(GUI::Frame *p_frame = nullptr)',
             'probe.decl:3: is_child: p_frame defaults to null but refuses nil: mark it nullable (Probe)'),
            ('bool is_child(nullable GUI::Frame *p_frame = nullptr)', None),
            ('void count(nullable int p_count)', 'probe.decl:3: count: only a class pointer is nullable: p_count'),
            ('void count(nullable const Vector3 &p_v)', 'probe.decl:3: count: only a class pointer is nullable: p_v'),
            ('nullable int count', 'probe.decl:3: only a class pointer is nullable: count'),
            ('nullable GUI::Frame *frame', None),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                self.assert_outcome('class Probe collect\n\tProbe()\n\t%s\nend\n' % line, error)

    def test_enumerations_and_count_bounds(self):
        # An enumeration with no constants says open, or is refused.
        cases = [
            ('enum Loose\nclass Probe collect\n\tProbe()\n\tvoid set(Loose p_value)\nend\n',
             'enumeration Loose declares no constants (list them, or declare it open)'),
            ('enum Loose open\nclass Probe collect\n\tProbe()\n\tvoid set(Loose p_value)\nend\n', None),
            ('class Probe collect\n\tProbe()\n\tvoid set(max:8 float p_v)\nend\n', None),
            ('class Probe collect\n\tProbe()\n\tvoid put(max:8 const Vector3 &p_v)\nend\n',
             "only a number argument can have a bound: 'p_v'"),
            # An open argument is an enumeration the engine answers for
            # any whole number.
            ('class Probe collect\n\tProbe()\n\tvoid set(open int p_v)\nend\n', 'only an enumeration is open: argument #2'),
            # The elements of an array or buffer of an enumeration would go
            # into the engine (or back from an override) unchecked.
            ('class Probe collect\n\tenum Side LEFT RIGHT\n\tProbe()\n\tvoid set(const Side p_v[in p_n], int p_n)\nend\n',
             'probe.decl:4: set: p_v is an array of the enumeration Probe::Side, whose elements would go unchecked (Probe)'),
            ('class Probe collect\n\tenum Side LEFT RIGHT\n\tProbe()\n\tvoid get(Side p_v[out p_n], int p_n)\nend\n',
             'get: p_v is an array of the enumeration Probe::Side'),
            ('class Probe collect\n\tenum Side LEFT RIGHT\n\tProbe()\n\toverride\n\t\tvirtual void fill(Side p_v[2]) pure\n'
             '\tend\nend\n', 'fill: p_v is an array of the enumeration Probe::Side'),
        ]
        for body, error in cases:
            with self.subTest(body=body):
                self.assert_outcome(body, error)
        # The wrappers check an enumeration against its constants and a
        # count against its bound.
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'probe.decl')
            with open(path, 'w') as fh:
                fh.write('class Probe collect\n\tenum Side LEFT RIGHT\n\tProbe(max:Probe::MAX int p_count)\n'
                         '\tvoid set(Side p_a, Side p_b)\n\tvoid pick(open Side p_a)\n\toverride\n\t\tvirtual Side side() pure\n'
                         '\t\tvirtual Error load() pure\n\tend\nend\n')
            out = os.path.join(tmp, 'out')
            run = subprocess.run([sys.executable, os.path.join(GEN, 'bindgen.py'), '--out', out, '--group', 'g', '--known'] + API +
                                 ['--decl', path], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            text = ''
            for f in glob.glob(os.path.join(out, '*.cpp')):
                with open(f) as fh:
                    text += fh.read()
            # One array per argument, one for the override's result.
            self.assertEqual(text.count('{ (lua_Number)(Probe::LEFT), (lua_Number)(Probe::RIGHT) }'), 3)
            self.assertEqual(text.count('Probe__Side_results[] = { (lua_Number)(Probe::LEFT), (lua_Number)(Probe::RIGHT) }'), 1)
            self.assertIn("argument #3 is not a constant of Probe::Side in function 'set'", text)
            # An open one is a whole number of int's range, none of the
            # constants asked for (its arrays are the three above).
            self.assertIn("argument #2 is not a whole number of int's range in function 'pick'", text)
            self.assertNotIn("is not a constant of Probe::Side in function 'pick'", text)
            self.assertIn('!(tolua_tonumber(tolua_S, 2, 0) <= (lua_Number)(Probe::MAX))', text)
            # What a Lua override returns for an enumeration is checked too.
            self.assertIn("invalid result of Lua override 'Probe::side': not a constant of Probe::Side", text)
            self.assertIn('if (!corvane_is_error_code(tolua_tonumber(tolua_S, -1, 0))) {', text)
            self.assertIn("invalid result of Lua override 'Probe::load': not a constant of Error", text)

    def test_cycle_checks(self):
        body = ('class Probe : GUI::Container collect\n\tProbe()\n\t%s\nend\n')
        status, err = generate(body % 'void add_frame(GUI::Frame *p_frame) nokeep:owned nocycle:p_other,self')
        self.assertEqual(status, 1)
        self.assertIn("nocycle names 'p_other', neither self nor a class pointer parameter", err)
        status, err = generate(body % 'void add_frame(GUI::Frame *p_frame) nokeep:owned nocycle:p_frame')
        self.assertEqual(status, 1)
        self.assertIn('nocycle:CHILD,PARENT names two of self and the parameters', err)
        # Every container's way of adopting a frame refuses a cycle, and so
        # does setting a frame's parent.
        reg, files = read_all(API)
        adopting = []
        for df in files:
            for c in df.classes:
                for f in c.items:
                    if isinstance(f, D.Function) and f.name in ('add_frame', 'set_frame', 'set_parent'):
                        adopting.append((c.native, f.name, f.nocycle))
        self.assertGreaterEqual(len(adopting), 12)
        for native, name, nocycle in adopting:
            expected = ('self', 'p_parent') if name == 'set_parent' else ('p_frame', 'self')
            self.assertEqual(nocycle, expected, '%s.%s' % (native, name))

    def test_a_call_that_changes_the_toolkit_is_checked_in_its_wrapper(self):
        # A method of a toolkit object that is neither const nor marked reads
        # refuses to run while the toolkit draws or measures; the
        # rest, and every method of other classes, do not ask.
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'probe.decl')
            with open(path, 'w') as fh:
                fh.write('class Probe : GUI::Widget collect\n\tProbe()\n\tvoid set_count(int p_count)\n'
                         '\tint get_count() const\n\tint get_width() reads\n\tstatic int made()\nend\n'
                         'class Plain collect\n\tPlain()\n\tvoid set_count(int p_count)\nend\n')
            out = os.path.join(tmp, 'out')
            run = subprocess.run([sys.executable, os.path.join(GEN, 'bindgen.py'), '--out', out, '--group', 'g', '--known'] + API +
                                 ['--decl', path], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(os.path.join(out, 'probe.gen.cpp')) as fh:
                text = fh.read()
        checked = re.findall(r'tolua_refuse_toolkit_change\(tolua_S, "([a-z_]+)"\)', text)
        self.assertEqual(checked, ['set_count'])
        # In the Probe's wrapper, before the call.
        probe = text[text.index('int tolua_corvane_Probe_set_count00'):]
        self.assertLess(probe.index('tolua_refuse_toolkit_change'), probe.index('self->set_count('))
        # The lists' toolkit getters that the native code does not declare
        # const say reads; Frame::get_focus takes the focus and does not.
        reg, files = read_all(API)
        marked = {(c.native, f.name) for df in files for c in df.classes for f in c.items
                  if isinstance(f, D.Function) and f.reads}
        self.assertIn(('GUI::Window', 'get_painter'), marked)
        self.assertIn(('GUI::RangeOwner', 'get_range'), marked)
        self.assertNotIn(('GUI::Frame', 'get_focus'), marked)

    def test_part_handover_checks(self):
        body = ('class Probe : GUI::Widget collect\n\tProbe()\n\t%s\nend\n')
        for mods, text in (
                ('keep:self->get_range() nopart:p_other', "nopart names 'p_other'"),
                ('keep:self->get_range() nopart:p_value', "nopart names 'p_value'")):
            status, err = generate(body % ('void set_range(nullable GUI::RangeBase *p_range, int p_value) ' + mods))
            self.assertEqual(status, 1, mods)
            self.assertIn(text, err)
        # Every function that keeps a range refuses another widget's own:
        # that widget frees it under the keeper.
        reg, files = read_all(API)
        keepers = []
        for df in files:
            for c in df.classes:
                for f in c.items:
                    if isinstance(f, D.Function) and f.keep and any('RangeBase' in p.ctype for p in f.params):
                        keepers.append((c.native, f.name, f.nopart))
        self.assertGreaterEqual(len(keepers), 5)
        for native, name, nopart in keepers:
            self.assertEqual(nopart, 'p_range', '%s.%s' % (native, name))


if __name__ == '__main__':
    unittest.main()

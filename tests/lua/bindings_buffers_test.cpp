// The value constructors scripts are written with, the functions that take
// or fill arrays, and the buffer operations, each against the engine's own
// result on the same input.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bindings_test_support.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/libc/tcp_client_posix.h"
#include "fileio/deserializer.h"
#include "fileio/image_loader.h"
#include "fileio/md5sum.h"
#include "fileio/serializer_file.h"
#include "fileio/sql_client_sqlite.h"
#include "main/main.h"
#include "os/resolver.h"
#include "os/thread.h"
#include "support/error_capture.h"
#include "support/loopback_server.h"
#include "support/step_bound.h"
#include "types/image/color.h"
#include "types/math/convex_group.h"
#include "types/math/face3.h"
#include "types/math/rect3.h"

namespace {

// Each wait of a script on the network, in whole seconds (os.time).
const std::string STEP_BOUND_S = std::to_string(step_bound::MS / 1000);

// Five decimals hide the difference between the engine's floats and Lua's doubles, so results can
// be compared as text. Even the largest float needs 39 digits, a sign, a point and five decimals,
// which fits in 64 characters.
std::string fmt(float p_value) {
	char text[64];
	snprintf(text, sizeof(text), "%.5f", p_value);
	return text;
}

// Must write the same text as the Lua function vec that SetUp defines, with single spaces between
// the components.
std::string vec(const Vector3 &p_v) {
	return fmt(p_v.x) + " " + fmt(p_v.y) + " " + fmt(p_v.z);
}

// Counterpart of the Lua function plane: the normal, then the distance.
std::string plane(const Plane &p_p) {
	return vec(p_p.normal) + " " + fmt(p_p.d);
}

// Opened as binary so that bytes are not translated. A file that cannot be opened gives an empty
// string, not an error.
std::string file_bytes(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// A Lua table of the bytes of p_bytes, as text: "{ 1, 2, 3 }".
std::string lua_bytes(const std::string &p_bytes) {
	// The cast to unsigned char matters: the byte 0xff has to be written as 255, as a negative
	// number would be refused as a Uint8. Empty input gives "{ }", an empty table.
	std::string out = "{";
	for (size_t i = 0; i < p_bytes.size(); i++) {
		out += (i ? ", " : " ") + std::to_string((unsigned char)p_bytes[i]);
	}
	return out + " }";
}

// Gives the tests real files, sockets and a resolver, and puts the replaced creation functions
// back afterwards.
class BuffersTest : public BindingsTest {
protected:
	// Initialized when the fixture is constructed, so both hold the functions in place before
	// SetUp installs the POSIX ones.
	FileAccess *(*saved_file)() = FileAccess::create_func;
	TCP_Client *(*saved_tcp)() = TCP_Client::create_func;
	lua_test::TempDir dir;
	Resolver *resolver = nullptr;

	void SetUp() override {
		BindingsTest::SetUp();
		FileAccessPosix::set_as_default();
		TcpClientPosix::set_as_default();
		// A resolver without worker answers "127.0.0.1" at once.
		Thread *(*saved_thread)(const Method &, const Thread::Settings &) = Thread::create_func;
		// Cleared just while the Resolver is built, so that it gets no worker thread, and restored
		// at once for code that does need threads.
		Thread::create_func = nullptr;
		resolver = memnew(Resolver);
		Thread::create_func = saved_thread;
		// Lua helpers: the vectors and planes as text, as fmt() writes them;
		// the bytes of a table as a string.
		ASSERT_EQ(run("function f5(x) return string.format('%.5f', x) end"
					  " function vec(v) return f5(v.x) .. ' ' .. f5(v.y) .. ' ' .. f5(v.z) end"
					  " function plane(p) return vec(p.normal) .. ' ' .. f5(p.d) end"
					  " function bytes(t) local s = '' for i = 1, #t do s = s .. string.char(t[i]) end return s end"),
				"");
		// Scripts build their file paths from TEST_DIR, and the C++ side reads the same files
		// through dir.
		lua_pushstring(L, dir.str().c_str());
		lua_setglobal(L, "TEST_DIR");
	}

	// The base tears down first, while the resolver and the POSIX creation functions are still in
	// place.
	void TearDown() override {
		BindingsTest::TearDown();
		memdelete(resolver);
		FileAccess::create_func = saved_file;
		TCP_Client::create_func = saved_tcp;
	}
};

// Compares each Lua constructor call with the C++ constructor given the same arguments, so a
// default that differs between the two shows up.
TEST_F(BuffersTest, VideoModeTakesEachArgumentOrItsDefault) {
	struct Case {
		const char *expression;
		VideoMode expected;
	};
	const Case cases[] = {
		{ "VideoMode()", VideoMode() },
		{ "VideoMode(320)", VideoMode(320) },
		{ "VideoMode(320, 200)", VideoMode(320, 200) },
		{ "VideoMode(320, 200, true)", VideoMode(320, 200, true) },
		{ "VideoMode(320, 200, false, false)", VideoMode(320, 200, false, false) },
		{ "VideoMode:new_local(800)", VideoMode(800) },
	};
	for (const Case &c : cases) {
		std::string expected = std::to_string(c.expected.width) + " " + std::to_string(c.expected.height) + " " +
				(c.expected.fullscreen ? "true" : "false") + " " + (c.expected.resizable ? "true" : "false");
		// The statements are wrapped in a function called on the spot because eval takes one
		// expression.
		EXPECT_EQ(eval("(function() local m = " + std::string(c.expression) +
				" return m.width .. ' ' .. m.height .. ' ' .. tostring(m.fullscreen) .. ' ' .. tostring(m.resizable) end)()"),
				expected)
				<< c.expression;
	}
	// The table compares defaults with defaults; these two lines pin the actual values.
	EXPECT_EQ(VideoMode().width, 640);
	EXPECT_EQ(VideoMode().resizable, true);
	// A string for the width, a number for a boolean, and one argument more than the constructor
	// takes.
	for (const char *bad : { "VideoMode('a')", "VideoMode(1, 2, 3)", "VideoMode(1, 2, false, true, 5)" }) {
		EXPECT_NE(run(std::string("local m = ") + bad), "") << bad;
	}
}

// Channels are checked against 0 to 255 before they are narrowed, so a value such as 256 raises an
// error instead of wrapping to 0.
TEST_F(BuffersTest, ColorTakesAlphaByDefaultAndRefusesChannelsOutOfRange) {
	struct Case {
		const char *expression;
		Color expected;
	};
	// The last case shows that fractions are cut off and not rounded: 0.9 becomes 0 and 254.9
	// becomes 254.
	const Case cases[] = {
		{ "Color()", Color() },
		{ "Color(10, 20, 30)", Color(10, 20, 30) },
		{ "Color(10, 20, 30, 40)", Color(10, 20, 30, 40) },
		{ "Color(255, 255, 255, 0)", Color(255, 255, 255, 0) },
		{ "Color(0.9, 254.9, 1, 2)", Color(0, 254, 1, 2) },
	};
	for (const Case &c : cases) {
		// to_32 packs all four channels, so one number compares them together.
		EXPECT_EQ(eval(std::string(c.expression) + ":to_32()"), std::to_string(c.expected.to_32())) << c.expression;
	}
	EXPECT_EQ(eval("Color(1, 2, 3).a"), "255");
	// The class itself counts as argument 1, so red is reported as #2 and alpha as #5. 0/0 is NaN,
	// which must be refused although it is neither below 0 nor above 255.
	const std::pair<const char *, const char *> refused[] = {
		{ "local x = Color(256, 0, 0)", "value out of range (0 to 255) in argument #2 in function 'new'" },
		{ "local x = Color(0, -1, 0)", "value out of range (0 to 255) in argument #3 in function 'new'" },
		{ "local x = Color(0, 0, 0/0)", "value out of range (0 to 255) in argument #4 in function 'new'" },
		{ "local x = Color(0, 0, 0, 300)", "value out of range (0 to 255) in argument #5 in function 'new'" },
		{ "local x = Color:new(0, 0, 0, -1)", "value out of range (0 to 255) in argument #5 in function 'new'" },
		{ "local c = Color() c.r = 256", "value out of range (0 to 255) in assignment to variable 'r'" },
		{ "local c = Color() c.a = -0.9 - 1", "value out of range (0 to 255) in assignment to variable 'a'" },
	};
	for (const auto &r : refused) {
		std::string err = run(r.first);
		EXPECT_NE(err.find(r.second), std::string::npos) << r.first << ": " << err;
	}
	EXPECT_EQ(run("c = Color(1, 2, 3) c.r = 255 c.a = 0"), "");
	EXPECT_EQ(eval("c:to_32()"), std::to_string(Color(255, 2, 3, 0).to_32()));
	EXPECT_NE(run("c.g = 'x'"), "");
	// The refused assignment must leave the old value, 2, in place.
	EXPECT_EQ(eval("c.g"), "2");
}

// In C++ these queries fill arrays supplied by the caller; in Lua the same results come back as
// tables, and their lengths must match the engine's counts.
TEST_F(BuffersTest, FaceAndBoxQueriesGiveTheEnginesArrays) {
	Face3 face(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0));
	ASSERT_EQ(run("face = Face3(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0))"), "");
	struct SplitCase {
		Plane plane;
		const char *lua;
	};
	// The first two planes cut the triangle, whose coordinates run from 0 to 2. The third lies at
	// distance 5 and misses it, so it tests the result without a cut.
	const SplitCase splits[] = {
		{ Plane(Vector3(1, 0, 0), 0.5f), "Plane(Vector3(1, 0, 0), 0.5)" },
		{ Plane(Vector3(0, 1, 0), 1.0f), "Plane(Vector3(0, 1, 0), 1)" },
		{ Plane(Vector3(1, 0, 0), 5.0f), "Plane(Vector3(1, 0, 0), 5)" },
	};
	for (const SplitCase &c : splits) {
		Face3 faces[4];
		bool over[4];
		// The return value says how many entries of faces and over were filled; the rest must not
		// be read.
		int n = face.split_by_plane(c.plane, faces, over);
		std::string expected = std::to_string(n);
		for (int i = 0; i < n; i++) {
			expected += " | " + vec(faces[i].vertex[0]) + ", " + vec(faces[i].vertex[1]) + ", " + vec(faces[i].vertex[2]) +
					(over[i] ? " over" : " under");
		}
		// Lua returns the count and both tables. check is left global on purpose, so that the next
		// eval can read whether both table lengths equal n; over holds booleans, and a false still
		// counts as an entry.
		std::string lua = eval(std::string("(function() local n, faces, over = face:split_by_plane(") + c.lua + ")"
				" check = #faces == n and #over == n"
				" local s = tostring(n)"
				" for i = 1, n do local f = faces[i]"
				" s = s .. ' | ' .. vec(f.vertex[0]) .. ', ' .. vec(f.vertex[1]) .. ', ' .. vec(f.vertex[2])"
				" .. (over[i] and ' over' or ' under') end"
				" return s end)()");
		EXPECT_EQ(lua, expected) << c.lua;
		EXPECT_EQ(eval("check"), "true") << c.lua;
	}

	Matrix4 place;
	place.set_translation(Vector3(1, 2, 3));
	ASSERT_EQ(run("place = Matrix4() place:set_translation(Vector3(1, 2, 3))"), "");
	struct SupportCase {
		Vector3 direction;
		int max;
		const char *lua;
	};
	// The last number caps how many points are given. The same direction is asked with 3 and with
	// 1 to show the cap at work, and 0 must give an empty table.
	const SupportCase supports[] = {
		{ Vector3(1, 0, 0), 3, "Vector3(1, 0, 0), place, 3" },
		{ Vector3(0, 0, 1), 3, "Vector3(0, 0, 1), place, 3" },
		{ Vector3(0, 0, 1), 1, "Vector3(0, 0, 1), place, 1" },
		{ Vector3(1, 1, 0), 2, "Vector3(1, 1, 0), place, 2" },
		{ Vector3(1, 0, 0), 0, "Vector3(1, 0, 0), place, 0" },
	};
	for (const SupportCase &c : supports) {
		Vector3 points[3];
		int count = 0;
		// The engine reports the count through a pointer, while Lua gets no count and reads it
		// from the length of the table.
		face.get_support(c.direction, place, points, &count, c.max);
		std::string expected = std::to_string(count);
		for (int i = 0; i < count; i++) {
			expected += " | " + vec(points[i]);
		}
		EXPECT_EQ(eval(std::string("(function() local p = face:get_support(") + c.lua + ")"
				" local s = tostring(#p) for i = 1, #p do s = s .. ' | ' .. vec(p[i]) end return s end)()"),
				expected)
				<< c.lua;
	}
	// A negative maximum cannot size an array and is refused before the query.
	EXPECT_NE(run("face:get_support(Vector3(1, 0, 0), place, -1)").find("count out of range in function 'get_support'"),
			std::string::npos);

	// A box against groups of planes: a slab that holds it, one beside it,
	// none at all.
	Rect3 box(Vector3(0, 0, 0), Vector3(1, 1, 1));
	ASSERT_EQ(run("box = Rect3(Vector3(0, 0, 0), Vector3(1, 1, 1))"), "");
	const Plane slab[2] = { Plane(Vector3(1, 0, 0), 0.5f), Plane(Vector3(-1, 0, 0), 0.0f) };
	// Read as x <= 5 and -x <= -3, these planes leave x from 3 to 5, while the box ends at x = 1.
	const Plane beside[2] = { Plane(Vector3(1, 0, 0), 5.0f), Plane(Vector3(-1, 0, 0), -3.0f) };
	EXPECT_EQ(eval("box:intersects_convex_poly({ Plane(Vector3(1, 0, 0), 0.5), Plane(Vector3(-1, 0, 0), 0) })"),
			box.intersects_convex_poly(slab, 2) ? "true" : "false");
	EXPECT_EQ(eval("box:intersects_convex_poly({ Plane(Vector3(1, 0, 0), 5), Plane(Vector3(-1, 0, 0), -3) })"),
			box.intersects_convex_poly(beside, 2) ? "true" : "false");
	// An empty table must behave like a null array with a count of 0.
	EXPECT_EQ(eval("box:intersects_convex_poly({})"), box.intersects_convex_poly(nullptr, 0) ? "true" : "false");
	// One element of the wrong type refuses the whole table, even though the first element is a
	// plane.
	EXPECT_NE(run("box:intersects_convex_poly({ Plane(), Vector3() })")
					  .find("argument #2 must be a table of Plane values in function 'intersects_convex_poly'"),
			std::string::npos);
	// A hole in the table is refused, and so is a single plane passed without a table around it.
	EXPECT_NE(run("box:intersects_convex_poly({ Plane(), nil, Plane() })"), "");
	EXPECT_NE(run("box:intersects_convex_poly(Plane())"), "");
}

// Builds the same group in C++ and in Lua, then checks that reading, writing and the intersection
// queries agree.
TEST_F(BuffersTest, ConvexGroupIsTheVectorOfItsPlanes) {
	Matrix4 projection;
	projection.set_projection(60, 1.5f, 1, 100);
	ConvexGroup group;
	group.create_from_projection(projection);
	ASSERT_EQ(run("g = ConvexGroup() local m = Matrix4() m:set_projection(60, 1.5, 1, 100) g:create_from_projection(m)"), "");
	EXPECT_EQ(eval("tolua.type(g)"), "ConvexGroup");
	// Asserted, not just expected, because the loop below uses the C++ size to index the Lua
	// group.
	ASSERT_EQ(eval("g:size()"), std::to_string(group.size()));
	for (int i = 0; i < group.size(); i++) {
		// Indexes start at 0 as in C++, unlike those of a Lua table, both through get and through
		// square brackets.
		EXPECT_EQ(eval("plane(g:get(" + std::to_string(i) + "))"), plane(group.get(i))) << i;
		EXPECT_EQ(eval("plane(g[" + std::to_string(i) + "])"), plane(group[i])) << i;
	}
	// Written through the vector's own functions, the group answers as the
	// engine's group with the same planes.
	ASSERT_EQ(run("g:set(0, Plane(Vector3(0, 0, 1), -50)) g:push_back(Plane(Vector3(1, 0, 0), 3))"), "");
	// The same two changes as in the script, in the same order, so both groups hold equal planes
	// again.
	group.set(0, Plane(Vector3(0, 0, 1), -50));
	group.push_back(Plane(Vector3(1, 0, 0), 3));
	// The projection gives six planes; set replaces one of them and push_back adds the seventh.
	EXPECT_EQ(eval("g:size()"), "7");
	const Rect3 boxes[] = { Rect3(Vector3(-1, -1, -10), Vector3(2, 2, 2)), Rect3(Vector3(5, 0, -10), Vector3(1, 1, 1)),
		Rect3(Vector3(0, 0, 10), Vector3(1, 1, 1)) };
	const char *lua_boxes[] = { "Rect3(Vector3(-1, -1, -10), Vector3(2, 2, 2))", "Rect3(Vector3(5, 0, -10), Vector3(1, 1, 1))",
		"Rect3(Vector3(0, 0, 10), Vector3(1, 1, 1))" };
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(eval(std::string("g:intersects_with_aabb(") + lua_boxes[i] + ")"),
				group.intersects_with_aabb(boxes[i]) ? "true" : "false")
				<< lua_boxes[i];
	}
	// Points in front of the camera have negative z here, so the pair at z = -10 and -20 is the
	// inside case and z = 10 the outside one.
	const Vector3 inside[2] = { Vector3(0, 0, -10), Vector3(0.5f, 0, -20) };
	const Vector3 outside[1] = { Vector3(0, 0, 10) };
	EXPECT_EQ(eval("g:intersects({ Vector3(0, 0, -10), Vector3(0.5, 0, -20) })"), group.intersects(inside, 2) ? "true" : "false");
	EXPECT_EQ(eval("g:intersects({ Vector3(0, 0, 10) })"), group.intersects(outside, 1) ? "true" : "false");
	EXPECT_EQ(eval("g:intersects({})"), group.intersects(nullptr, 0) ? "true" : "false");
	// A plain vector of planes is not a group.
	EXPECT_EQ(eval("DVector_Plane_():size()"), "0");
	// A vector with the same element type must still be refused as self, since the query belongs
	// to the group alone.
	EXPECT_NE(run("ConvexGroup.intersects_with_aabb(DVector_Plane_(), Rect3())"), "");
}

// Connects a Lua method to an object's change signal and raises the signal from the script and
// from C++.
TEST_F(BuffersTest, ObjectModelFunctions) {
	EXPECT_EQ(eval("IObj:get_type_static()"), lua_test::str(IObj::get_type_static()));
	// The empty path is sent on purpose: it must arrive as an empty string and not be dropped,
	// hence the count of 2 and nothing after the bar.
	ASSERT_EQ(run("n = TestNode() got = {}"
				  " receiver = {} function receiver:changed(path) table.insert(got, path) end"
				  " id = n.property_changed_signal:connect(receiver, receiver.changed)"
				  " n:call_changed_signal('a/b') n:call_changed_signal('')"),
			"");
	EXPECT_EQ(eval("#got .. ' ' .. got[1] .. '|' .. got[2]"), "2 a/b|");
	// The engine's call reaches the same connection.
	IRef<IObj> node = global_object("n");
	// The checked reference is used by the next line, so a null one has to stop the test here.
	ASSERT_FALSE(node.is_null());
	static_cast<IAPI *>(node.ptr())->call_changed_signal("c");
	EXPECT_EQ(eval("got[3]"), "c");
	// Lets go of the C++ reference before the rest of the test's objects are torn down.
	node.clear();
}

// Assignment is refused for members of an object and for members of a class, whether the new value
// has the right type or is nil, and the error names the variable.
TEST_F(BuffersTest, ReadOnlyVariablesRefuseAssignment) {
	const std::pair<const char *, const char *> cases[] = {
		{ "local n = TestNode() n.property_changed_signal = TestNode().property_changed_signal", "property_changed_signal" },
		{ "local n = TestNode() n.property_changed_signal = nil", "property_changed_signal" },
		{ "Matrix4.IDENTITY = Matrix4()", "IDENTITY" },
		{ "MD5Checksum.Digest.ZERO = MD5Checksum.Digest()", "ZERO" },
		{ "local o = Lua__FileAccess() o._signal_handler = nil", "_signal_handler" },
	};
	for (const auto &c : cases) {
		std::string err = run(c.first);
		EXPECT_NE(err.find(std::string("variable '") + c.second + "' is read-only"), std::string::npos) << c.first << ": " << err;
	}
	// Reading such a variable still works and gives the signal with its script type.
	EXPECT_EQ(eval("tolua.type(TestNode().property_changed_signal)"), "Signal<Method1<const String&> >");
}

// Passes byte tables to functions that take a pointer and a length in C++, in both directions.
TEST_F(BuffersTest, BlobsAndDigestsOfBytes) {
	// The length is given explicitly because the first byte is zero and would end a C string at
	// once.
	const std::string bytes("\x00\x01\xab\xff", 4);
	SQL_Client_SQLite sql(":memory:");
	ASSERT_EQ(run("sql = SQL_Client_SQLite(':memory:')"), "");
	EXPECT_EQ(eval("sql:make_blob(" + lua_bytes(bytes) + ")"), lua_test::str(sql.make_blob((const Uint8 *)bytes.data(), 4)));
	// Calls the base class function with the SQLite client as self; the empty table must match a
	// length of 0.
	EXPECT_EQ(eval("SQL_Client.make_blob(sql, {})"), lua_test::str(sql.make_blob((const Uint8 *)"", 0)));
	EXPECT_NE(run("sql:make_blob({ 1, 256 })").find("argument #2 must be a table of Uint8 values in function 'make_blob'"),
			std::string::npos);
	EXPECT_NE(run("sql:make_blob({ 1, 'a' })"), "");
	// A named key beside the list part makes the table ambiguous as an array, so it is refused and
	// x is not silently ignored.
	EXPECT_NE(run("sql:make_blob({ 1, 2, x = 3 })"), "");
	EXPECT_NE(run("sql:make_blob('ab')"), "");

	// A Lua client's make_blob receives the bytes as a table, called by the
	// engine or by a script.
	ASSERT_EQ(run("blobs = Lua__SQL_Client()"
				  " blobs:tolua__set_instance({ make_blob = function(self, b) return #b .. ':' .. table.concat(b, ',') end })"),
			"");
	// The call through the base class reaches the Lua function, which sees a real table: its
	// length, then its bytes.
	EXPECT_EQ(eval("SQL_Client.make_blob(blobs, { 3, 4, 255 })"), "3:3,4,255");
	lua_getglobal(L, "blobs");
	// The pointer stays usable after the pop because the global blobs still holds the object.
	SQL_Client *client = (SQL_Client *)tolua_tousertype(L, -1, nullptr);
	lua_pop(L, 1);
	ASSERT_NE(client, nullptr);
	EXPECT_EQ(lua_test::str(client->make_blob((const Uint8 *)"\x07\x08", 2)), "2:7,8");

	const std::string abc = "abc";
	MD5Checksum::Digest digest = MD5Checksum::compute((const unsigned char *)abc.data(), 3);
	EXPECT_EQ(eval("MD5Checksum:compute(" + lua_bytes(abc) + "):as_string()"), lua_test::str(digest.as_string()));
	EXPECT_EQ(eval("MD5Checksum:compute({}):as_string()"), lua_test::str(MD5Checksum::compute((const unsigned char *)"", 0).as_string()));
	// The conversion gives the digest's own bytes.
	tolua_pushusertype(L, &digest, "MD5Checksum::Digest");
	lua_setglobal(L, "digest");
	ASSERT_EQ(lua_test::run(L, "return MD5Checksum.Digest['.const _userdata'](digest)", 1), "");
	// The conversion must give a light userdata, a bare address, and not a new object with its own
	// copy of the bytes.
	EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
	EXPECT_EQ(lua_touserdata(L, -1), static_cast<const void *>(digest));
	// The same address is reached by the C++ conversion operator and by the digest field, which
	// shows that it is the digest's own array.
	EXPECT_EQ(lua_touserdata(L, -1), (const void *)digest.digest);
	lua_pop(L, 1);
}

// A read asking for more than is left must fail as a whole: no partial result, and the file
// position unchanged.
TEST_F(BuffersTest, FileBuffersReadWhatWasWrittenAndNothingPastTheEnd) {
	ASSERT_EQ(run("path = TEST_DIR .. '/bytes.bin' f = FileAccess:create()"
				  " assert(f:open(path, FileAccess.WRITE) == OK)"
				  " f:store_buffer({ 1, 2, 3, 250 }) f:store_buffer({}) f:store_8(9) f:close()"),
			"");
	// Five bytes: 250 is 0xfa, the empty buffer adds nothing, and the 9 comes from store_8.
	EXPECT_EQ(file_bytes(dir.str() + "/bytes.bin"), std::string("\x01\x02\x03\xfa\x09", 5));
	ASSERT_EQ(run("assert(f:open(path, FileAccess.READ) == OK)"), "");
	// One byte more than the file's five, a negative count, NaN, and a count too large for 32
	// bits.
	const std::string refused[] = { "f:get_buffer(6)", "f:get_buffer(-1)", "f:get_buffer(0/0)", "f:get_buffer(2^40)" };
	for (const std::string &r : refused) {
		EXPECT_NE(run(r).find("count out of range in function 'get_buffer'"), std::string::npos) << r;
		EXPECT_EQ(eval("f:get_pos()"), "0") << r << " read nothing";
	}
	EXPECT_EQ(eval("#f:get_buffer(0)"), "0");
	EXPECT_EQ(eval("bytes(f:get_buffer(3))"), "\x01\x02\x03");
	// Three bytes are read and two are left, so asking for three is refused and the position stays
	// at 3.
	EXPECT_NE(run("f:get_buffer(3)"), "");
	EXPECT_EQ(eval("f:get_pos()"), "3");
	EXPECT_EQ(eval("bytes(f:get_buffer(2))"), "\xfa\x09");
	// At the end of the file even a single byte is refused.
	EXPECT_NE(run("f:get_buffer(1)"), "");
	EXPECT_NE(run("f:store_buffer({ 1, 256 })").find("argument #2 must be a table of Uint8 values in function 'store_buffer'"),
			std::string::npos);
	EXPECT_NE(run("f:store_buffer({ -1 })"), "");
	// The script created the file object and must delete it itself.
	ASSERT_EQ(run("f:close() f:delete()"), "");

	// A Lua file: its buffer operations see and give tables, whether the
	// engine or a script calls them; the base calls assemble bytes from get_8
	// and store_8.
	ASSERT_EQ(run("inst = { data = { 5, 6, 7 }, pos = 0, stored = {} }"
				  " function inst:get_8() self.pos = self.pos + 1 return self.data[self.pos] or 0 end"
				  " function inst:get_pos() return self.pos end"
				  " function inst:get_len() return #self.data end"
				  " function inst:store_8(b) table.insert(self.stored, b) end"
				  " tf = Lua__FileAccess() tf:tolua__set_instance(inst)"),
			"");
	// The base version calls the script's get_8 twice, giving 5 and 6 and moving pos to 2.
	EXPECT_EQ(eval("(function() local b = tf:FileAccess__get_buffer(2) return #b .. ':' .. table.concat(b, ',') end)()"), "2:5,6");
	// With a length of 3 and pos at 2 one byte is left, so a second request for two is refused.
	EXPECT_NE(run("tf:FileAccess__get_buffer(2)").find("count out of range in function 'FileAccess__get_buffer'"), std::string::npos);
	ASSERT_EQ(run("tf:FileAccess__store_buffer({ 1, 2 })"), "");
	EXPECT_EQ(eval("table.concat(inst.stored, ',')"), "1,2");
	// From here on the script has its own buffer functions. Setting pos back to 0 makes room
	// again, so the later request for two bytes passes the check on what is left.
	ASSERT_EQ(run("function inst:get_buffer(n) self.asked = n return { 42, 43 } end"
				  " function inst:store_buffer(b) self.got = table.concat(b, ',') end"
				  " inst.pos = 0"),
			"");
	lua_getglobal(L, "tf");
	FileAccess *file = (FileAccess *)tolua_tousertype(L, -1, nullptr);
	lua_pop(L, 1);
	ASSERT_NE(file, nullptr);
	// Filled with 9 so that a byte the call failed to write would show.
	Uint8 dest[3] = { 9, 9, 9 };
	// Three bytes are asked for and the script returns 42 and 43, so the third must be 0.
	file->get_buffer(dest, 3);
	EXPECT_EQ(eval("inst.asked"), "3");
	// What the Lua file did not give is zero, never what was there.
	EXPECT_EQ(std::string((const char *)dest, 3), std::string("\x2a\x2b\x00", 3));
	file->store_buffer((const Uint8 *)"\x0a\x0b", 2);
	EXPECT_EQ(eval("inst.got"), "10,11");
	EXPECT_EQ(eval("table.concat(FileAccess.get_buffer(tf, 2), ',')"), "42,43");
	ASSERT_EQ(run("function inst:get_buffer(n) return 'xy' end"), "");
	// An override that returns a string in place of a table must give an error that names the
	// function.
	EXPECT_NE(run("FileAccess.get_buffer(tf, 2)").find("invalid result of Lua override 'FileAccess::get_buffer'"), std::string::npos);
	ASSERT_EQ(run("tf:delete()"), "");
}

// Writes arrays from Lua and from C++ and compares the files byte by byte, then reads them back in
// the order they were written.
TEST_F(BuffersTest, SerializerArraysRoundTripThroughAFile) {
	// The values sit at the edges of their types: 255, 65535 and 4294967295 are the largest of
	// theirs, and 2^40 needs more than 32 bits.
	ASSERT_EQ(run("path = TEST_DIR .. '/arrays.bin' out = FileAccess:create() assert(out:open(path, FileAccess.WRITE) == OK)"
				  " s = Serializer_File(out)"
				  " s:add_uint8_array({ 1, 255 }) s:add_uint16_array({ 2, 65535 }) s:add_uint32_array({ 3, 4294967295 })"
				  " s:add_uint64_array({ 4, 2^40 }) s:add_float_array({ 0.5, -2 }) s:add_double_array({ 0.25, 1e300 })"
				  " s:add_uint8_array({}) out:close()"),
			"");
	{
		// Writes the reference file with the engine's serializer. The order of the calls must
		// match the script's, or the comparison of the files fails.
		FileAccess *f = FileAccess::create();
		ASSERT_EQ(f->open(String::utf8((dir.str() + "/expected.bin").c_str()), FileAccess::WRITE), OK);
		Serializer_File s(f);
		const unsigned char u8[] = { 1, 255 };
		const unsigned short u16[] = { 2, 65535 };
		const unsigned int u32[] = { 3, 4294967295u };
		const unsigned long long u64[] = { 4, 1ull << 40 };
		const float fl[] = { 0.5f, -2 };
		const double db[] = { 0.25, 1e300 };
		s.add_uint8_array(u8, 2);
		s.add_uint16_array(u16, 2);
		s.add_uint32_array(u32, 2);
		s.add_uint64_array(u64, 2);
		s.add_float_array(fl, 2);
		s.add_double_array(db, 2);
		f->close();
		memdelete(f);
	}
	// The script's final empty array has no counterpart in the C++ calls, so equal files also show
	// that it writes nothing.
	EXPECT_EQ(file_bytes(dir.str() + "/arrays.bin"), file_bytes(dir.str() + "/expected.bin"));
	// One above the largest 16-bit value must be refused, not wrapped to 0.
	EXPECT_NE(run("s:add_uint16_array({ 65536 })"), "");
	EXPECT_NE(run("s:add_uint8_array({ 1.5, 'x' })"), "");

	ASSERT_EQ(run("inp = FileAccess:create() assert(inp:open(path, FileAccess.READ) == OK) d = Deserializer_File(inp)"), "");
	EXPECT_EQ(eval("table.concat(d:get_uint8_array(2), ',')"), "1,255");
	EXPECT_EQ(eval("table.concat(d:get_uint16_array(2), ',')"), "2,65535");
	EXPECT_EQ(eval("table.concat(d:get_uint32_array(2), ',')"), "3,4294967295");
	EXPECT_EQ(eval("(function() local t = d:get_uint64_array(2) return t[1] == 4 and t[2] == 2^40 end)()"), "true");
	EXPECT_EQ(eval("table.concat(d:get_float_array(2), ',')"), "0.5,-2");
	// 16 bytes are left: two doubles fit, three do not, and a refused count
	// reads nothing.
	EXPECT_NE(run("d:get_double_array(3)").find("count out of range in function 'get_double_array'"), std::string::npos);
	// One byte more than the 16 that are left.
	EXPECT_NE(run("d:get_uint8_array(17)"), "");
	EXPECT_NE(run("d:get_uint8_array(-1)"), "");
	EXPECT_EQ(eval("(function() local t = d:get_double_array(2) return #t == 2 and t[1] == 0.25 and t[2] == 1e300 end)()"), "true");
	// A count of 0 is still valid at the end of the file, while a count of 1 is not.
	EXPECT_EQ(eval("#d:get_uint8_array(0)"), "0");
	EXPECT_NE(run("d:get_uint8_array(1)"), "");
	// The serializers hold their files: they go first.
	ASSERT_EQ(run("d:delete() inp:close() inp:delete() s:delete() out:delete()"), "");

	// A Lua serializer and deserializer see the arrays as tables.
	ASSERT_EQ(run("winst = {} function winst:add_uint16_array(t) self.got = #t .. ':' .. table.concat(t, ',') end"
				  " w = Lua__Serializer() w:tolua__set_instance(winst)"
				  " rinst = {} function rinst:get_float_array(n) return { n, 0.5 } end"
				  " r = Lua__Deserializer() r:tolua__set_instance(rinst)"),
			"");
	lua_getglobal(L, "w");
	Serializer *writer = (Serializer *)tolua_tousertype(L, -1, nullptr);
	lua_getglobal(L, "r");
	Deserializer *reader = (Deserializer *)tolua_tousertype(L, -1, nullptr);
	lua_pop(L, 2);
	ASSERT_NE(writer, nullptr);
	ASSERT_NE(reader, nullptr);
	const unsigned short values[] = { 7, 65535, 0 };
	writer->add_uint16_array(values, 3);
	EXPECT_EQ(eval("winst.got"), "3:7,65535,0");
	// Preset to 9, so the last element shows whether the missing value was filled in: the script
	// returns the count 3 and 0.5, and the third float must become 0.
	float floats[3] = { 9, 9, 9 };
	reader->get_float_array(floats, 3);
	EXPECT_EQ(floats[0], 3.0f);
	EXPECT_EQ(floats[1], 0.5f);
	EXPECT_EQ(floats[2], 0.0f);
	// The Lua reader cannot tell what is left, so the count is only bounded.
	EXPECT_EQ(eval("table.concat(Deserializer.get_float_array(r, 2), ',')"), "2,0.5");
	ASSERT_EQ(run("w:delete() r:delete()"), "");
}

// Sends three bytes to a local server and reads five back. The waits are bounded by time or by a
// number of rounds, so a lost connection fails the test and does not hang it.
TEST_F(BuffersTest, TcpBuffersOnALoopbackPeer) {
	std::string received;
	LoopbackServer server([&received](int p_fd) {
		char buffer[3];
		size_t got = 0;
		// recv may deliver fewer bytes than asked for, so the loop collects until it has three. If
		// the peer closes early, received stays empty and the comparison at the end fails.
		while (got < 3) {
			ssize_t n = recv(p_fd, buffer + got, 3 - got, 0);
			if (n <= 0) {
				return;
			}
			got += (size_t)n;
		}
		received.assign(buffer, 3);
		// Given with its length because the last byte is zero.
		LoopbackServer::send_all(p_fd, std::string("\x07\x08\x09\xc8\x00", 5));
	});
	lua_pushnumber(L, server.port());
	lua_setglobal(L, "PORT");
	// Polls until the connection stands or the time runs out; the second assert then tells a
	// timeout from success.
	ASSERT_EQ(run("c = TCP_Client:create() assert(c:connect_to_host('127.0.0.1', PORT) == OK)"
				  " local t = os.time() + " + STEP_BOUND_S + " while not c:is_connected() and os.time() < t do c:poll_data() end"
				  " assert(c:is_connected(), 'connected')"),
			"");
	// Must send nothing at all, not even the valid 1, or the server's first three bytes would not
	// be 7, 8, 9.
	EXPECT_NE(run("c:send_data({ 1, 300 })"), "");
	// Nothing is sent while the connection is still being made.
	EXPECT_EQ(eval("(function() local t, sent = os.time() + " + STEP_BOUND_S + ", 0"
				   " while sent == 0 and os.time() < t do sent = c:send_data({ 7, 8, 9 }) c:poll_data() end return sent end)()"),
			"3");
	EXPECT_NE(run("c:read(-1)").find("count out of range in function 'read'"), std::string::npos);
	// Each read asks just for what is still missing from the five bytes. A negative count must
	// come with an empty table and ends the loop, and the limit of 100 rounds ends it otherwise.
	ASSERT_EQ(run("got = {} for i = 1, 100 do"
				  " local n, b = c:read(5 - #got, true) assert(n == #b or (n < 0 and #b == 0), 'count and bytes agree')"
				  " if n < 0 then break end for _, x in ipairs(b) do table.insert(got, x) end"
				  " if #got == 5 then break end end"),
			"");
	EXPECT_EQ(eval("bytes(got)"), std::string("\x07\x08\x09\xc8\x00", 5));
	// received is written by the server's function, so it must be finished before the string is
	// read.
	server.wait();
	EXPECT_EQ(received, "\x07\x08\x09");
	// The peer has closed: a read gives no bytes.
	EXPECT_EQ(eval("(function() local n, b = c:read(4, true) return #b end)()"), "0");
	ASSERT_EQ(run("c:disconnect() c:delete()"), "");
}

// Reads a reply body that holds a zero byte, which would be cut short if it were handled as a C
// string.
TEST_F(BuffersTest, HttpReplyBodyIsReadAsBytes) {
	// Six bytes with the zero in third place, matching the Content-Length of 6 in the reply.
	const std::string body("he\x00llo", 6);
	LoopbackServer server([&body](int p_fd) {
		// The request is read before the reply is sent, as a client expects.
		LoopbackServer::read_request(p_fd);
		LoopbackServer::send_all(p_fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n" + body);
	});
	lua_pushnumber(L, server.port());
	lua_setglobal(L, "PORT");
	// Polls until the reply's data is ready, the client reports an error or the time is up; the
	// assert accepts just the first of these.
	ASSERT_EQ(run("h = HTTPClient() assert(h:connect('127.0.0.1', PORT) == OK) h:get('/x')"
				  " local t = os.time() + " + STEP_BOUND_S + " while h:get_status() ~= HTTPClient.STATUS_DATA_READY and h:get_status() ~= HTTPClient.STATUS_ERROR"
				  " and os.time() < t do h:poll() end"
				  " assert(h:get_status() == HTTPClient.STATUS_DATA_READY, 'reply')"),
			"");
	EXPECT_EQ(eval("h:data_left()"), "6");
	// The body has six bytes, so seven are refused.
	EXPECT_NE(run("h:get_data(7, true)").find("count out of range in function 'get_data'"), std::string::npos);
	EXPECT_NE(run("h:get_data(-1)"), "");
	// Still 6: neither refused call took anything from the body.
	EXPECT_EQ(eval("h:data_left()"), "6");
	// The body may come in several pieces, so each round asks for what is left and appends it,
	// until nothing remains.
	ASSERT_EQ(run("got = {} for i = 1, 100 do local n, b = h:get_data(h:data_left(), true) assert(n == #b or (n < 0 and #b == 0))"
				  " for _, x in ipairs(b) do table.insert(got, x) end if h:data_left() == 0 or n < 0 then break end end"),
			"");
	EXPECT_EQ(eval("bytes(got)"), body);
	EXPECT_EQ(eval("h:data_left()"), "0");
	// Nothing is left, so even one byte is out of range.
	EXPECT_NE(run("h:get_data(1)"), "");
	ASSERT_EQ(run("h:close()"), "");
	server.wait();
}

// Rows of a fixed picture, for the scan-line read.
class RowLoader : public ImageScanLineLoader {
public:
	// Public and changeable so that the test can later give the loader a width that makes no row.
	int width = 3;
	int row = 0;
	int get_width() const override { return width; }
	int get_height() const override { return 2; }
	Image::Format get_format() const override { return Image::FORMAT_RGB; }
	Error get_scanline(Uint8 *p_dst) override {
		for (int i = 0; i < width * 3; i++) {
			// Three bytes per pixel and three pixels make nine bytes: 0 to 8 in the first row and
			// 100 to 108 in the second, so rows and positions cannot be mistaken for each other.
			p_dst[i] = (Uint8)(row * 100 + i);
		}
		// Also counts the calls, which the test uses to see whether the loader was reached.
		row++;
		return OK;
	}
};

TEST_F(BuffersTest, ScanLinesComeAsRowsOfBytes) {
	RowLoader loader;
	// A second loader with its own row counter gives the expected bytes without moving the one
	// that Lua reads.
	RowLoader reference;
	tolua_pushusertype(L, &loader, "ImageScanLineLoader");
	lua_setglobal(L, "loader");
	for (int r = 0; r < 2; r++) {
		Uint8 expected[9];
		ASSERT_EQ(reference.get_scanline(expected), OK);
		// Lua gets the error code and the row as two results; the 0 in front is OK. The expected
		// string has an explicit length because the first row begins with a zero byte.
		EXPECT_EQ(eval("(function() local err, row = loader:get_scanline() return err .. ':' .. bytes(row) end)()"),
				"0:" + std::string((const char *)expected, 9));
	}
	// A loader whose size makes no row is refused before anything is read.
	loader.width = -1;
	EXPECT_NE(run("loader:get_scanline()").find("count out of range in function 'get_scanline'"), std::string::npos);
	// Two rows were read before, and the refused call must not have reached the loader.
	EXPECT_EQ(loader.row, 2);
}

} // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "render/surface_tool.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/gl_context.h"
#include "support/test_renderer.h"

namespace {

typedef std::vector<std::string> Messages;

// Commits go to the OpenGL surfaces of the test renderer.
class SurfaceToolTest : public GLTest {
protected:
	Renderer *renderer = nullptr;

	void SetUp() override {
		GLTest::SetUp();
		renderer = memnew(TestRenderer);
	}
	void TearDown() override {
		if (renderer) {
			memdelete(renderer);
		}
		GLTest::TearDown();
	}
};

std::vector<int> ints_of(const Variant &p_array) {
	std::vector<int> out;
	for (int i = 0; i < p_array.size(); i++) {
		out.push_back(p_array.array_get_int(i));
	}
	return out;
}

std::vector<double> reals_of(const Variant &p_array) {
	std::vector<double> out;
	for (int i = 0; i < p_array.size(); i++) {
		out.push_back(p_array.array_get_real(i));
	}
	return out;
}

SurfaceTool::Vertex vertex_at(const SurfaceTool &p_tool, int p_index) {
	return p_tool.get_vertex_array().get(p_index);
}

TEST_F(SurfaceToolTest, SettersFollowTheFormat) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	ErrorCapture errors;
	tool.add_normal(Vector3(0, 1, 0));
	EXPECT_EQ(errors.count(), 0u);
	tool.add_binormal(Vector3(1, 0, 0));
	tool.add_tangent(Vector3(1, 0, 0));
	tool.add_uv(0, Vector3(1, 1, 0));
	tool.add_custom(0, 3);
	tool.set_weigh_bone_index(0, 1);
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' last_normal.size()<2 ' failed.", "Condition ' last_normal.size()<3 ' failed.",
										 "Index p_layer out of size (last_uv.size()).", "Index p_layer out of size (last_custom.size()).",
										 "Index p_layer out of size (weight_bone_idx_array.size())." }));
	EXPECT_EQ(errors.reports()[0].file, "render/surface_tool.cpp");

	tool.add_vertex(Vector3(1, 2, 3));
	SurfaceTool::Vertex v = vertex_at(tool, 0);
	ASSERT_EQ(v.normals.size(), 1);
	EXPECT_EQ(v.normals[0], Vector3(0, 1, 0));
	EXPECT_EQ(v.uvs.size(), 0);
	// Opaque black until a colour is given.
	EXPECT_EQ(v.color.to_32(), 0xFF000000u);
}

TEST_F(SurfaceToolTest, CreateSizesTheListsByTheHighestBitOfEachGroup) {
	struct Case {
		const char *name;
		int format;
		int normals, uvs, customs;
	};
	const Case cases[] = {
		{ "vertex only", Surface::FORMAT_ARRAY_VERTEX, 0, 0, 0 },
		{ "tangent alone", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_TANGENT, 3, 0, 0 },
		{ "normal and binormal", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_BINORMAL, 2, 0, 0 },
		{ "second uv layer alone", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_TEX_UV_1, 0, 2, 0 },
		{ "last uv layer", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_TEX_UV_7, 0, 8, 0 },
		{ "fourth custom", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_CUSTOM_3, 0, 0, 4 },
		{ "customs above the fourth size nothing", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_CUSTOM_5, 0, 0, 0 },
	};
	for (const Case &c : cases) {
		SurfaceTool tool;
		tool.create(Surface::PRIMITIVE_POINTS, c.format);
		tool.add_vertex(Vector3());
		SurfaceTool::Vertex v = vertex_at(tool, 0);
		EXPECT_EQ(v.normals.size(), c.normals) << c.name;
		EXPECT_EQ(v.uvs.size(), c.uvs) << c.name;
		EXPECT_EQ(v.customs.size(), c.customs) << c.name;
	}

	// A later create keeps what its format does not size, and the entries
	// within the new length.
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_TANGENT | Surface::FORMAT_ARRAY_TEX_UV_2);
	tool.add_normal(Vector3(0, 0, 1));
	tool.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	tool.add_vertex(Vector3());
	SurfaceTool::Vertex v = vertex_at(tool, 0);
	ASSERT_EQ(v.normals.size(), 1);
	EXPECT_EQ(v.normals[0], Vector3(0, 0, 1));
	EXPECT_EQ(v.uvs.size(), 3);
}

TEST_F(SurfaceToolTest, PositionsSnapToTheStep) {
	const float step = 0.0001f;
	struct Case {
		double steps;
		float want;
	};
	// The half step is added before the remainder, which keeps the sign,
	// is taken off: negative coordinates snap towards zero more often.
	const Case cases[] = { { 0.4, 0.0f }, { 0.6, step }, { -1.2, 0.0f }, { -1.6, -step }, { 3.0, 3 * step } };
	for (const Case &c : cases) {
		SurfaceTool tool;
		tool.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX);
		float coordinate = (float)(c.steps * step);
		tool.add_vertex(Vector3(coordinate, coordinate, 0));
		Vector3 p = vertex_at(tool, 0).vertex;
		EXPECT_FLOAT_EQ(p.x, c.want) << c.steps;
		EXPECT_FLOAT_EQ(p.y, c.want) << c.steps;
		EXPECT_EQ(p.z, 0.0f) << c.steps;
	}
	// The single-precision step is a little below 0.0001, so a negative
	// coordinate on the grid loses one step towards zero.
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX);
	tool.add_vertex(Vector3(-1, 1, 0.5f));
	EXPECT_FLOAT_EQ(vertex_at(tool, 0).vertex.x, -0.9999f);
	EXPECT_FLOAT_EQ(vertex_at(tool, 0).vertex.y, 1.0f);
	EXPECT_FLOAT_EQ(vertex_at(tool, 0).vertex.z, 0.5f);
}

TEST_F(SurfaceToolTest, IndexKeepsTheFirstOfEachGroup) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_COLOR);
	const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0);
	tool.add_color(Color(10, 0, 0));
	tool.add_vertex(a);
	tool.add_vertex(b);
	tool.add_vertex(c);
	// The shared corners again, in another colour and a little off.
	tool.add_color(Color(20, 0, 0));
	tool.add_vertex(c + Vector3(0.000001f, 0, 0));
	tool.add_vertex(b);
	tool.add_vertex(d);
	tool.index();
	EXPECT_EQ(tool.get_vertex_array().size(), 4);
	std::vector<int> got(tool.get_index_array().size());
	for (int i = 0; i < (int)got.size(); i++) {
		got[i] = tool.get_index_array()[i];
	}
	EXPECT_EQ(got, std::vector<int>({ 0, 1, 2, 2, 1, 3 }));
	EXPECT_EQ(vertex_at(tool, 1).color.r, 10);
	EXPECT_EQ(vertex_at(tool, 3).color.r, 20);
	EXPECT_TRUE(tool.get_format() & Surface::FORMAT_ARRAY_INDEX);

	ErrorCapture errors;
	tool.index();
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' format & Surface::FORMAT_ARRAY_INDEX ' failed." }));
	EXPECT_EQ(tool.get_vertex_array().size(), 4);
	EXPECT_EQ(tool.get_index_array().size(), 6);
}

TEST_F(SurfaceToolTest, NormalsAndUVsSeparateVerticesAtOnePosition) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_TEX_UV_0);
	tool.add_normal(Vector3(0, 1, 0));
	tool.add_vertex(Vector3(2, 2, 2));
	tool.add_normal(Vector3(0, 1, 0.00002f));
	tool.add_vertex(Vector3(2, 2, 2));
	tool.add_normal(Vector3(0, 1, 0.000005f));
	tool.add_vertex(Vector3(2, 2, 2));
	tool.add_uv(0, Vector3(0.5f, 0, 0));
	tool.add_vertex(Vector3(2, 2, 2));
	tool.index();
	ASSERT_EQ(tool.get_index_array().size(), 4);
	EXPECT_EQ(tool.get_index_array()[0], 0);
	EXPECT_EQ(tool.get_index_array()[1], 1);
	// Within 0.00001 of the first: the same vertex.
	EXPECT_EQ(tool.get_index_array()[2], 0);
	EXPECT_EQ(tool.get_index_array()[3], 2);
	EXPECT_EQ(tool.get_vertex_array().size(), 3);
}

// What index must give: each vertex the first unique vertex, in the order
// they were found, that it is the same as.
void reference_index(const DVector<SurfaceTool::Vertex> &p_vertices, std::vector<int> &r_indices, int &r_unique) {
	std::vector<SurfaceTool::Vertex> kept;
	r_indices.clear();
	for (int i = 0; i < p_vertices.size(); i++) {
		SurfaceTool::Vertex v = p_vertices.get(i);
		int found = -1;
		for (size_t u = 0; u < kept.size() && found < 0; u++) {
			if (v.same_as(kept[u])) {
				found = (int)u;
			}
		}
		if (found < 0) {
			found = (int)kept.size();
			kept.push_back(v);
		}
		r_indices.push_back(found);
	}
	r_unique = (int)kept.size();
}

void expect_index_as_reference(SurfaceTool &p_tool, const char *p_what) {
	std::vector<int> want;
	int unique = 0;
	reference_index(p_tool.get_vertex_array(), want, unique);
	p_tool.index();
	std::vector<int> got;
	for (int i = 0; i < p_tool.get_index_array().size(); i++) {
		got.push_back(p_tool.get_index_array()[i]);
	}
	EXPECT_EQ(got, want) << p_what;
	EXPECT_EQ(p_tool.get_vertex_array().size(), unique) << p_what;
}

TEST_F(SurfaceToolTest, IndexGivesTheFirstMatchWhereverVerticesLie) {
	// Clusters straddling the sides of small cells, some a hair apart and
	// some just too far, with normals that differ a little or a lot.
	std::mt19937 rng(17);
	std::uniform_int_distribution<int> grid(-3, 3);
	std::uniform_int_distribution<int> jitter(-2, 2);
	std::uniform_int_distribution<int> normal(0, 3);
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	SurfaceTool raw;
	raw.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	DVector<SurfaceTool::Vertex> unsnapped;
	for (int i = 0; i < 1000; i++) {
		Vector3 p(grid(rng) * 0.0005f + jitter(rng) * 0.000004f, grid(rng) * 0.001f, grid(rng) * 0.0005f - jitter(rng) * 0.000006f);
		Vector3 n(0, 1, normal(rng) * 0.000004f);
		tool.add_normal(n);
		tool.add_vertex(p);
		SurfaceTool::Vertex v;
		v.vertex = p;
		v.normals.push_back(n);
		unsnapped.push_back(v);
	}
	expect_index_as_reference(tool, "snapped");
	// Vertices handed in are not snapped.
	SurfaceTool given(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL, nullptr, unsnapped);
	expect_index_as_reference(given, "given");

	// Coordinates without a cell: a vertex that is not a number compares
	// equal to anything on position.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	SurfaceTool odd;
	odd.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX);
	for (const Vector3 &p : { Vector3(1, 1, 1), Vector3(nan, 0, 0), Vector3(2, 2, 2), Vector3(1, 1, 1), Vector3(1e12f, 0, 0), Vector3(2, 2, 2) }) {
		odd.add_vertex(p);
	}
	expect_index_as_reference(odd, "odd");
}

TEST_F(SurfaceToolTest, CommitFillsEveryArrayOfTheFormat) {
	SurfaceTool tool;
	const int format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_COLOR | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_TEX_UV_1;
	tool.create(Surface::PRIMITIVE_TRIANGLES, format);
	tool.add_color(Color(255, 0, 0, 255));
	tool.add_normal(Vector3(0, 0, 1));
	tool.add_uv(0, Vector3(0.25f, 0.5f, 9));
	tool.add_uv(1, Vector3(1, 2, 9));
	tool.add_vertex(Vector3(1, 2, 3));
	tool.add_color(Color(1, 2, 3, 4));
	tool.add_vertex(Vector3(4, 5, 6));
	tool.add_vertex(Vector3(0.25f, 0, 0.5f));

	ErrorCapture errors;
	IRef<Surface> s = tool.commit();
	ASSERT_FALSE(s.is_null());
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(s->get_format(), format);
	EXPECT_EQ(s->get_primitive_type(), Surface::PRIMITIVE_TRIANGLES);
	EXPECT_EQ(s->get_array_len(), 3);
	EXPECT_EQ(s->get_index_array_len(), 0);
	EXPECT_EQ(reals_of(s->get_array(Surface::ARRAY_VERTEX)), std::vector<double>({ 1, 2, 3, 4, 5, 6, 0.25, 0, 0.5 }));
	EXPECT_EQ(reals_of(s->get_array(Surface::ARRAY_NORMAL)), std::vector<double>({ 0, 0, 1, 0, 0, 1, 0, 0, 1 }));
	EXPECT_EQ(reals_of(s->get_array(Surface::ARRAY_TEX_UV_0)), std::vector<double>({ 0.25, 0.5, 0.25, 0.5, 0.25, 0.5 }));
	EXPECT_EQ(reals_of(s->get_array(Surface::ARRAY_TEX_UV_1)), std::vector<double>({ 1, 2, 1, 2, 1, 2 }));
	// Packed as surfaces store colours: alpha, blue, green, red from the
	// top byte down, so red lands in the first byte the GL reads.
	std::vector<int> colors = ints_of(s->get_array(Surface::ARRAY_COLOR));
	ASSERT_EQ(colors.size(), 3u);
	EXPECT_EQ((unsigned int)colors[0], 0xFF0000FFu);
	EXPECT_EQ((unsigned int)colors[1], 0x04030201u);
	// The tool stays as it was and commits again.
	IRef<Surface> again = tool.commit();
	ASSERT_FALSE(again.is_null());
	EXPECT_NE(again, s);
	EXPECT_EQ(again->get_array_len(), 3);
}

TEST_F(SurfaceToolTest, CommitOfAnIndexedToolWritesItsIndices) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS);
	const unsigned char weights[8] = { 1, 200, 2, 55, 0, 0, 0, 0 };
	tool.add_weight(weights);
	for (const Vector3 &p : { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(1, 1, 0) }) {
		tool.add_vertex(p);
	}
	tool.index();
	IRef<Surface> s = tool.commit();
	ASSERT_FALSE(s.is_null());
	EXPECT_EQ(s->get_array_len(), 4);
	EXPECT_EQ(s->get_index_array_len(), 6);
	EXPECT_EQ(ints_of(s->get_array(Surface::ARRAY_INDEX)), std::vector<int>({ 0, 1, 2, 2, 1, 3 }));
	Variant w = s->get_array(Surface::ARRAY_WEIGHTS);
	ASSERT_EQ(w.size(), 32);
	for (int i = 0; i < 32; i++) {
		EXPECT_EQ(w.array_get_byte(i), weights[i % 8]) << i;
	}
}

TEST_F(SurfaceToolTest, AnIndexedEmptyToolCommitsNothing) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX);
	tool.index();
	EXPECT_TRUE(tool.get_format() & Surface::FORMAT_ARRAY_INDEX);
	ErrorCapture errors;
	EXPECT_TRUE(tool.commit().is_null());
	ASSERT_GE(errors.count(), 1u);
	EXPECT_EQ(errors.last(), "Condition ' index_array.size()==0 ' failed. returned: IRef<Surface>()");
	// Still usable: the same answer again.
	errors.clear();
	EXPECT_TRUE(tool.commit().is_null());
	EXPECT_EQ(errors.last(), "Condition ' index_array.size()==0 ' failed. returned: IRef<Surface>()");
}

TEST_F(SurfaceToolTest, CommitWithoutRendererIsRefused) {
	memdelete(renderer);
	renderer = nullptr;
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX);
	tool.add_vertex(Vector3(1, 1, 1));
	ErrorCapture errors;
	EXPECT_TRUE(tool.commit().is_null());
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' surface.is_null() ' failed. returned: surface" }));
}

TEST_F(SurfaceToolTest, CustomValuesStayInTheTool) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_CUSTOM_1);
	tool.add_custom(1, "kept");
	tool.add_vertex(Vector3(1, 0, 0));
	EXPECT_EQ(vertex_at(tool, 0).customs[1].get_string(), "kept");
	ErrorCapture errors;
	IRef<Surface> s = tool.commit();
	ASSERT_FALSE(s.is_null());
	EXPECT_EQ(reals_of(s->get_array(Surface::ARRAY_VERTEX)), std::vector<double>({ 1, 0, 0 }));
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SurfaceToolTest, GivenVerticesAreSharedUntilTheToolAdds) {
	SurfaceTool source;
	source.create(Surface::PRIMITIVE_LINES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
	source.add_normal(Vector3(1, 0, 0));
	source.add_vertex(Vector3(1, 2, 3));
	source.add_vertex(Vector3(4, 5, 6));
	DVector<SurfaceTool::Vertex> given = source.get_vertex_array();

	SurfaceTool tool(Surface::PRIMITIVE_LINES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL, nullptr, given);
	EXPECT_EQ(tool.get_primitive(), Surface::PRIMITIVE_LINES);
	EXPECT_EQ(tool.get_vertex_array().size(), 2);
	tool.add_normal(Vector3(0, 1, 0));
	tool.add_vertex(Vector3(7, 8, 9));
	tool.deindex();
	EXPECT_EQ(tool.get_vertex_array().size(), 3);
	EXPECT_EQ(given.size(), 2);
	EXPECT_EQ(source.get_vertex_array().size(), 2);
	EXPECT_EQ(vertex_at(tool, 0).normals[0], Vector3(1, 0, 0));
	EXPECT_EQ(vertex_at(tool, 2).normals[0], Vector3(0, 1, 0));
}

} // namespace

namespace {

// A tool with every array kind a surface stores (and the weights, which put
// the surface's storage into blocks of the dynamic pool, when asked).
void fill_every_array(SurfaceTool &r_tool, bool p_weights) {
	const int format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_BINORMAL |
			Surface::FORMAT_ARRAY_TANGENT | Surface::FORMAT_ARRAY_COLOR | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_TEX_UV_1 |
			(p_weights ? Surface::FORMAT_ARRAY_WEIGHTS : 0);
	r_tool.create(Surface::PRIMITIVE_TRIANGLES, format);
	r_tool.add_normal(Vector3(0, 0, 1));
	r_tool.add_binormal(Vector3(0, 1, 0));
	r_tool.add_tangent(Vector3(1, 0, 0));
	r_tool.add_uv(0, Vector3(0.5f, 0.25f, 0));
	r_tool.add_uv(1, Vector3(2, 3, 0));
	r_tool.add_color(Color(1, 2, 3, 4));
	const unsigned char weights[8] = { 1, 255, 0, 0, 0, 0, 0, 0 };
	r_tool.add_weight(weights);
	for (const Vector3 &p : { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(1, 1, 0) }) {
		r_tool.add_vertex(p);
	}
	r_tool.index();
}

std::vector<int> index_list(const SurfaceTool &p_tool) {
	std::vector<int> out;
	for (int i = 0; i < p_tool.get_index_array().size(); i++) {
		out.push_back(p_tool.get_index_array()[i]);
	}
	return out;
}

} // namespace

// Memory refused at each block a commit asks for in turn: the surface's own
// storage, then every array made for it. Each such commit gives no surface
// (never one with an array missing) and leaves the tool as it was; the
// commit that meets no refusal gives the whole surface.
TEST_F(SurfaceToolTest, CommitWithoutMemoryForABlockGivesNoSurface) {
	for (bool weights : { false, true }) {
		SurfaceTool tool;
		fill_every_array(tool, weights);
		const MID vertices = tool.get_vertex_array().get_mid();
		const int format = tool.get_format();
		int refused_commits = 0;
		IRef<Surface> s;
		for (int nth = 1; nth < 40 && s.is_null(); nth++) {
			ErrorCapture errors;
			int refused = 0;
			{
				FailingPools pools;
				pools.refuse_growth_nth = nth;
				s = tool.commit();
				refused = pools.refused();
			}
			if (refused == 0) {
				break;
			}
			refused_commits++;
			EXPECT_TRUE(s.is_null()) << "request " << nth;
			EXPECT_GE(errors.count(), 1u) << "request " << nth;
			EXPECT_EQ(errors.reports().back().file, "render/surface_tool.cpp") << "request " << nth;
			EXPECT_EQ(tool.get_format(), format);
			EXPECT_EQ(tool.get_vertex_array().get_mid(), vertices);
			EXPECT_EQ(index_list(tool), std::vector<int>({ 0, 1, 2, 2, 1, 3 }));
		}
		// Seven vertex arrays and the index list; skinned, the surface's
		// index and vertex blocks and the weights come first or on top.
		EXPECT_EQ(refused_commits, weights ? 11 : 8);
		ASSERT_FALSE(s.is_null());
		EXPECT_EQ(s->get_format(), format);
		EXPECT_EQ(ints_of(s->get_array(Surface::ARRAY_INDEX)), std::vector<int>({ 0, 1, 2, 2, 1, 3 }));
		EXPECT_EQ(reals_of(s->get_array(Surface::ARRAY_TEX_UV_1)), std::vector<double>({ 2, 3, 2, 3, 2, 3, 2, 3 }));
		EXPECT_EQ(reals_of(s->get_array(Surface::ARRAY_TANGENT)), std::vector<double>({ 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0 }));
	}
}

// Lists that cannot grow to the new format: the tool keeps its primitive,
// its format and every list with its values, whichever list ran out.
TEST_F(SurfaceToolTest, CreateWithoutMemoryKeepsTheTool) {
	struct Case {
		const char *name;
		int format;
		size_t refuse_above;
	};
	// Normals take 12 bytes each, UV layers 12 and custom values far more:
	// each bound lets the lists before the named one grow.
	const Case cases[] = {
		{ "normals", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_TANGENT, 30 },
		{ "uv layers", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_TANGENT | Surface::FORMAT_ARRAY_TEX_UV_7, 50 },
		{ "custom values", Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_TANGENT | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_CUSTOM_3, 50 },
	};
	for (const Case &c : cases) {
		SurfaceTool tool;
		tool.create(Surface::PRIMITIVE_LINES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
		tool.add_normal(Vector3(0, 0, 1));
		ErrorCapture errors;
		{
			FailingPools pools;
			pools.refuse_above = c.refuse_above;
			tool.create(Surface::PRIMITIVE_TRIANGLES, c.format);
			EXPECT_EQ(pools.refused(), 1) << c.name;
		}
		EXPECT_EQ(errors.last(), "Condition ' err != OK ' failed.") << c.name;
		EXPECT_EQ(tool.get_primitive(), Surface::PRIMITIVE_LINES) << c.name;
		EXPECT_EQ(tool.get_format(), Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL) << c.name;
		tool.add_vertex(Vector3());
		SurfaceTool::Vertex v = vertex_at(tool, 0);
		ASSERT_EQ(v.normals.size(), 1) << c.name;
		EXPECT_EQ(v.normals[0], Vector3(0, 0, 1)) << c.name;
		EXPECT_EQ(v.uvs.size(), 0) << c.name;
		EXPECT_EQ(v.customs.size(), 0) << c.name;
		// With the memory back the same call takes.
		tool.create(Surface::PRIMITIVE_TRIANGLES, c.format);
		EXPECT_EQ(tool.get_format(), c.format) << c.name;
	}
}

// The index list and the unique vertices are taken over only when both
// could be made: otherwise the tool stays unindexed, as it was.
TEST_F(SurfaceToolTest, IndexWithoutMemoryKeepsTheTool) {
	struct Case {
		const char *name;
		size_t refuse_above;
		int refuse_growth_nth;
		const char *message;
	};
	const Case cases[] = {
		// Six vertices: 24 bytes of indices.
		{ "index list", 16, 0, "Condition ' indices.resize(count) != OK ' failed." },
		{ "unique vertices", SIZE_MAX, 1, "Condition ' !built ' failed." },
	};
	for (const Case &c : cases) {
		SurfaceTool tool;
		tool.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX);
		for (const Vector3 &p : { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(1, 1, 0) }) {
			tool.add_vertex(p);
		}
		const MID vertices = tool.get_vertex_array().get_mid();
		ErrorCapture errors;
		{
			FailingPools pools;
			pools.refuse_above = c.refuse_above;
			pools.refuse_growth_nth = c.refuse_growth_nth;
			tool.index();
			EXPECT_GE(pools.refused(), 1) << c.name;
		}
		EXPECT_EQ(errors.last(), c.message) << c.name;
		EXPECT_EQ(tool.get_format(), Surface::FORMAT_ARRAY_VERTEX) << c.name;
		EXPECT_EQ(tool.get_index_array().size(), 0) << c.name;
		EXPECT_EQ(tool.get_vertex_array().get_mid(), vertices) << c.name;
		EXPECT_EQ(tool.get_vertex_array().size(), 6) << c.name;
		tool.index();
		EXPECT_EQ(index_list(tool), std::vector<int>({ 0, 1, 2, 2, 1, 3 })) << c.name;
	}
}

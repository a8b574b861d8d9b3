/*
 * A renderer and its spatial indexer log to one journal, so a test can check where the indexer's
 * pass falls between the renderer's frame calls. The renderer holds both the journal and the
 * indexer, and its constructor links the two before either can be used.
 */
#ifndef TESTS_SUPPORT_RECORDING_RENDERER_H
#define TESTS_SUPPORT_RECORDING_RENDERER_H

#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "support/test_renderer.h"

// An indexer that only records its render passes in the renderer's journal.
class RecordingIndexer : public SpatialIndexer {
public:
	// Not owned. render() dereferences it, so it must be set first.
	std::vector<std::string> *journal = nullptr;

	SpatialObject *create_spatial_object() override { return nullptr; }
	bool remove_spatial_object(SpatialObject *) override { return false; }
	void render() override { journal->push_back("indexer.render"); }
	void add_light(const IRef<Light> &) override {}
	void add_global_light(const IRef<Light> &) override {}
	void remove_global_light(const IRef<Light> &) override {}
	void set_fog(Renderer::FogMode, float, float, float, float, Color, Renderer::FogCoordSrc) override {}
	void get_objects_in_segment(const Vector3 &, const Vector3 &, List<IRef<IAPI> > *) override {}
};

// The test renderer with a journal of the frame calls the scene makes and
// the matrices it sets.
class RecordingRenderer : public TestRenderer {
public:
	std::vector<std::string> journal;
	Matrix4 projection;
	Matrix4 camera;
	RecordingIndexer indexer;
	int viewport[4] = { 0, 0, 0, 0 };

	void frame_begin() override { journal.push_back("frame_begin"); }
	void frame_end() override { journal.push_back("frame_end"); }
	void render_clear(unsigned int p_flags, const Color &p_color, float p_depth) override;
	void render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) override;
	void set_viewport(int p_x, int p_y, int p_width, int p_height) override;
	// The indexer is a member and dies with the renderer, so callers must not delete it.
	SpatialIndexer *get_spatial_indexer() override { return &indexer; }

	// The pointer leads to this object's own member, so a copied renderer's indexer would still
	// write to the first one's journal.
	RecordingRenderer() { indexer.journal = &journal; }
	static Renderer *create_func() { return memnew(RecordingRenderer); }
};

#endif

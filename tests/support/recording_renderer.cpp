/*
 * Writes clears, matrix changes and viewport changes to the journal as text in call order. The
 * matrix and viewport values are kept in members instead, because their journal lines leave them
 * out.
 */
#include "support/recording_renderer.h"

void RecordingRenderer::render_clear(unsigned int p_flags, const Color &p_color, float p_depth) {
	// The depth is written with six decimals, so 1 appears as 1.000000.
	journal.push_back("clear " + std::to_string(p_flags) + " " + std::to_string((int)p_color.r) + "," + std::to_string((int)p_color.g) + "," + std::to_string((int)p_color.b) + "," + std::to_string((int)p_color.a) + " " + std::to_string(p_depth));
}

void RecordingRenderer::render_set_matrix(MatrixMode p_mode, const Matrix4 &p_matrix) {
	journal.push_back("set_matrix " + std::to_string((int)p_mode));
	if (p_mode == MATRIX_PROJECTION) {
		projection = p_matrix;
	} else if (p_mode == MATRIX_CAMERA) {
		camera = p_matrix;
	}
}

void RecordingRenderer::set_viewport(int p_x, int p_y, int p_width, int p_height) {
	journal.push_back("viewport");
	viewport[0] = p_x;
	viewport[1] = p_y;
	viewport[2] = p_width;
	viewport[3] = p_height;
}

/*
 * Measures texture round trips and surface array uploads, each through the engine's classes and
 * through a peer given the same data. All benchmarks share one lazily created GL context and
 * lazily built static inputs, which they fetch before their timed loops, so that setup is not
 * measured. The context has to come first, since the GL calls and the engine's GL objects work in
 * whichever context is current. Each benchmark ends with glFinish after its loop.
 */
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <irrlicht/irrlicht.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "drivers/opengl/surface_gl14.h"
#include "drivers/opengl/texture_gl.h"
#include "types/iapi/iapi_persist.h"

// OpenGL resources against Irrlicht 1.8 and plain GL calls, in one GL
// context (Irrlicht's, on the display the run is given: Xvfb and llvmpipe in
// practice):
// - a texture made from a 1024 x 1024 RGBA image and read back whole, against
//   Irrlicht's addTexture and a read-only lock of the same image (which
//   downloads the texture); with and without mipmaps;
// - set_array of a 65,536-vertex surface (vertex, normal, uv) with 98,304
//   indices, against one glBufferSubDataARB per array of the same bytes, and
//   for scale against one call per element.

namespace {

struct Context {
	irr::IrrlichtDevice *device = nullptr;
	irr::video::IVideoDriver *driver = nullptr;
	IAPI_Persist *persist = nullptr;

	Context() {
		device = irr::createDevice(irr::video::EDT_OPENGL, irr::core::dimension2d<irr::u32>(640, 480), 24, false, false, false, nullptr);
		if (!device) {
			fprintf(stderr, "bench_render: no OpenGL device (is DISPLAY set?)\n");
			abort();
		}
		driver = device->getVideoDriver();
		// GLEW looks up its entry points through the current context, so this can only follow
		// createDevice. The ARB buffer calls below depend on it.
		if (glewInit() != GLEW_OK) {
			fprintf(stderr, "bench_render: glewInit failed\n");
			abort();
		}
		persist = new IAPI_Persist;
	}
};

Context &context() {
	static Context c;
	return c;
}

const int SIDE = 1024;

// Fills 4,194,304 bytes of fixed pseudo-random noise on the first call and returns the same buffer
// afterwards. Both texture peers start from these bytes, and callers must not change them.
std::vector<unsigned char> &rgba_pixels() {
	static std::vector<unsigned char> pixels;
	if (pixels.empty()) {
		pixels.resize((size_t)SIDE * SIDE * 4);
		unsigned x = 7;
		for (size_t i = 0; i < pixels.size(); i++) {
			x = x * 1103515245u + 12345u;
			pixels[i] = (unsigned char)(x >> 16);
		}
	}
	return pixels;
}

Image engine_image() {
	const std::vector<unsigned char> &pixels = rgba_pixels();
	DVector<unsigned char> data;
	if (data.resize((int)pixels.size()) != OK) {
		abort();
	}
	{
		DVectorWrite<unsigned char> out(data);
		memcpy(out.ptr(), pixels.data(), pixels.size());
	}
	return Image(SIDE, SIDE, Image::FORMAT_RGBA, data);
}

void texture_engine(benchmark::State &state, unsigned int p_flags) {
	context();
	Image image = engine_image();
	Image back;
	for (auto _ : state) {
		// The reference is scoped to the iteration, so creating the texture and letting go of it
		// are both part of the measured time.
		IRef<Texture_GL> t(memnew(Texture_GL));
		t->load(image, p_flags);
		t->copy_area(0, 0, SIDE, SIDE, back, true);
		benchmark::DoNotOptimize(back.get_width());
	}
	glFinish();
	// The factor 2 counts the upload and the read back: 8,388,608 bytes per iteration. Mipmap
	// levels are not counted.
	state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE * 4 * 2);
}

void texture_irrlicht(benchmark::State &state, bool p_mipmaps) {
	Context &c = context();
	c.driver->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
	// Creation flags belong to the driver and outlast this function, so the mipmap flag is set
	// both ways on each run; otherwise the plain benchmark could inherit it from the mipmapped
	// one.
	c.driver->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, p_mipmaps);
	// With the first bool false, Irrlicht copies the pixels instead of adopting the pointer. That
	// matters because the buffer belongs to a static vector, which must not be freed by the image.
	irr::video::IImage *image = c.driver->createImageFromData(irr::video::ECF_A8R8G8B8, irr::core::dimension2d<irr::u32>(SIDE, SIDE), rgba_pixels().data(), false, true);
	for (auto _ : state) {
		irr::video::ITexture *t = c.driver->addTexture("bench", image);
		void *pixels = t->lock(irr::video::ETLM_READ_ONLY);
		benchmark::DoNotOptimize(pixels);
		t->unlock();
		// The driver keeps its own reference to an added texture, so without this call one more
		// texture would stay alive after each iteration.
		c.driver->removeTexture(t);
	}
	glFinish();
	image->drop();
	state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE * 4 * 2);
}

void BM_Texture1024_Engine(benchmark::State &state) {
	texture_engine(state, 0);
}
void BM_Texture1024_Irrlicht(benchmark::State &state) {
	texture_irrlicht(state, false);
}
void BM_Texture1024Mipmaps_Engine(benchmark::State &state) {
	texture_engine(state, Texture::FLAG_MIPMAPS | Texture::FLAG_FILTER);
}
void BM_Texture1024Mipmaps_Irrlicht(benchmark::State &state) {
	texture_irrlicht(state, true);
}

BENCHMARK(BM_Texture1024_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture1024_Irrlicht)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture1024Mipmaps_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture1024Mipmaps_Irrlicht)->Unit(benchmark::kMillisecond);

const int VERTICES = 65536;
const int INDICES = 98304;

// Holds each array twice with equal values: as a Variant of doubles or ints for the engine, and as
// packed floats or shorts that plain GL can upload untouched. Any conversion the engine does is
// therefore inside its timing, while the GL peers have theirs done beforehand.
struct SurfaceArrays {
	Variant vertex, normal, uv, index;
	std::vector<float> vertex_f, normal_f, uv_f;
	std::vector<unsigned short> index_s;

	static Variant reals(int p_count, std::vector<float> &r_floats, unsigned p_seed) {
		DVector<double> d;
		if (d.resize(p_count) != OK) {
			abort();
		}
		{
			DVectorWrite<double> out(d);
			double *w = out.ptr();
			r_floats.resize((size_t)p_count);
			unsigned x = p_seed;
			for (int i = 0; i < p_count; i++) {
				x = x * 1103515245u + 12345u;
				// Takes 16 bits of the generator and maps them to -128 up to just under 128 in
				// steps of 1/256. Seed 1 first gives 50814, which is 198.4921875 - 128 =
				// 70.4921875. Such values fit a float exactly, so both copies agree.
				w[i] = (double)((x >> 8) & 0xFFFF) / 256.0 - 128.0;
				r_floats[(size_t)i] = (float)w[i];
			}
		}
		Variant v;
		v.set_real_array(d);
		return v;
	}

	SurfaceArrays() {
		vertex = reals(VERTICES * 3, vertex_f, 1);
		normal = reals(VERTICES * 3, normal_f, 2);
		uv = reals(VERTICES * 2, uv_f, 3);
		DVector<int> d;
		if (d.resize(INDICES) != OK) {
			abort();
		}
		{
			DVectorWrite<int> out(d);
			int *w = out.ptr();
			index_s.resize(INDICES);
			for (int i = 0; i < INDICES; i++) {
				// Steps through the vertices by 7 and wraps: i = 9362 gives 65534, i = 9363 gives
				// 5. The largest index is 65535, so the cast to unsigned short loses nothing; a
				// larger VERTICES would break that.
				w[i] = (i * 7) % VERTICES;
				index_s[(size_t)i] = (unsigned short)w[i];
			}
		}
		index.set_int_array(d);
	}
};

SurfaceArrays &arrays() {
	static SurfaceArrays a;
	return a;
}

void BM_SetArray65536_Engine(benchmark::State &state) {
	context();
	SurfaceArrays &a = arrays();
	IRef<Surface_GL14> s(memnew(Surface_GL14));
	s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_TEX_UV_0 | Surface::FORMAT_ARRAY_INDEX, 0, VERTICES, INDICES);
	for (auto _ : state) {
		s->set_array(Surface::ARRAY_VERTEX, a.vertex);
		s->set_array(Surface::ARRAY_NORMAL, a.normal);
		s->set_array(Surface::ARRAY_TEX_UV_0, a.uv);
		s->set_array(Surface::ARRAY_INDEX, a.index);
	}
	// The timer has already stopped. This drains queued GL work so that it does not run into the
	// next benchmark.
	glFinish();
}

void BM_SetArray65536_BufferSubData(benchmark::State &state) {
	context();
	SurfaceArrays &a = arrays();
	GLuint buffers[2];
	glGenBuffersARB(2, buffers);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[0]);
	// A vertex takes 32 bytes: 12 for position, 12 for normal and 8 for uv. Here the arrays lie
	// one after another, with normals from byte 786,432 and uvs from 1,572,864, so each can go up
	// in a single call.
	glBufferDataARB(GL_ARRAY_BUFFER_ARB, VERTICES * 32, nullptr, GL_STATIC_DRAW_ARB);
	glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
	glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, INDICES * 2, nullptr, GL_STATIC_DRAW_ARB);
	for (auto _ : state) {
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[0]);
		glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, VERTICES * 12, a.vertex_f.data());
		glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, VERTICES * 12, VERTICES * 12, a.normal_f.data());
		glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, VERTICES * 24, VERTICES * 8, a.uv_f.data());
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
		glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
		glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, INDICES * 2, a.index_s.data());
		glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
	}
	glFinish();
	glDeleteBuffersARB(2, buffers);
}

// For scale: the same bytes written with one call per vertex and array
// (and per index), as a surface that writes element by element would.
void BM_SetArray65536_CallPerElement(benchmark::State &state) {
	context();
	SurfaceArrays &a = arrays();
	GLuint buffers[2];
	glGenBuffersARB(2, buffers);
	glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[0]);
	glBufferDataARB(GL_ARRAY_BUFFER_ARB, VERTICES * 32, nullptr, GL_STATIC_DRAW_ARB);
	glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
	glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, INDICES * 2, nullptr, GL_STATIC_DRAW_ARB);
	for (auto _ : state) {
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[0]);
		for (int v = 0; v < VERTICES; v++) {
			glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, v * 32, 12, &a.vertex_f[(size_t)v * 3]);
		}
		for (int v = 0; v < VERTICES; v++) {
			// The arrays are interleaved here, unlike in the benchmark above: vertex v starts at v
			// * 32, with its normal 12 bytes in and its uv 24. Vertex 1 has its normal at byte 44.
			// Neighbouring elements of one array are thus not contiguous, and an iteration makes
			// 294,912 upload calls, indices included.
			glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, v * 32 + 12, 12, &a.normal_f[(size_t)v * 3]);
		}
		for (int v = 0; v < VERTICES; v++) {
			glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, v * 32 + 24, 8, &a.uv_f[(size_t)v * 2]);
		}
		glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
		glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
		for (int i = 0; i < INDICES; i++) {
			glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, i * 2, 2, &a.index_s[(size_t)i]);
		}
		glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
	}
	glFinish();
	glDeleteBuffersARB(2, buffers);
}

BENCHMARK(BM_SetArray65536_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetArray65536_CallPerElement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetArray65536_BufferSubData)->Unit(benchmark::kMillisecond);

} // namespace

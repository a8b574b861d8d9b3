#ifndef DRIVERS_OPENGL_RENDERER_GL14_H
#define DRIVERS_OPENGL_RENDERER_GL14_H

// The OpenGL 1.4 renderer driver. For now only what start-up needs of it:
// it can be made the renderer that the platform main object will create.
class Renderer_GL14 {
public:
	static void set_as_default();
};

#endif

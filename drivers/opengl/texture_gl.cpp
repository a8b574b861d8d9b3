#include "drivers/opengl/texture_gl.h"

#include <GL/glew.h>

String Texture_GL::get_type() const {
	return "Texture_GL";
}

bool Texture_GL::is_type(String p_type) const {
	return p_type == "Texture_GL" || Texture::is_type(p_type);
}

String Texture_GL::persist_as() const {
	return "Texture";
}

bool Texture_GL::get_gl_format(Image::Format, unsigned int, int &, unsigned int &, bool &) {
	return false;
}

Variant Texture_GL::_get_data() const {
	return Variant();
}

void Texture_GL::_make_local_files() {
}

void Texture_GL::_make_built_in() {
}

void Texture_GL::set(String, const Variant &) {
}

Variant Texture_GL::get(String) const {
	return Variant();
}

void Texture_GL::get_property_list(List<PropertyInfo> *) const {
}

IAPI::PropertyHint Texture_GL::get_property_hint(String) const {
	return PropertyHint();
}

Variant Texture_GL::call(String, const List<Variant> &) {
	return Variant();
}

void Texture_GL::get_method_list(List<MethodInfo> *) const {
}

Error Texture_GL::load(String, unsigned int) {
	return ERR_UNAVAILABLE;
}

Error Texture_GL::load(DVector<unsigned char>, unsigned int) {
	return ERR_UNAVAILABLE;
}

Error Texture_GL::load(const Image &, unsigned int) {
	return ERR_UNAVAILABLE;
}

Error Texture_GL::create(int, int, Image::Format, unsigned int) {
	return ERR_UNAVAILABLE;
}

Error Texture_GL::paste_area(int, int, const Image &) {
	return ERR_UNAVAILABLE;
}

Error Texture_GL::copy_area(int, int, int, int, Image &, bool) const {
	return ERR_UNAVAILABLE;
}

void Texture_GL::set_storage_mode(StorageMode p_mode) {
	storage_mode = p_mode;
}

IRef<IAPI> Texture_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(Texture_GL));
}

Texture_GL::Texture_GL() :
		gl_internal_format(0), gl_format(0), alpha(false), active(false), flags(0), width(0), height(0), tex_id(0), storage_mode(STORAGE_FILE), format(Image::FORMAT_GRAYSCALE) {
}

Texture_GL::~Texture_GL() {
	if (active) {
		glDeleteTextures(1, &tex_id);
	}
}

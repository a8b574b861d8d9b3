// Copying an object as its stored form would give it back, without a
// stream (the level gives each item placed a copy of its stored scene).
#ifndef TYPES_IAPI_IAPI_COPY_H
#define TYPES_IAPI_IAPI_COPY_H

#include <cstdint>

#include "types/iapi/iapi.h"

// Gives p_into what writing p_source with its unstored objects inline and
// reading it back gives, without a stream: p_source's properties of
// p_usage, set in the order it writes them. An object they hold that has
// no ID of its own (a scene's owned node, stored inline with its scene)
// becomes a new object of its type, made with its creation parameters and
// given its properties as an inline record gives them; a stored object (a
// mesh, a material) is shared, as loading it shares it; a reference back to
// an object being copied is cut, as writing cuts it, and objects are copied
// only as deep as the variant reader reads inline records. Without a
// persistence registry held objects are cut too.
// OK when the copy is whole. A null source or target is reported and
// changes nothing (ERR_INVALID_PARAMETER). When memory or the object
// records run out during the copy (an owned node cannot be made, an array
// cannot grow), the copy stops there, half made, with ERR_OUT_OF_MEMORY:
// the caller lets the target go.
Error copy_stored_form(const IAPIRef &p_source, const IAPIRef &p_into, uint32_t p_usage);

#endif

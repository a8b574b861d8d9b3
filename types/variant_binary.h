#ifndef TYPES_VARIANT_BINARY_H
#define TYPES_VARIANT_BINARY_H

#include "types/error_list.h"

class Deserializer;

// Reads the next value record of p_deserializer as its get_variant reads
// one, and drops it: the same records are taken and refused, with the same
// reports, the same bytes consumed and the same memory asked of the reader
// (reserve_memory), but nothing large is made. The elements of number and
// byte arrays and the pixels of images are passed over (skip_bytes); the
// elements of text and variant arrays are read one at a time and dropped;
// an image's own check of its sizes against its bytes is not made.
//
// A walk makes no object: an object record the stream accepts is refused
// as well (with a report), after the stream's own refusal, so a walk of a
// stream that refuses object records refuses exactly what reading it
// refuses. It is how a reader checks data from outside whole, before it
// takes any of it, at a cost of a few reads a record.
Error walk_variant(Deserializer *p_deserializer);

// Passes over the property stream of a stored object (its type name, then
// name and value pairs up to an empty name) as the object's reading would
// read it, making and loading nothing: each value is walked, an object
// named by ID is passed over with its ID, and an object written inline
// with its creation parameters and its own property stream. OK, or the
// refusal the reading would meet. A store passes over an object's stream
// before it lets the object read it, so that a stream cut short, which
// the pass runs past the end of, leaves the object as it was.
Error pass_over_object_stream(Deserializer *p_deserializer);

#endif

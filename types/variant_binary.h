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

#endif

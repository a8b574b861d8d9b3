#ifndef GUI_CONTAINERS_GRID_CONTAINER_H
#define GUI_CONTAINERS_GRID_CONTAINER_H

#include "gui/base/container.h"

namespace GUI {

// Visible children in a table of fixed column count, filled row by row in
// the order of adding. Expanding rows and columns share the extra space.
class GridContainer : public Container {
public:
	enum {
		VCACHE_RESIZE_EVERY = 4,
		// Columns at most: each has a cache entry made up front.
		MAX_COLUMNS = 1024
	};

	struct CacheData {
		int minimum;
		bool expand;
		int size;

		CacheData() :
				minimum(-1), expand(false), size(0) {}
	};

	class GridElement : public Element {
	public:
		bool expand_h;
		bool expand_v;

		GridElement() :
				expand_h(false), expand_v(false) {}
	};

private:
	CacheData *row_cache;
	CacheData *column_cache;
	int cached_rows;
	int columns;
	int rows;
	int separation;

public:
	Point get_minimum_size_internal() override;
	void resize_internal(const Point &p_size) override;
	Element *create_new_element() override;

	void add_frame(Frame *p_frame, bool p_expand_h = false, bool p_expand_v = false);
	void set_separation(int p_separation);
	// Rebuilds both caches; false when a cache could not be had.
	bool compute_cachedatas();
	// Each record gets its minimum, expanding ones an equal part of what is
	// left; the remainder stays unused.
	void compute_sizes(CacheData *p_cache, int p_count, int p_space);

	// At least one column; more than MAX_COLUMNS are cut to it.
	explicit GridContainer(int p_columns = 2);
	~GridContainer() override;
};

} // namespace GUI

#endif

#ifndef TYPES_SORT_ARRAY_H
#define TYPES_SORT_ARRAY_H

// In-place introspective sort of an array under a "less" comparator:
// median-of-three quicksort down to ranges of 16, heap sort once the
// recursion depth reaches twice the base-2 logarithm of the count, then one
// insertion pass over the whole array. Not stable. Allocates nothing.
//
// Comparator is a type with bool operator()(const T &a, const T &b) const
// that is true when a must come before b.
template <class T, class Comparator>
class SortArray {
	enum {
		INTROSORT_THRESHOLD = 16
	};

	static const T &median_of_3(const T &a, const T &b, const T &c, const Comparator &less) {
		if (less(a, b)) {
			if (less(b, c)) {
				return b;
			}
			return less(a, c) ? c : a;
		}
		if (less(a, c)) {
			return a;
		}
		return less(b, c) ? c : b;
	}

	static int bitlog(int n) {
		int k = 0;
		for (; n != 1; n >>= 1) {
			++k;
		}
		return k;
	}

	// Hoare partition around a pivot value; both scans are bounded by the
	// range so that an inconsistent comparator cannot run off the array.
	static int partitioner(int p_first, int p_last, T p_pivot, T *p_array, const Comparator &less) {
		while (true) {
			while (p_first < p_last && less(p_array[p_first], p_pivot)) {
				p_first++;
			}
			p_last--;
			while (p_last > p_first && less(p_pivot, p_array[p_last])) {
				p_last--;
			}
			if (!(p_first < p_last)) {
				return p_first;
			}
			T tmp = p_array[p_first];
			p_array[p_first] = p_array[p_last];
			p_array[p_last] = tmp;
			p_first++;
		}
	}

	static void push_heap(int p_first, int p_hole, int p_top, T p_value, T *p_array, const Comparator &less) {
		int parent = (p_hole - 1) / 2;
		while (p_hole > p_top && less(p_array[p_first + parent], p_value)) {
			p_array[p_first + p_hole] = p_array[p_first + parent];
			p_hole = parent;
			parent = (p_hole - 1) / 2;
		}
		p_array[p_first + p_hole] = p_value;
	}

	static void adjust_heap(int p_first, int p_hole, int p_len, T p_value, T *p_array, const Comparator &less) {
		int top = p_hole;
		int second = 2 * p_hole + 2;
		while (second < p_len) {
			if (less(p_array[p_first + second], p_array[p_first + (second - 1)])) {
				second--;
			}
			p_array[p_first + p_hole] = p_array[p_first + second];
			p_hole = second;
			second = 2 * (second + 1);
		}
		if (second == p_len) {
			p_array[p_first + p_hole] = p_array[p_first + (second - 1)];
			p_hole = second - 1;
		}
		push_heap(p_first, p_hole, top, p_value, p_array, less);
	}

	static void heap_sort(int p_first, int p_last, T *p_array, const Comparator &less) {
		int len = p_last - p_first;
		if (len < 2) {
			return;
		}
		for (int parent = (len - 2) / 2;; parent--) {
			adjust_heap(p_first, parent, len, p_array[p_first + parent], p_array, less);
			if (parent == 0) {
				break;
			}
		}
		while (p_last - p_first > 1) {
			p_last--;
			T value = p_array[p_last];
			p_array[p_last] = p_array[p_first];
			adjust_heap(p_first, 0, p_last - p_first, value, p_array, less);
		}
	}

	static void introsort(int p_first, int p_last, T *p_array, int p_max_depth, const Comparator &less) {
		while (p_last - p_first > INTROSORT_THRESHOLD) {
			if (p_max_depth == 0) {
				heap_sort(p_first, p_last, p_array, less);
				return;
			}
			p_max_depth--;
			int cut = partitioner(p_first, p_last,
					median_of_3(p_array[p_first], p_array[p_first + (p_last - p_first) / 2], p_array[p_last - 1], less),
					p_array, less);
			if (cut <= p_first || cut >= p_last) {
				// Only an inconsistent comparator gets here; the heap sort
				// still ends.
				heap_sort(p_first, p_last, p_array, less);
				return;
			}
			introsort(cut, p_last, p_array, p_max_depth, less);
			p_last = cut;
		}
	}

	// Every insertion stops at the start of the array, whatever the
	// comparator answers.
	static void insertion_sort(int p_first, int p_last, T *p_array, const Comparator &less) {
		for (int i = p_first + 1; i < p_last; i++) {
			T value = p_array[i];
			int j = i;
			while (j > p_first && less(value, p_array[j - 1])) {
				p_array[j] = p_array[j - 1];
				j--;
			}
			p_array[j] = value;
		}
	}

public:
	Comparator compare;

	void sort_range(int p_first, int p_last, T *p_array) const {
		if (p_first >= p_last) {
			return;
		}
		introsort(p_first, p_last, p_array, bitlog(p_last - p_first) * 2, compare);
		insertion_sort(p_first, p_last, p_array, compare);
	}

	void sort(T *p_array, int p_len) const {
		sort_range(0, p_len, p_array);
	}
};

#endif
